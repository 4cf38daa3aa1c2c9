#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// For connecting to the local source and for each wait for data from it.
inline constexpr long DOWNLOAD_TIMEOUT_SECONDS = 120;

// One GET whose body is read in blocks: the request is answered up to its headers when the object is
// built, and the body is fetched only as next_chunk() asks for it, so a caller can ask the user where to
// save it first and never holds more than one block in memory. Redirects are not followed.
class LocalDownload {
  public:
    // Throws viewer::Error naming the URL when the server cannot be reached in time or answers with an
    // error status.
    explicit LocalDownload(const std::string& url, long timeout_seconds = DOWNLOAD_TIMEOUT_SECONDS);
    LocalDownload(const LocalDownload&) = delete;
    LocalDownload& operator=(const LocalDownload&) = delete;
    ~LocalDownload();

    // The file name of the answer's Content-Disposition header; "" when it names none.
    const std::string& file_name() const;

    // The next block of the body, at most SAVE_SLICE_BYTES long; nothing at its end. The view stays
    // valid until the next call. Throws viewer::Error when the transfer fails halfway.
    std::optional<std::string_view> next_chunk();

  private:
    struct Transfer;
    std::unique_ptr<Transfer> transfer_;
};

}  // namespace app
