#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// For connecting to the local source and for each wait for data from it.
inline constexpr long DOWNLOAD_TIMEOUT_SECONDS = 120;

// One GET of the viewer's own server whose answer may wait for the user: the object is built once the
// answer's headers are in, and from then on a helper thread reads the body into a scratch file in the
// system's temporary folder, so that the server's writes never stall while a Save As dialog is open (the
// server drops a connection whose writes make no progress for a few seconds). The body is then handed
// over in blocks, never more than one of them in memory. Redirects are not followed.
class LocalDownload {
  public:
    // Throws viewer::Error naming the URL when the server cannot be reached in time or answers with an
    // error status, or when the scratch file cannot be made.
    explicit LocalDownload(const std::string& url, long timeout_seconds = DOWNLOAD_TIMEOUT_SECONDS);
    LocalDownload(const LocalDownload&) = delete;
    LocalDownload& operator=(const LocalDownload&) = delete;
    // Stops the reading when it is still going on, and drops the scratch file.
    ~LocalDownload();

    // The file name of the answer's Content-Disposition header; "" when it names none.
    const std::string& file_name() const;

    // Waits until the whole body has arrived. Throws viewer::Error naming the URL when the transfer
    // failed (the connection closed before the body's end, no data for the time-out, the scratch file
    // could not be written).
    void wait_until_complete();

    // The next block of the body, at most SAVE_SLICE_BYTES long; nothing at its end. Waits for the whole
    // body first, as wait_until_complete() does. The view stays valid until the next call.
    std::optional<std::string_view> next_chunk();

  private:
    struct Transfer;
    std::unique_ptr<Transfer> transfer_;
};

}  // namespace app
