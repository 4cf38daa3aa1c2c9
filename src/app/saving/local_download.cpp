#include "app/saving/local_download.h"

#include <curl/curl.h>

#include <mutex>

#include "app/saving/content_disposition.h"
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

void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// A curl easy handle driven through a multi handle, so that the transfer can stop between headers and
// body and between blocks: the write callback pauses it whenever the current block is full or no block
// has been asked for.
struct LocalDownload::Transfer {
    std::string url;
    long timeout_seconds = 0;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool added = false;
    std::string block;
    std::string file_name;
    bool headers_complete = false;
    bool block_wanted = false;
    bool paused = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    char error_text[CURL_ERROR_SIZE] = {};

    ~Transfer() {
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

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const size_t length = size * count;
        const bool full = !self->block.empty() && self->block.size() + length > SAVE_SLICE_BYTES;
        if (!self->block_wanted || full) {
            // curl keeps these bytes and hands them over again once the transfer is resumed.
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self->block.append(data, length);
        return length;
    }

    [[noreturn]] void fail(const std::string& reason) const {
        throw viewer::Error("cannot fetch '" + url + "': " + reason);
    }

    // Runs the transfer until `done()` holds or it ends.
    template <typename Condition>
    void drive(Condition done) {
        while (!finished && !done()) {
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
        if (finished && result != CURLE_OK) {
            if (result == CURLE_OPERATION_TIMEDOUT) {
                fail("the server did not answer within " + std::to_string(timeout_seconds) + " seconds");
            }
            fail(error_text[0] != '\0' ? error_text : curl_easy_strerror(result));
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
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= FIRST_ERROR_STATUS) {
        transfer.fail("the server answered with HTTP status " + std::to_string(status));
    }
}

LocalDownload::~LocalDownload() = default;

const std::string& LocalDownload::file_name() const { return transfer_->file_name; }

std::optional<std::string_view> LocalDownload::next_chunk() {
    Transfer& transfer = *transfer_;
    transfer.block.clear();
    transfer.block_wanted = true;
    if (transfer.paused) {
        transfer.paused = false;
        // Resuming may hand over the kept bytes at once, through on_body.
        const CURLcode code = curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
        if (code != CURLE_OK) transfer.fail(curl_easy_strerror(code));
    }
    transfer.drive([&] { return transfer.paused; });
    transfer.block_wanted = false;
    if (transfer.block.empty() && transfer.finished) return std::nullopt;
    return std::string_view(transfer.block);
}

}  // namespace app
