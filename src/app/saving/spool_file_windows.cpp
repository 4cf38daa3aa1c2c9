// The scratch file on Windows: a new file of a random name in the temporary folder, shared with nobody
// and deleted by the system when its handle closes.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "app/saving/spool_file.h"
#include "common/error.h"

namespace app {

namespace {

// Only name collisions use up attempts; other creation errors end the loop at once.
constexpr int CREATE_ATTEMPTS = 16;
// ReadFile and WriteFile take a 32-bit length.
constexpr std::size_t LARGEST_CALL_BYTES = 1u << 30;

std::string last_error_text() {
    // The code is fetched before any string is built, since later system calls may overwrite it.
    const DWORD code = ::GetLastError();
    return "[WinError " + std::to_string(code) + "] " +
           std::system_category().message(static_cast<int>(code));
}

[[noreturn]] void fail(const std::string& what, const std::string& reason) {
    throw viewer::Error("cannot " + what + ": " + reason);
}

// Splits a 64-bit position into the two 32-bit halves Windows expects: 5 GiB (5368709120) gives
// OffsetHigh 1 and Offset 1073741824. The file is opened without FILE_FLAG_OVERLAPPED, so calls
// given this structure finish before they return and it may live on the caller's stack.
OVERLAPPED at(std::uint64_t position) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(position >> 32);
    return place;
}

}  // namespace

struct SpoolFile::Handle {
    // CreateFileW reports failure with this value rather than null, so it marks "nothing to
    // close". Closing a real handle is also what deletes the file.
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
};

SpoolFile::SpoolFile() : handle_(std::make_unique<Handle>()) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) fail("find the temporary folder", error.message());
    std::random_device random;
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        const std::wstring name =
            L"orvala-save-" + std::to_wstring(random()) + std::to_wstring(random()) + L".tmp";
        // CREATE_NEW fails on a name already in use instead of opening that file, and the share
        // mode of 0 refuses other opens while the handle lives.
        const HANDLE file =
            ::CreateFileW((folder / name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_->file = file;
            return;
        }
        // A missing folder or denied access would fail the same way under another name, so only a
        // collision is retried.
        if (::GetLastError() != ERROR_FILE_EXISTS)
            fail("create a scratch file in '" + folder.string() + "'", last_error_text());
    }
    fail("create a scratch file in '" + folder.string() + "'", "every name tried was taken");
}

SpoolFile::~SpoolFile() = default;

void SpoolFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        // The cap comes before the narrowing cast, which would turn a length of exactly 4 GiB into
        // 0. A 3 GiB append takes at least three passes.
        const DWORD wanted = static_cast<DWORD>(std::min(bytes.size(), LARGEST_CALL_BYTES));
        OVERLAPPED place = at(size_);
        DWORD written = 0;
        if (!::WriteFile(handle_->file, bytes.data(), wanted, &written, &place))
            fail("write the scratch file", last_error_text());
        // No progress would otherwise keep the loop running forever.
        if (written == 0) fail("write the scratch file", "the system wrote zero bytes");
        bytes.remove_prefix(written);
        size_ += written;
    }
}

std::size_t SpoolFile::read(char* buffer, std::size_t capacity) {
    // A request above 1 GiB is answered in part, so callers read on until they get 0.
    const DWORD wanted = static_cast<DWORD>(std::min(capacity, LARGEST_CALL_BYTES));
    OVERLAPPED place = at(read_position_);
    DWORD count = 0;
    if (!::ReadFile(handle_->file, buffer, wanted, &count, &place)) {
        // A read at an explicit offset on or past the end fails with this code instead of
        // succeeding with zero bytes, so it is translated into the normal end result.
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        fail("read the scratch file", last_error_text());
    }
    read_position_ += count;
    return count;
}

}  // namespace app
