#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>
#include <utility>

#include "common/error.h"
#include "common/system_message.h"
#include "common/text.h"
#include "web/http_server.h"

namespace web {
namespace {

namespace fs = std::filesystem;

struct ContentTypeEntry {
    std::string_view extension;
    std::string_view content_type;
};

constexpr std::array CONTENT_TYPES{
    ContentTypeEntry{".html", "text/html; charset=utf-8"},
    ContentTypeEntry{".htm", "text/html; charset=utf-8"},
    ContentTypeEntry{".js", "text/javascript; charset=utf-8"},
    ContentTypeEntry{".mjs", "text/javascript; charset=utf-8"},
    ContentTypeEntry{".css", "text/css; charset=utf-8"},
    ContentTypeEntry{".json", "application/json"},
    ContentTypeEntry{".map", "application/json"},
    ContentTypeEntry{".txt", "text/plain; charset=utf-8"},
    ContentTypeEntry{".csv", "text/csv; charset=utf-8"},
    ContentTypeEntry{".xml", "application/xml"},
    ContentTypeEntry{".png", "image/png"},
    ContentTypeEntry{".jpg", "image/jpeg"},
    ContentTypeEntry{".jpeg", "image/jpeg"},
    ContentTypeEntry{".gif", "image/gif"},
    ContentTypeEntry{".svg", "image/svg+xml"},
    ContentTypeEntry{".webp", "image/webp"},
    ContentTypeEntry{".ico", "image/x-icon"},
    ContentTypeEntry{".pdf", "application/pdf"},
    ContentTypeEntry{".zip", "application/zip"},
    ContentTypeEntry{".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    ContentTypeEntry{".woff", "font/woff"},
    ContentTypeEntry{".woff2", "font/woff2"},
    ContentTypeEntry{".ttf", "font/ttf"},
};

constexpr std::string_view UNKNOWN_CONTENT_TYPE = "application/octet-stream";

// The quoted fallback name keeps printable ASCII only, so the header can neither break its quoting
// nor carry a line break; the full UTF-8 name travels percent-encoded in filename* (RFC 6266).
std::string ascii_fallback_name(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        out += (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') ? '_' : c;
    }
    return out;
}

std::string content_disposition(std::string_view disposition, std::string_view name) {
    std::string value(disposition);
    if (name.empty()) return value;
    value += "; filename=\"" + ascii_fallback_name(name) + "\"";
    value += "; filename*=UTF-8''" + viewer::percent_encode_unreserved(name);
    return value;
}

}  // namespace

std::string content_type_for(std::string_view file_name) {
    const std::string extension =
        viewer::to_lower_ascii(fs::path(std::string(file_name)).extension().string());
    for (const auto& entry : CONTENT_TYPES) {
        if (entry.extension == extension) return std::string(entry.content_type);
    }
    return std::string(UNKNOWN_CONTENT_TYPE);
}

Response Response::json(int status, const std::string& json_text) {
    Response response;
    response.status = status;
    response.content_type = "application/json";
    response.body = json_text;
    return response;
}

Response Response::text(int status, std::string text) {
    Response response;
    response.status = status;
    response.body = std::move(text);
    return response;
}

Response Response::empty(int status) {
    Response response;
    response.status = status;
    response.content_type.clear();
    return response;
}

Response Response::file(const fs::path& path, const std::string& download_name, bool attachment) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        throw viewer::Error("cannot send '" + path.string() + "': it is not a regular file");
    }
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) throw viewer::Error("cannot send '" + path.string() + "': " + viewer::system_message(error));

    Response response;
    response.status = 200;
    response.content_type =
        content_type_for(download_name.empty() ? path.filename().string() : download_name);
    response.file_path = path;
    response.file_size = size;
    response.headers.emplace_back("Content-Disposition",
                                  content_disposition(attachment ? "attachment" : "inline", download_name));
    return response;
}

}  // namespace web
