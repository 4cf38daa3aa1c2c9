// Saved files on Windows: CreateFileW and WriteFile with the extended-length path, so that destinations
// beyond MAX_PATH (deep folders synchronised by OneDrive) can be written.
#include <windows.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "app/saving/windows_file.h"
#include "common/error.h"
#include "common/system_message.h"

namespace app {

namespace {

[[noreturn]] void fail_with_last_error(const char* what) {
    // Read before anything else: the calls that build the message may overwrite the thread's last
    // error.
    const DWORD code = ::GetLastError();
    const std::string message = viewer::system_message(static_cast<int>(code));
    throw viewer::Error(std::string(what) + ": [WinError " + std::to_string(code) + "] " + message);
}

// Sole owner of a handle, closed at scope end. It can't be copied, since a second owner would
// close the same handle again.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (is_open()) ::CloseHandle(handle_);
    }
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, other Windows calls as null; neither
    // may reach CloseHandle.
    bool is_open() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

}  // namespace

std::filesystem::path extended_windows_path(const std::filesystem::path& path) {
    const std::wstring given = path.wstring();
    // A path that already carries the prefix is returned untouched, so resolving a path twice does
    // no harm.
    if (given.starts_with(L"\\\\?\\")) return path;
    // Windows' own resolution: relative to the current folder, "/" as "\", "." and ".." resolved, and
    // shares (\\server\share) kept as such, which std::filesystem::absolute does not do with mingw.
    std::wstring absolute(MAX_PATH, L'\0');
    // The call returns the length without the terminator when the text fits, but the size needed
    // including it when the buffer is too small. With MAX_PATH at 260, a 300-character result
    // first returns 301; the buffer grows to 301, and the second call returns 300, which is below
    // 301 and ends the loop.
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(absolute.size()), absolute.data(), nullptr);
        if (length == 0) fail_with_last_error("Cannot resolve the selected path");
        if (length < absolute.size()) {
            absolute.resize(length);
            break;
        }
        absolute.resize(length);
    }
    // The prefix goes on last, because Windows stops resolving "/", "." and ".." in a path that
    // has it.
    return std::filesystem::path(with_extended_prefix(absolute));
}

void write_windows_file(const std::filesystem::path& destination, const ChunkSource& next_chunk) {
    const std::wstring path = extended_windows_path(destination).wstring();
    // CREATE_ALWAYS empties a file that already exists. FILE_SHARE_READ lets other programs read
    // the file during the save but not open it for writing.
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_open()) fail_with_last_error("Cannot create the selected file");

    std::vector<char> buffer;
    const SliceWrite write = [&](const char* data, std::size_t size) -> std::size_t {
        // The buffer lives outside the lambda, so its memory is reused from one slice to the next.
        // The length is passed on as a DWORD, so a slice must stay within 32 bits.
        buffer.assign(data, data + size);
        DWORD written = 0;
        if (!::WriteFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &written, nullptr)) {
            fail_with_last_error("Cannot write the selected file");
        }
        return written;
    };
    while (const auto chunk = next_chunk()) {
        // An empty chunk writes nothing and the outer loop goes on; only a source that returns no
        // chunk ends it. If slices were 4 bytes, a 10-byte chunk would go out as 4, 4 and 2.
        for (std::string_view rest = *chunk; !rest.empty();) {
            const std::string_view slice = rest.substr(0, SAVE_SLICE_BYTES);
            write_slice_fully(slice, write);
            rest.remove_prefix(slice.size());
        }
    }
}

}  // namespace app
