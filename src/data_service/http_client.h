#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "data_service/time_limit.h"

namespace data_service {

inline constexpr std::string_view USER_AGENT = "OrvalaSendrinWebViewer/1.0";
inline constexpr long MAX_REDIRECTS = 10;

// The limits of every transfer from the records database, in one place.
// Connecting, and waiting for the first bytes, may take this long.
inline constexpr long REQUEST_TIMEOUT_SECONDS = 30;
// A transfer that brings fewer bytes a second than this, averaged over the window, is cut off: any real
// link beats it by far, while a server that trickles bytes would otherwise hold a download for hours.
// Transfers side by side (request_all) share the link and are held to it together.
inline constexpr long MINIMUM_RATE_BYTES_PER_SECOND = 1024;
inline constexpr long MINIMUM_RATE_WINDOW_SECONDS = 30;
// Listings, the catalogue and files also have an overall deadline: a server that keeps sending just above
// the minimum rate would otherwise hold a listing for ever and a file of the size limit for days.
inline constexpr double LISTING_DEADLINE_SECONDS = 60.0;
inline constexpr double CATALOGUE_DEADLINE_SECONDS = 180.0;
inline constexpr double FILE_DEADLINE_SECONDS = 120.0;
// What a person waits for ends too, whatever the number of transfers it takes one after the other: the
// start (update check, catalogue, listings), the download of a picked event (catalogue check, listings,
// files, a damaged file fetched again) and the complete download behind an event package (which adds
// the waveform files). See TimeLimit.
inline constexpr double START_DEADLINE_SECONDS = 120.0;
inline constexpr double EVENT_DOWNLOAD_DEADLINE_SECONDS = 180.0;
inline constexpr double COMPLETE_DOWNLOAD_DEADLINE_SECONDS = 600.0;
// No file of the database comes near this; a larger answer is refused rather than filling the disk.
inline constexpr std::uint64_t MAX_BODY_BYTES = std::uint64_t{1} << 30;

// At most this many files of one batch travel at once, each on a kept-alive connection of its own.
inline constexpr std::size_t MAX_CONCURRENT_TRANSFERS = 6;

struct HttpOptions {
    long timeout_seconds = REQUEST_TIMEOUT_SECONDS;
    long minimum_rate_bytes_per_second = MINIMUM_RATE_BYTES_PER_SECOND;
    long minimum_rate_window_seconds = MINIMUM_RATE_WINDOW_SECONDS;
    double listing_deadline_seconds = LISTING_DEADLINE_SECONDS;
    double catalogue_deadline_seconds = CATALOGUE_DEADLINE_SECONDS;
    double file_deadline_seconds = FILE_DEADLINE_SECONDS;
    double start_deadline_seconds = START_DEADLINE_SECONDS;
    double event_download_deadline_seconds = EVENT_DOWNLOAD_DEADLINE_SECONDS;
    double complete_download_deadline_seconds = COMPLETE_DOWNLOAD_DEADLINE_SECONDS;
    std::uint64_t max_body_bytes = MAX_BODY_BYTES;
    // How many transfers of request_all() run at once (1 fetches one file after the other).
    std::size_t transfers_at_once = MAX_CONCURRENT_TRANSFERS;
    bool operator==(const HttpOptions&) const = default;
};

// Which overall deadline of HttpOptions a transfer has.
enum class Deadline { None, Listing, Catalogue, File };

// Receives the body piece by piece as it arrives; an exception it throws ends the transfer and is
// passed on to the caller.
using BodySink = std::function<void(std::string_view piece)>;

// One HTTP connection kept open between requests (a curl easy handle): fetching several files of a
// host in a row costs one connection. Not for use by two threads at once.
class HttpSession {
  public:
    explicit HttpSession(HttpOptions options = {});
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    HttpSession(HttpSession&&) noexcept;
    HttpSession& operator=(HttpSession&&) noexcept;
    ~HttpSession();

    // GET of the percent-encoded `url` with the viewer's User-Agent, redirects followed; the whole body.
    // Throws viewer::Error naming the URL for an unreachable host, a time-out, a transfer below the
    // minimum rate or past its deadline or `limit`, a body above the size limit, an error status (400 and
    // above), a body cut off before its end, or a scheme other than http and https (also on redirects).
    std::string get(std::string_view url, Deadline deadline = Deadline::None, const TimeLimit& limit = {});
    // The same, handing the body to `sink` as it arrives instead of holding it. Only the body of a
    // successful answer reaches the sink; an error status fails before any of it does.
    void get(std::string_view url, const BodySink& sink, Deadline deadline = Deadline::None,
             const TimeLimit& limit = {});

    const HttpOptions& options() const { return options_; }

    struct Handle;  // the curl handle and its transfer state, defined with the callbacks

  private:
    HttpOptions options_;
    std::unique_ptr<Handle> handle_;
};

// One GET through a session lent from a shared pool (the most recently returned first), so
// that consecutive requests of one thread (the files of one download) share a connection.
std::string request(std::string_view url, Deadline deadline = Deadline::None, const TimeLimit& limit = {});
// The same, streaming the body into `sink`.
void request(std::string_view url, const BodySink& sink, Deadline deadline = Deadline::None,
             const TimeLimit& limit = {});

// Called just before the transfer of `urls[index]` starts: where its body goes.
using TransferStart = std::function<BodySink(std::size_t index)>;
// Called once the body of `urls[index]` has arrived whole.
using TransferFinish = std::function<void(std::size_t index)>;

// Called with the error of a transfer that failed, when the batch goes on without it.
using TransferFailure = std::function<void(std::size_t index, std::exception_ptr error)>;

// How one batch of request_all() runs.
struct BatchOptions {
    // The overall deadline of each transfer (listings fetched side by side take Deadline::Listing).
    Deadline deadline = Deadline::None;
    // A stop request cancels the transfers still running; request_all() then throws.
    std::stop_token stop;
    // Empty: the first failure cancels the rest and is thrown. Set: a failing transfer is handed to it (its
    // `finish` is not called) and the others go on, for requests whose answers may turn out not to matter.
    TransferFailure failed;
    // The operation the batch belongs to: each transfer ends by its limit at the latest, and one that would
    // start after it fails at once.
    TimeLimit limit;
};

// Kept-alive connections for several batches of request_all() in a row, with the request options of the
// moment it is made: the files of a download reuse the connections its listings opened. Not for use by
// two threads at once.
class TransferPool {
  public:
    TransferPool();
    TransferPool(const TransferPool&) = delete;
    TransferPool& operator=(const TransferPool&) = delete;
    ~TransferPool();

    struct State;  // the curl multi handle and its transfer places
    State& state() { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

// GETs every URL of `urls` on the calling thread, at most `transfers_at_once` of request_options()
// at once over kept-alive connections, with the options of request(), except that transfers running side
// by side are held to the minimum rate together: they share the link, so the bytes all of them bring over
// the window must make the rate; when they do not, each one still running fails as a single fetch below
// the rate would. Transfers start in the order of `urls` and `finish` is called in the order they end. The
// first failure (a transfer failing as get() would, or an exception from `start`, a sink or `finish`)
// cancels the transfers still running and is thrown, with the same message get() gives, unless
// `batch.failed` takes transfer failures.
void request_all(TransferPool& pool, const std::vector<std::string>& urls, const TransferStart& start,
                 const TransferFinish& finish, const BatchOptions& batch = {});
// The same on connections of its own.
void request_all(const std::vector<std::string>& urls, const TransferStart& start,
                 const TransferFinish& finish, const BatchOptions& batch = {});

// The bodies of every URL, fetched as request_all() does; the first failure is thrown, unless
// `batch.failed` takes it (the failed transfer's body is then empty).
std::vector<std::string> request_bodies(TransferPool& pool, const std::vector<std::string>& urls,
                                        const BatchOptions& batch = {});
std::vector<std::string> request_bodies(const std::vector<std::string>& urls, const BatchOptions& batch = {});

// Whether requests may travel side by side: false when transfers_at_once of request_options() is 1, which
// also makes the start-up and the downloads ask one thing after the other (ORVALA_SEQUENTIAL_REQUESTS).
bool requests_overlap();

// Replaces the options of request() on every thread from its next call on (tests of slow servers, which
// must not wait the full time-outs).
void set_request_options(HttpOptions options);
HttpOptions request_options();

}  // namespace data_service
