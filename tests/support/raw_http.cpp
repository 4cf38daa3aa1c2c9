#include "support/raw_http.h"

#include <algorithm>
#include <cctype>

namespace test_support {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::string RawReply::header(const std::string& lower_name) const {
    const auto found = headers.find(lower_name);
    return found == headers.end() ? std::string() : found->second;
}

RawConnection::RawConnection(int port) {
    if (!socket_.connect(port)) socket_.close();
}

RawConnection::~RawConnection() = default;

bool RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (socket_.valid() && sent < bytes.size()) {
        const auto n = socket_.send(bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return socket_.valid();
}

bool RawConnection::fill(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!socket_.readable_within(left)) return false;
    char chunk[65536];
    const auto n = socket_.receive(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<RawReply> RawConnection::read_reply(std::chrono::milliseconds timeout) {
    if (!socket_.valid()) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(deadline)) return std::nullopt;

    RawReply reply;
    const std::string head = buffer_.substr(0, head_end);
    buffer_.erase(0, head_end + 4);
    std::size_t line_start = head.find("\r\n");
    const std::string status_line = head.substr(0, line_start);
    const auto space = status_line.find(' ');
    if (space == std::string::npos) return std::nullopt;
    reply.status = std::atoi(status_line.c_str() + space + 1);
    while (line_start != std::string::npos) {
        const std::size_t start = line_start + 2;
        line_start = head.find("\r\n", start);
        const std::string line =
            head.substr(start, line_start == std::string::npos ? std::string::npos : line_start - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos)
            reply.headers.emplace(lower(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }

    if (lower(reply.header("transfer-encoding")) == "chunked") {
        while (true) {
            std::size_t line_end;
            while ((line_end = buffer_.find("\r\n")) == std::string::npos)
                if (!fill(deadline)) return std::nullopt;
            const std::size_t size = std::stoul(buffer_.substr(0, line_end), nullptr, 16);
            while (buffer_.size() < line_end + 2 + size + 2)
                if (!fill(deadline)) return std::nullopt;
            reply.body += buffer_.substr(line_end + 2, size);
            buffer_.erase(0, line_end + 2 + size + 2);
            if (size == 0) break;
        }
        return reply;
    }
    const std::string length_text = reply.header("content-length");
    const std::size_t length = length_text.empty() ? 0 : std::stoull(length_text);
    while (buffer_.size() < length)
        if (!fill(deadline)) return std::nullopt;
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return reply;
}

bool RawConnection::closed_by_server_within(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!socket_.readable_within(std::max(left, std::chrono::milliseconds(1)))) continue;
        char chunk[4096];
        if (socket_.receive(chunk, sizeof chunk) <= 0) return true;
    }
    return false;
}

std::string raw_get_request(int port, const std::string& path, const std::string& extra) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n";
}

std::string raw_post_request(int port, const std::string& path, const std::string& content_type,
                             const std::string& body, const std::string& extra) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: " + content_type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "\r\n" + body;
}

}  // namespace test_support
