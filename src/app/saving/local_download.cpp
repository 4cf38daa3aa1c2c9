#include "app/saving/local_download.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "app/saving/content_disposition.h"
#include "app/saving/spool_file.h"
#include "app/saving/windows_file.h"
#include "common/error.h"
#include "common/text.h"
#include "data_service/http_client.h"

namespace app {

namespace {

constexpr long LOWEST_SPEED_BYTES_PER_SECOND = 1;
constexpr int POLL_MILLISECONDS = 1000;
constexpr long FIRST_ERROR_STATUS = 300;
constexpr std::string_view DISPOSITION_HEADER = "content-disposition:";
// How much of an error answer's text the failure quotes: the viewer's own routes answer their failures
// with a short message (a download that stopped halfway, a file that cannot be read).
constexpr std::size_t MAX_QUOTED_ERROR_BYTES = 1000;

void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// A curl easy handle driven through a multi handle: on the caller's thread until the headers are in,
// then on the reader thread until the body has arrived, or until the object is dropped, whose
// destructor wakes the reader and waits for it. The two threads never use the handles at once.
struct LocalDownload::Transfer {
    std::string url;
    long timeout_seconds = 0;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool added = false;
    std::string file_name;
    bool headers_complete = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    char error_text[CURL_ERROR_SIZE] = {};

    SpoolFile spool;
    std::string spool_error;     // why the scratch file could not be written, which ends the transfer
    std::uint64_t received = 0;  // body bytes in the scratch file
    std::thread reader;
    std::atomic<bool> stop{false};
    std::exception_ptr failure;  // what ended the reading, for wait_until_complete()
    std::string block;

    ~Transfer() {
        if (reader.joinable()) {
            stop = true;
            curl_multi_wakeup(multi);
            reader.join();
        }
        if (added) curl_multi_remove_handle(multi, easy);
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        if (line == "\r\n" || line == "\n") {
            self->headers_complete = true;
        } else if (viewer::to_lower_ascii(line.substr(0, DISPOSITION_HEADER.size())) == DISPOSITION_HEADER) {
            self->file_name = content_disposition_file_name(line.substr(DISPOSITION_HEADER.size()));
            while (!self->file_name.empty() &&
                   (self->file_name.back() == '\r' || self->file_name.back() == '\n')) {
                self->file_name.pop_back();
            }
        }
        return size * count;
    }

    // Every piece of the body goes straight to the scratch file, whichever thread drives the transfer.
    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        try {
            self->spool.append(std::string_view(data, size * count));
            self->received += size * count;
        } catch (const std::exception& error) {
            self->spool_error = error.what();
            return 0;  // curl ends the transfer with a write error
        }
        return size * count;
    }

    [[noreturn]] void fail(const std::string& reason) const {
        throw viewer::Error("cannot fetch '" + url + "': " + reason);
    }

    // Runs the transfer until `done()` holds, it ends, or a stop is asked for.
    template <typename Condition>
    void drive(Condition done) {
        while (!finished && !done() && !stop) {
            int running = 0;
            const CURLMcode code = curl_multi_perform(multi, &running);
            if (code != CURLM_OK) fail(curl_multi_strerror(code));
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    finished = true;
                    result = message->data.result;
                }
            }
            if (finished || done()) break;
            if (curl_multi_poll(multi, nullptr, 0, POLL_MILLISECONDS, nullptr) != CURLM_OK)
                fail("polling failed");
        }
    }

    // Throws the error of a transfer that has ended, if it failed.
    void check_result() const {
        if (!finished || result == CURLE_OK) return;
        if (!spool_error.empty()) fail(spool_error);
        if (result == CURLE_OPERATION_TIMEDOUT) {
            fail("the server did not answer within " + std::to_string(timeout_seconds) + " seconds");
        }
        fail(error_text[0] != '\0' ? error_text : curl_easy_strerror(result));
    }

    // The start of an error answer's body, as one line of text, for the failure to quote; "" when the body
    // does not arrive.
    std::string error_text_of_body() {
        try {
            drive([this] { return received >= MAX_QUOTED_ERROR_BYTES; });
            std::string text(MAX_QUOTED_ERROR_BYTES, '\0');
            text.resize(spool.read(text.data(), text.size()));
            for (char& c : text) {
                if (c == '\r' || c == '\n' || c == '\t') c = ' ';
            }
            return std::string(viewer::trim(text));
        } catch (const std::exception&) {
            return {};
        }
    }

    // The reader thread: the rest of the body, into the scratch file.
    void read_body() {
        try {
            drive([] { return false; });
            check_result();
        } catch (...) {
            failure = std::current_exception();
        }
    }
};

LocalDownload::LocalDownload(const std::string& url, long timeout_seconds)
    : transfer_(std::make_unique<Transfer>()) {
    initialise_curl_once();
    Transfer& transfer = *transfer_;
    transfer.url = url;
    transfer.timeout_seconds = timeout_seconds;
    transfer.multi = curl_multi_init();
    transfer.easy = curl_easy_init();
    if (transfer.multi == nullptr || transfer.easy == nullptr)
        throw viewer::Error("cannot create an HTTP client");
    CURL* easy = transfer.easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(data_service::USER_AGENT).c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeout_seconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, LOWEST_SPEED_BYTES_PER_SECOND);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeout_seconds);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_text);
    if (curl_multi_add_handle(transfer.multi, easy) != CURLM_OK)
        throw viewer::Error("cannot start an HTTP request");
    transfer.added = true;

    transfer.drive([&] { return transfer.headers_complete; });
    if (!transfer.headers_complete) transfer.check_result();
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= FIRST_ERROR_STATUS) {
        // The local routes say why they failed in the body; the user learns it from the failure.
        const std::string why = transfer.error_text_of_body();
        transfer.fail("the server answered with HTTP status " + std::to_string(status) +
                      (why.empty() ? std::string() : ": " + why));
    }
    // Once the answer is there, a failure of its body is reported when the body is asked for: after
    // the user has chosen where to save it.
    transfer.reader = std::thread([&transfer] { transfer.read_body(); });
}

LocalDownload::~LocalDownload() = default;

const std::string& LocalDownload::file_name() const { return transfer_->file_name; }

void LocalDownload::wait_until_complete() {
    Transfer& transfer = *transfer_;
    if (transfer.reader.joinable()) transfer.reader.join();
    if (transfer.failure) std::rethrow_exception(transfer.failure);
}

std::optional<std::string_view> LocalDownload::next_chunk() {
    wait_until_complete();
    Transfer& transfer = *transfer_;
    transfer.block.resize(SAVE_SLICE_BYTES);
    transfer.block.resize(transfer.spool.read(transfer.block.data(), transfer.block.size()));
    if (transfer.block.empty()) return std::nullopt;
    return std::string_view(transfer.block);
}

}  // namespace app
