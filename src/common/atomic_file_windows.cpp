#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "common/atomic_file_platform.h"
#include "common/error.h"
#include "common/system_message.h"

namespace viewer {

namespace {

constexpr int CREATE_ATTEMPTS = 32;
constexpr std::string_view NAME_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t RANDOM_PART_LENGTH = 6;

std::string describe_last_error() { return system_message(static_cast<int>(::GetLastError())); }

// Owns one Windows file handle.
class FileHandle {
  public:
    FileHandle() noexcept = default;
    explicit FileHandle(HANDLE handle) noexcept : handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    HANDLE get() const noexcept { return handle_; }
    bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
    bool close() noexcept {
        bool ok = true;
        if (valid()) ok = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Picks from the system's random source on each call, so that no generator state lives in the process. A
// thread-local std::mt19937 here was seen overwritten in mingw-w64 builds (its block in the emulated
// thread storage failed Wine's heap checks right after the first draw, and the programs crashed in the
// next allocation); moved to static storage behind a lock, its state was found broken instead.
std::string random_part() {
    unsigned char bytes[RANDOM_PART_LENGTH];
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        throw Error("cannot pick a temporary file name: the system's random source failed");
    }
    std::string part(RANDOM_PART_LENGTH, 'A');
    for (std::size_t i = 0; i < RANDOM_PART_LENGTH; ++i)
        part[i] = NAME_CHARACTERS[bytes[i] % NAME_CHARACTERS.size()];
    return part;
}

// The path in its extended-length form ("\\?\C:\...", "\\?\UNC\server\share\..."), which Windows
// takes beyond the classic 260 characters: cache folders sit wherever the program was unpacked, and
// file names may be 255 characters long.
std::wstring long_path(const std::filesystem::path& path) {
    const std::wstring given = path.wstring();
    if (given.starts_with(L"\\\\?\\")) return given;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return given;
        const bool fits = length < full.size();
        full.resize(length);
        if (fits) break;
    }
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Renames the open file; it works on the handle, so nobody can take the file in between.
bool rename_open_file(HANDLE handle, const std::filesystem::path& destination) {
    const std::wstring target = long_path(destination);
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.c_str(), name_bytes);
    return ::SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// Whether the file at `destination` holds exactly the bytes of the open file `handle` (read from its start).
// Windows refuses to replace a file that someone has open; when two writers of one destination race (two
// downloads of one event), the loser finds the winner's file in place, often open for reading already.
bool destination_holds_same_bytes(HANDLE handle, const std::filesystem::path& destination) {
    FileHandle existing(::CreateFileW(long_path(destination).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!existing.valid()) return false;
    LARGE_INTEGER ours{};
    LARGE_INTEGER theirs{};
    if (!::GetFileSizeEx(handle, &ours) || !::GetFileSizeEx(existing.get(), &theirs) ||
        ours.QuadPart != theirs.QuadPart) {
        return false;
    }
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return false;
    constexpr DWORD BLOCK = 64 * 1024;
    std::vector<char> a(BLOCK);
    std::vector<char> b(BLOCK);
    for (LONGLONG left = ours.QuadPart; left > 0;) {
        const DWORD want = static_cast<DWORD>(left < BLOCK ? left : BLOCK);
        DWORD got_a = 0;
        DWORD got_b = 0;
        if (!::ReadFile(handle, a.data(), want, &got_a, nullptr) ||
            !::ReadFile(existing.get(), b.data(), want, &got_b, nullptr) || got_a != want || got_b != want ||
            std::memcmp(a.data(), b.data(), want) != 0) {
            return false;
        }
        left -= want;
    }
    return true;
}

}  // namespace

namespace detail {

bool remove_if_abandoned(const std::filesystem::path& path) {
    // A live writer opens its file without sharing deletion, so only an abandoned one can be deleted.
    return ::DeleteFileW(long_path(path).c_str()) != 0;
}

}  // namespace detail

struct AtomicFileWriter::Impl {
    std::filesystem::path destination;
    std::filesystem::path folder;
    std::filesystem::path temporary;
    FileHandle handle;
    std::uint64_t position = 0;
    bool committed = false;

    [[noreturn]] void fail(const std::string& what) {
        const std::string reason = describe_last_error();
        discard();
        throw Error("cannot " + what + " '" + destination.string() + "': " + reason);
    }

    void discard() noexcept {
        if (!handle.valid()) return;
        FILE_DISPOSITION_INFO disposition{TRUE};
        ::SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition, sizeof(disposition));
        handle.close();
    }
};

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& destination,
                                   std::string_view temporary_suffix)
    : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.destination = destination;
    impl.folder = destination.parent_path().empty() ? std::filesystem::path(".") : destination.parent_path();
    remove_abandoned_temporary_files(impl.folder, temporary_suffix);

    const std::string prefix = detail::temporary_name_prefix(destination, temporary_suffix);
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        const std::filesystem::path candidate =
            impl.folder / std::filesystem::u8path(prefix + random_part() + std::string(temporary_suffix));
        FileHandle handle(::CreateFileW(long_path(candidate).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
        if (!handle.valid()) {
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            throw Error("cannot create a temporary file in '" + impl.folder.string() +
                        "': " + describe_last_error());
        }
        impl.temporary = candidate;
        impl.handle = std::move(handle);
        return;
    }
    throw Error("cannot create a temporary file in '" + impl.folder.string() + "': no free name");
}

AtomicFileWriter::~AtomicFileWriter() {
    if (impl_ && !impl_->committed) impl_->discard();
}

void AtomicFileWriter::write(std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    constexpr std::size_t MAX_CHUNK = 1U << 30;
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(left < MAX_CHUNK ? left : MAX_CHUNK);
        if (!::WriteFile(impl_->handle.get(), data, chunk, &written, nullptr)) impl_->fail("write");
        data += written;
        left -= written;
        impl_->position += written;
    }
}

void AtomicFileWriter::seek(std::uint64_t offset) {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(impl_->handle.get(), distance, nullptr, FILE_BEGIN)) impl_->fail("write");
    impl_->position = offset;
}

std::uint64_t AtomicFileWriter::position() const { return impl_->position; }

void AtomicFileWriter::commit(Durability durability) {
    Impl& impl = *impl_;
    if (durability == Durability::flushed && !::FlushFileBuffers(impl.handle.get())) impl.fail("flush");
    if (!rename_open_file(impl.handle.get(), impl.destination)) {
        const DWORD error = ::GetLastError();
        const bool refused = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (refused && destination_holds_same_bytes(impl.handle.get(), impl.destination)) {
            // Another writer already put these very bytes in place: the file is as this one would leave it.
            impl.discard();
            impl.committed = true;
            return;
        }
        ::SetLastError(error);
        impl.fail("replace");
    }
    impl.committed = true;
    // NTFS journals the rename with its metadata; there is no folder handle to flush.
    if (!impl.handle.close()) {
        throw Error("cannot write '" + impl.destination.string() + "': " + describe_last_error());
    }
}

const std::filesystem::path& AtomicFileWriter::destination() const { return impl_->destination; }
const std::filesystem::path& AtomicFileWriter::temporary_path() const { return impl_->temporary; }

}  // namespace viewer
