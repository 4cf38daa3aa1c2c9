#include "data_service/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "data_service/joint_rate.h"
#include "data_service/url.h"

namespace data_service {

namespace {

constexpr const char* ALLOWED_PROTOCOLS = "http,https";
constexpr int FIRST_ERROR_STATUS = 400;
// A transfer stopped by its deadline ends within this margin of it.
constexpr double DEADLINE_MARGIN_SECONDS = 0.05;

void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw viewer::Error("cannot initialise the HTTP client");
        }
    });
}

// ORVALA_SEQUENTIAL_REQUESTS=1 asks the database one thing at a time, as a server that refuses parallel
// connections needs (and as the viewer did before it overlapped its requests).
HttpOptions options_from_environment() {
    HttpOptions options;
    const char* sequential = std::getenv("ORVALA_SEQUENTIAL_REQUESTS");
    if (sequential != nullptr && std::string_view(sequential) == "1") options.transfers_at_once = 1;
    return options;
}

std::mutex request_options_mutex;
HttpOptions current_request_options = options_from_environment();

}  // namespace

// Owns one curl easy handle and what its callbacks write into.
struct HttpSession::Handle {
    CURL* curl = nullptr;
    std::string status_reason;  // the reason phrase of the last status line received
    long status = 0;            // the status of the last status line received
    // The origin of the address asked for: redirects are followed only within it.
    std::string origin;
    // A redirect elsewhere, which ended the transfer.
    std::string foreign_redirect;
    char error_text[CURL_ERROR_SIZE] = {};
    // State of the transfer in progress.
    const BodySink* sink = nullptr;
    std::uint64_t received = 0;
    std::uint64_t max_body_bytes = 0;
    bool too_large = false;
    std::exception_ptr sink_error;
    // In a batch whose transfers share the minimum rate: where every byte of the body is counted.
    std::uint64_t* joint_bytes = nullptr;

    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (curl != nullptr) curl_easy_cleanup(curl);
    }
};

namespace {

// Hands the body to the sink; the body of an error answer is dropped (the status makes the error).
// Returning less than the piece's size makes curl end the transfer with a write error.
size_t receive_body(char* data, size_t size, size_t count, void* user) {
    auto& handle = *static_cast<HttpSession::Handle*>(user);
    const size_t length = size * count;
    if (handle.joint_bytes != nullptr) *handle.joint_bytes += length;
    long status = 0;
    curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= FIRST_ERROR_STATUS) return length;
    handle.received += length;
    if (handle.received > handle.max_body_bytes) {
        handle.too_large = true;
        return 0;
    }
    try {
        (*handle.sink)(std::string_view(data, length));
    } catch (...) {
        handle.sink_error = std::current_exception();
        return 0;
    }
    return length;
}

std::string_view trim_line(std::string_view text) {
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// The statuses curl follows with FOLLOWLOCATION.
bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a redirect's Location leads, when it is an http(s) address of another origin than the one
// asked for; "" otherwise. Other schemes are left to curl, which refuses them.
std::string foreign_target(CURL* curl, std::string_view location, const std::string& origin) {
    const char* current = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &current);
    const std::string target = resolve_url(current != nullptr ? current : "", location);
    const std::string scheme = viewer::to_lower_ascii(std::string_view(target).substr(0, target.find(':')));
    if (scheme != "http" && scheme != "https") return {};
    return url_origin(target) == origin ? std::string() : target;
}

// Keeps the status and reason phrase of each status line ("HTTP/1.1 404 Not Found"); after redirects
// the last one belongs to the final answer. A redirect out of the origin asked for ends the transfer
// before curl follows it: whatever the other server holds is not the database's.
size_t read_header(char* data, size_t size, size_t count, void* user) {
    auto& handle = *static_cast<HttpSession::Handle*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        handle.status_reason.clear();
        handle.status = 0;
        const auto code_start = line.find(' ');
        if (code_start != std::string_view::npos) {
            const auto code = line.substr(code_start + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), handle.status);
        }
        const auto reason_start =
            code_start == std::string_view::npos ? code_start : line.find(' ', code_start + 1);
        if (reason_start != std::string_view::npos)
            handle.status_reason.assign(trim_line(line.substr(reason_start + 1)));
    } else if (is_followed_redirect(handle.status) && line.size() > 9 &&
               viewer::to_lower_ascii(line.substr(0, 9)) == "location:") {
        handle.foreign_redirect = foreign_target(handle.curl, trim_line(line.substr(9)), handle.origin);
        if (!handle.foreign_redirect.empty()) return 0;
    }
    return size * count;
}

template <typename Value>
void set_option(CURL* curl, CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(curl, option, value);
    if (code != CURLE_OK) {
        throw viewer::Error(std::string("cannot set up the HTTP client: ") + curl_easy_strerror(code));
    }
}

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
    constexpr std::uint64_t GIB = std::uint64_t{1} << 30;
    if (bytes >= GIB && bytes % GIB == 0) return std::to_string(bytes / GIB) + " GiB";
    if (bytes >= MIB && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

double deadline_seconds(const HttpOptions& options, Deadline deadline) {
    switch (deadline) {
        case Deadline::Listing:
            return options.listing_deadline_seconds;
        case Deadline::Catalogue:
            return options.catalogue_deadline_seconds;
        case Deadline::File:
            return options.file_deadline_seconds;
        case Deadline::None:
            break;
    }
    return 0.0;
}

// The overall deadline of one transfer: its length in seconds (0 for none) and, when the limit of the
// operation it belongs to ends it sooner than its own deadline would, what that limit says.
struct TransferDeadline {
    double seconds = 0.0;
    std::string limit_reached;
};

// A time-out of curl has four causes: the connection, the minimum rate, the transfer's own deadline and
// the limit of its operation.
std::string describe_time_out(CURL* curl, const HttpOptions& options, const TransferDeadline& deadline,
                              const std::string& detail) {
    double elapsed = 0.0;
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &elapsed);
    if (deadline.seconds > 0.0 && elapsed >= deadline.seconds - DEADLINE_MARGIN_SECONDS) {
        if (!deadline.limit_reached.empty()) return deadline.limit_reached + " (" + detail + ")";
        return "the server did not send the whole answer within " + seconds_text(deadline.seconds) + " (" +
               detail + ")";
    }
    curl_off_t connected = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected == 0) {
        return "the server did not answer within " +
               seconds_text(static_cast<double>(options.timeout_seconds)) + " (" + detail + ")";
    }
    curl_off_t received = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
    const double window = static_cast<double>(options.minimum_rate_window_seconds);
    if (received == 0)
        return "the server did not answer within " + seconds_text(window) + " (" + detail + ")";
    return "the server sent less than " + std::to_string(options.minimum_rate_bytes_per_second) +
           " bytes a second for " + seconds_text(window) + " (" + detail + ")";
}

// What curl says of a transfer below its minimum rate. A batch whose transfers fall below the rate
// together says the same of each, so that its message is the one a single fetch gives.
std::string too_slow_detail(const HttpOptions& options) {
    return "Operation too slow. Less than " + std::to_string(options.minimum_rate_bytes_per_second) +
           " bytes/sec transferred the last " + std::to_string(options.minimum_rate_window_seconds) +
           " seconds";
}

// Whether the failed transfer was asked for, or redirected to, an address that is not http or https.
bool leads_to_other_scheme(CURL* curl) {
    constexpr long FIRST_REDIRECT_STATUS = 300;
    constexpr long LAST_REDIRECT_STATUS = 399;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= FIRST_REDIRECT_STATUS && status <= LAST_REDIRECT_STATUS) return true;
    const char* url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
    if (url == nullptr) return false;
    const std::string_view text(url);
    const std::string scheme = viewer::to_lower_ascii(text.substr(0, text.find(':')));
    return scheme != "http" && scheme != "https";
}

std::string describe_failure(CURL* curl, CURLcode code, const char* detail_text, const HttpOptions& options,
                             const TransferDeadline& deadline) {
    const std::string detail = *detail_text != '\0' ? detail_text : curl_easy_strerror(code);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return describe_time_out(curl, options, deadline, detail);
        case CURLE_COULDNT_RESOLVE_HOST:
            return "cannot find the server (" + detail + ")";
        case CURLE_COULDNT_CONNECT:
            return "cannot connect to the server (" + detail + ")";
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return "the connection closed before the whole answer arrived (" + detail + ")";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "only http and https addresses can be fetched (" + detail + ")";
        case CURLE_URL_MALFORMAT:
            // A curl built with http and https alone cannot even read the addresses of other schemes
            // ("file:///..."), whether asked for one or redirected to one.
            if (leads_to_other_scheme(curl)) {
                return "only http and https addresses can be fetched (" + detail + ")";
            }
            return detail;
        case CURLE_TOO_MANY_REDIRECTS:
            return "too many redirects (" + detail + ")";
        case CURLE_FILESIZE_EXCEEDED:
            return "the file is larger than " + size_text(options.max_body_bytes) +
                   ", the most the viewer accepts for one file";
        default:
            return detail;
    }
}

}  // namespace

namespace {

// Creates `handle`'s curl handle with the viewer's settings and the limits of `options`.
void set_up_handle(HttpSession::Handle& handle, const HttpOptions& options) {
    initialise_curl_once();
    handle.curl = curl_easy_init();
    if (handle.curl == nullptr) throw viewer::Error("cannot create an HTTP client");
    CURL* curl = handle.curl;
    set_option(curl, CURLOPT_NOSIGNAL, 1L);
    set_option(curl, CURLOPT_USERAGENT, std::string(USER_AGENT).c_str());
    set_option(curl, CURLOPT_FOLLOWLOCATION, 1L);
    set_option(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    set_option(curl, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    set_option(curl, CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    set_option(curl, CURLOPT_CONNECTTIMEOUT, options.timeout_seconds);
    set_option(curl, CURLOPT_LOW_SPEED_LIMIT, options.minimum_rate_bytes_per_second);
    set_option(curl, CURLOPT_LOW_SPEED_TIME, options.minimum_rate_window_seconds);
    // An announced size above the limit is refused before the body is read.
    set_option(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
    set_option(curl, CURLOPT_WRITEFUNCTION, receive_body);
    set_option(curl, CURLOPT_WRITEDATA, &handle);
    set_option(curl, CURLOPT_HEADERFUNCTION, read_header);
    set_option(curl, CURLOPT_HEADERDATA, &handle);
    set_option(curl, CURLOPT_ERRORBUFFER, handle.error_text);
}

// The deadline of a transfer starting now: its own, or what is left of `limit` when that is less. Throws
// viewer::Error naming `url` when the limit has been reached already.
TransferDeadline transfer_deadline(std::string_view url, const HttpOptions& options, Deadline deadline,
                                   const TimeLimit& limit) {
    TransferDeadline found{deadline_seconds(options, deadline), {}};
    if (!limit.ends()) return found;
    // curl counts time in whole milliseconds and may end a transfer cut by the limit up to one of them
    // early: what is left below that is spent, and no transfer starts on it.
    constexpr double CURL_TIMER_RESOLUTION_SECONDS = 0.002;
    const double left = limit.seconds_left();
    if (left < CURL_TIMER_RESOLUTION_SECONDS) {
        throw viewer::Error("cannot fetch '" + std::string(url) + "': " + limit.reached_text());
    }
    if (found.seconds <= 0.0 || left < found.seconds) found = {left, limit.reached_text()};
    return found;
}

// Points `handle` at `url` with a fresh transfer state and `deadline`.
void prepare_transfer(HttpSession::Handle& handle, const std::string& encoded_url, const BodySink& sink,
                      const HttpOptions& options, const TransferDeadline& deadline) {
    handle.status_reason.clear();
    handle.status = 0;
    handle.origin = url_origin(encoded_url);
    handle.foreign_redirect.clear();
    handle.error_text[0] = '\0';
    handle.sink = &sink;
    handle.received = 0;
    handle.max_body_bytes = options.max_body_bytes;
    handle.too_large = false;
    handle.sink_error = nullptr;
    set_option(handle.curl, CURLOPT_HTTPGET, 1L);
    set_option(handle.curl, CURLOPT_URL, encoded_url.c_str());
    // Rounded up: a deadline of a fraction of a millisecond must not become curl's 0, which means none.
    set_option(handle.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(deadline.seconds * 1000.0)));
}

// Throws the error of a finished transfer of `url`, if it failed: the sink's own exception, or a
// viewer::Error naming the URL and the cause.
void check_transfer(HttpSession::Handle& handle, CURLcode code, std::string_view url,
                    const HttpOptions& options, const TransferDeadline& deadline) {
    handle.sink = nullptr;
    if (handle.sink_error) std::rethrow_exception(handle.sink_error);
    const std::string failing = "cannot fetch '" + std::string(url) + "': ";
    if (!handle.foreign_redirect.empty()) {
        throw viewer::Error(failing + "the server redirected to '" + handle.foreign_redirect +
                            "', outside the records database");
    }
    if (handle.too_large) {
        throw viewer::Error(failing +
                            describe_failure(handle.curl, CURLE_FILESIZE_EXCEEDED, "", options, {}));
    }
    if (code != CURLE_OK) {
        throw viewer::Error(failing +
                            describe_failure(handle.curl, code, handle.error_text, options, deadline));
    }
    long status = 0;
    curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= FIRST_ERROR_STATUS) {
        std::string message = failing + "the server answered with HTTP status " + std::to_string(status);
        if (!handle.status_reason.empty()) message += " (" + handle.status_reason + ")";
        throw viewer::Error(message);
    }
}

}  // namespace

HttpSession::HttpSession(HttpOptions options) : options_(options), handle_(std::make_unique<Handle>()) {
    set_up_handle(*handle_, options_);
}

HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;
HttpSession::~HttpSession() = default;

std::string HttpSession::get(std::string_view url, Deadline deadline, const TimeLimit& limit) {
    std::string body;
    const BodySink append = [&body](std::string_view piece) { body.append(piece); };
    get(url, append, deadline, limit);
    return body;
}

void HttpSession::get(std::string_view url, const BodySink& sink, Deadline deadline, const TimeLimit& limit) {
    if (!handle_)
        throw viewer::Error("cannot fetch '" + std::string(url) + "': the HTTP session was moved away");
    const std::string encoded = percent_encode_url(url);
    Handle& handle = *handle_;
    const TransferDeadline transfer = transfer_deadline(url, options_, deadline, limit);
    prepare_transfer(handle, encoded, sink, options_, transfer);
    const CURLcode code = curl_easy_perform(handle.curl);
    check_transfer(handle, code, url, options_, transfer);
}

namespace {

// Sessions lent to one request at a time. The server runs each request on a short-lived thread of its
// own, so idle sessions are kept here rather than with a thread: the next request, on any thread, reuses
// the most recently returned one and its open connection, and consecutive requests of one thread (the
// files of one download) get their own session back. A session never serves two threads at once.
// (Keeping them in thread_local storage would also rely on thread-exit destructors, which mingw-w64's
// static runtime runs after the thread's storage is gone.)
class SessionPool {
  public:
    HttpSession take(const HttpOptions& wanted) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
                if (it->options() == wanted) {
                    HttpSession session = std::move(*it);
                    idle_.erase(std::next(it).base());
                    return session;
                }
            }
        }
        return HttpSession(wanted);
    }

    void give_back(HttpSession session) {
        std::lock_guard lock(mutex_);
        if (idle_.size() < MAX_IDLE_SESSIONS) idle_.push_back(std::move(session));
    }

  private:
    static constexpr std::size_t MAX_IDLE_SESSIONS = 8;
    std::mutex mutex_;
    std::vector<HttpSession> idle_;
};

// Never destroyed: requests may still run on other threads when the process ends.
SessionPool& session_pool() {
    static SessionPool* const pool = new SessionPool;
    return *pool;
}

// A session from the pool for the length of one request, given back whether it succeeded or failed.
class LentSession {
  public:
    LentSession() : session_(session_pool().take(request_options())) {}
    LentSession(const LentSession&) = delete;
    LentSession& operator=(const LentSession&) = delete;
    ~LentSession() { session_pool().give_back(std::move(session_)); }
    HttpSession& operator*() { return session_; }

  private:
    HttpSession session_;
};

}  // namespace

std::string request(std::string_view url, Deadline deadline, const TimeLimit& limit) {
    LentSession session;
    return (*session).get(url, deadline, limit);
}

void request(std::string_view url, const BodySink& sink, Deadline deadline, const TimeLimit& limit) {
    LentSession session;
    (*session).get(url, sink, deadline, limit);
}

namespace {

// Whether each transfer of a batch is held to the minimum rate on its own (curl's check) or the batch's
// transfers are held to it together (JointRateWatch).
enum class RateCheck { EachTransfer, Together };

// One transfer place of a batch: a curl handle kept for the whole batch, so its connection stays open
// for the next file, and the file it carries now.
struct TransferSlot {
    HttpSession::Handle handle;
    std::size_t index = 0;
    std::string encoded_url;
    BodySink sink;
    TransferDeadline deadline;
    bool running = false;
};

// A curl multi handle with its slots; its connection cache outlives each batch, so consecutive batches
// reuse the connections. Dropped while transfers run, or told so, it cancels them.
class TransferBatch {
  public:
    explicit TransferBatch(const HttpOptions& options) : options_(options) {
        initialise_curl_once();
        multi_ = curl_multi_init();
        if (multi_ == nullptr) throw viewer::Error("cannot create an HTTP client");
    }
    TransferBatch(const TransferBatch&) = delete;
    TransferBatch& operator=(const TransferBatch&) = delete;
    ~TransferBatch() {
        cancel_running();
        slots_.clear();
        curl_multi_cleanup(multi_);
    }

    // The `place`-th slot, made on first use.
    TransferSlot& slot(std::size_t place) {
        while (slots_.size() <= place) {
            auto slot = std::make_unique<TransferSlot>();
            set_up_handle(slot->handle, options_);
            set_option(slot->handle.curl, CURLOPT_PRIVATE, static_cast<void*>(slot.get()));
            slots_.push_back(std::move(slot));
        }
        return *slots_[place];
    }

    // Starts `url` in `slot`. Checked Together, the transfer is not held to the minimum rate on its own:
    // its bytes count in bytes_arrived(), which the batch checks for all its transfers.
    void start(TransferSlot& slot, std::size_t index, const std::string& url, BodySink sink,
               Deadline deadline, const TimeLimit& limit, RateCheck rate_check) {
        const bool joint_rate = rate_check == RateCheck::Together;
        slot.deadline = transfer_deadline(url, options_, deadline, limit);
        slot.index = index;
        slot.encoded_url = percent_encode_url(url);
        slot.sink = std::move(sink);
        prepare_transfer(slot.handle, slot.encoded_url, slot.sink, options_, slot.deadline);
        set_option(slot.handle.curl, CURLOPT_LOW_SPEED_LIMIT,
                   joint_rate ? 0L : options_.minimum_rate_bytes_per_second);
        set_option(slot.handle.curl, CURLOPT_LOW_SPEED_TIME,
                   joint_rate ? 0L : options_.minimum_rate_window_seconds);
        slot.handle.joint_bytes = joint_rate ? &bytes_arrived_ : nullptr;
        check_multi(curl_multi_add_handle(multi_, slot.handle.curl));
        slot.running = true;
    }

    // Ends one running transfer.
    void cancel(TransferSlot& slot) noexcept {
        curl_multi_remove_handle(multi_, slot.handle.curl);
        slot.running = false;
        slot.sink = nullptr;
        slot.handle.sink = nullptr;
    }

    // The transfers running now, in the order they started.
    std::vector<TransferSlot*> running() const {
        std::vector<TransferSlot*> found;
        for (const auto& slot : slots_) {
            if (slot->running) found.push_back(slot.get());
        }
        std::sort(found.begin(), found.end(),
                  [](const TransferSlot* a, const TransferSlot* b) { return a->index < b->index; });
        return found;
    }

    // The body bytes of every transfer started with a joint rate, since the pool was made.
    std::uint64_t bytes_arrived() const { return bytes_arrived_; }

    // Ends the transfers still running, for the next batch to start afresh.
    void cancel_running() noexcept {
        for (auto& slot : slots_) {
            if (slot->running) cancel(*slot);
        }
        // Messages of transfers that ended before they were taken out belong to no batch any more.
        int left = 0;
        while (curl_multi_info_read(multi_, &left) != nullptr) {
        }
    }

    // Lets curl move every transfer on, then waits (briefly) for the sockets.
    void perform() {
        int running = 0;
        check_multi(curl_multi_perform(multi_, &running));
    }
    // Waits until a socket of a transfer is ready, or `longest` has passed.
    void wait(std::chrono::milliseconds longest) {
        check_multi(curl_multi_poll(multi_, nullptr, 0, static_cast<int>(longest.count()), nullptr));
    }

    // The next transfer that has ended, taken out of the multi handle, with its result; nullptr when
    // none has.
    TransferSlot* next_finished(CURLcode& result) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* curl = message->easy_handle;
            result = message->data.result;
            void* slot = nullptr;
            curl_easy_getinfo(curl, CURLINFO_PRIVATE, &slot);
            auto* finished = static_cast<TransferSlot*>(slot);
            curl_multi_remove_handle(multi_, curl);
            finished->running = false;
            return finished;
        }
        return nullptr;
    }

    const HttpOptions& options() const { return options_; }

  private:
    static void check_multi(CURLMcode code) {
        if (code != CURLM_OK) {
            throw viewer::Error(std::string("the HTTP client failed: ") + curl_multi_strerror(code));
        }
    }

    HttpOptions options_;
    CURLM* multi_ = nullptr;
    std::vector<std::unique_ptr<TransferSlot>> slots_;
    std::uint64_t bytes_arrived_ = 0;
};

// Cancels what a batch left running when it ends early (its first failure, a stop request).
class CancelUnfinished {
  public:
    explicit CancelUnfinished(TransferBatch& batch) : batch_(batch) {}
    CancelUnfinished(const CancelUnfinished&) = delete;
    CancelUnfinished& operator=(const CancelUnfinished&) = delete;
    ~CancelUnfinished() { batch_.cancel_running(); }

  private:
    TransferBatch& batch_;
};

}  // namespace

struct TransferPool::State {
    TransferBatch batch;
    explicit State(const HttpOptions& options) : batch(options) {}
};

TransferPool::TransferPool() : state_(std::make_unique<State>(request_options())) {}
TransferPool::~TransferPool() = default;

void request_all(TransferPool& pool, const std::vector<std::string>& urls, const TransferStart& start,
                 const TransferFinish& finish, const BatchOptions& batch_options) {
    if (urls.empty()) return;
    TransferBatch& batch = pool.state().batch;
    const auto throw_if_stopped = [&] {
        if (batch_options.stop.stop_requested()) throw viewer::Error("the transfers were stopped");
    };
    throw_if_stopped();
    const CancelUnfinished cancel_unfinished(batch);
    // A stop request is looked for between waits, which are kept short while one may come. No
    // std::stop_callback wakes the wait instead: in the C++ library of the Windows build (which has no
    // futex to wait on), the destructor of a callback that another thread is running can miss the end of
    // that run and wait for ever, which froze a download whose catalogue failed while its listings travelled.
    using namespace std::chrono_literals;
    const std::chrono::milliseconds longest_wait = batch_options.stop.stop_possible() ? 50ms : 1000ms;

    // Transfers that travel side by side share the link: on a slow one each may get a small part of the
    // minimum rate, or wait its turn with nothing at all, while the link carries more than the minimum.
    // The rate is then checked for them together, and a single transfer at a time keeps curl's check.
    const std::size_t places = std::clamp<std::size_t>(batch.options().transfers_at_once, 1, urls.size());
    const RateCheck rate_check = places > 1 ? RateCheck::Together : RateCheck::EachTransfer;
    JointRateWatch joint_watch(batch.options().minimum_rate_bytes_per_second,
                               batch.options().minimum_rate_window_seconds);
    std::size_t next = 0;
    const auto start_next = [&](TransferSlot& slot) {
        const std::size_t index = next++;
        batch.start(slot, index, urls[index], start(index), batch_options.deadline, batch_options.limit,
                    rate_check);
    };
    joint_watch.restart(JointRateWatch::Clock::now(), batch.bytes_arrived());
    for (std::size_t place = 0; place < places; ++place) start_next(batch.slot(place));

    std::size_t finished = 0;
    // Below the rate together, every transfer still running fails as a single fetch below it would.
    const auto fail_too_slow = [&] {
        const std::string detail = too_slow_detail(batch.options());
        for (TransferSlot* slot : batch.running()) {
            const std::size_t index = slot->index;
            const viewer::Error error("cannot fetch '" + urls[index] + "': " +
                                      describe_failure(slot->handle.curl, CURLE_OPERATION_TIMEDOUT,
                                                       detail.c_str(), batch.options(), {}));
            if (!batch_options.failed) throw error;
            batch.cancel(*slot);
            batch_options.failed(index, std::make_exception_ptr(error));
            ++finished;
            if (next < urls.size()) start_next(*slot);
        }
        joint_watch.restart(JointRateWatch::Clock::now(), batch.bytes_arrived());
    };
    while (finished < urls.size()) {
        batch.perform();
        CURLcode result = CURLE_OK;
        while (TransferSlot* slot = batch.next_finished(result)) {
            const std::size_t index = slot->index;
            bool arrived = true;
            if (batch_options.failed) {
                try {
                    check_transfer(slot->handle, result, urls[index], batch.options(), slot->deadline);
                } catch (...) {
                    arrived = false;
                    slot->sink = nullptr;
                    batch_options.failed(index, std::current_exception());
                }
            } else {
                check_transfer(slot->handle, result, urls[index], batch.options(), slot->deadline);
            }
            slot->sink = nullptr;
            if (arrived) finish(index);
            ++finished;
            if (next < urls.size()) start_next(*slot);
        }
        throw_if_stopped();
        if (rate_check == RateCheck::Together && finished < urls.size() &&
            joint_watch.below_minimum(JointRateWatch::Clock::now(), batch.bytes_arrived())) {
            fail_too_slow();
        }
        if (finished < urls.size()) batch.wait(longest_wait);
    }
}

void request_all(const std::vector<std::string>& urls, const TransferStart& start,
                 const TransferFinish& finish, const BatchOptions& batch) {
    if (urls.empty()) return;
    TransferPool pool;
    request_all(pool, urls, start, finish, batch);
}

std::vector<std::string> request_bodies(TransferPool& pool, const std::vector<std::string>& urls,
                                        const BatchOptions& batch) {
    std::vector<std::string> bodies(urls.size());
    request_all(
        pool, urls,
        [&bodies](std::size_t index) -> BodySink {
            std::string& body = bodies[index];
            return [&body](std::string_view piece) { body.append(piece); };
        },
        [](std::size_t) {}, batch);
    return bodies;
}

std::vector<std::string> request_bodies(const std::vector<std::string>& urls, const BatchOptions& batch) {
    TransferPool pool;
    return request_bodies(pool, urls, batch);
}

bool requests_overlap() { return request_options().transfers_at_once > 1; }

void set_request_options(HttpOptions options) {
    std::lock_guard lock(request_options_mutex);
    current_request_options = options;
}

HttpOptions request_options() {
    std::lock_guard lock(request_options_mutex);
    return current_request_options;
}

}  // namespace data_service
