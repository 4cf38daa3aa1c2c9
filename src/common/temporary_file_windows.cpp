/*
 * Tries random names until CreateFileW makes a new file, writes to its handle in pieces and moves
 * it over the destination. The handle is kept in native_, where -1 means closed or handed on, and
 * committed_ is true when no file is left to remove. All writes must come before commit, which
 * gives up the handle even if it then fails; the temporary file is then still deleted on
 * destruction.
 */
#include <windows.h>

#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "common/error.h"
#include "common/temporary_file.h"

namespace viewer {

namespace {

constexpr int NAME_ATTEMPTS = 100;
constexpr std::wstring_view NAME_CHARACTERS =
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string describe_error(DWORD code) {
    return std::error_code(static_cast<int>(code), std::system_category()).message();
}

// The class keeps its handle as an integer, which spares the header windows.h; this turns it back.
HANDLE as_handle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

}  // namespace

TemporaryFile::TemporaryFile(const std::filesystem::path& folder, std::string_view prefix,
                             std::string_view suffix) {
    std::random_device seed;
    std::mt19937 generator(seed());
    // Both bounds are inclusive, hence the minus one: 62 characters give indexes 0 to 61.
    std::uniform_int_distribution<std::size_t> pick(0, NAME_CHARACTERS.size() - 1);
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::wstring unique;
        for (int i = 0; i < 6; ++i) unique += NAME_CHARACTERS[pick(generator)];
        const std::filesystem::path candidate =
            folder / (std::filesystem::path(std::string(prefix)).wstring() + unique +
                      std::filesystem::path(std::string(suffix)).wstring());
        // CREATE_NEW fails when the name is taken, so two writers never share a file.
        HANDLE handle = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, which is -1 and not null; native_
        // uses the same value for "no file".
        if (handle != INVALID_HANDLE_VALUE) {
            native_ = reinterpret_cast<std::intptr_t>(handle);
            path_ = candidate;
            return;
        }
        // Another name helps only when this one is taken; other failures end the search at once.
        if (::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    throw Error("cannot create a temporary file in '" + folder.string() +
                "': " + describe_error(::GetLastError()));
}

// The source is left with -1 and committed_ true, so only this object closes and deletes the file.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)),
      native_(std::exchange(other.native_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        // Lets go of the file held so far before its handle and path are overwritten.
        discard();
        path_ = std::move(other.path_);
        native_ = std::exchange(other.native_, -1);
        committed_ = std::exchange(other.committed_, true);
    }
    return *this;
}

TemporaryFile::~TemporaryFile() { discard(); }

void TemporaryFile::discard() noexcept {
    // Closing has to come before deleting: the file was opened without sharing, so DeleteFileW
    // would fail while the handle is open.
    if (native_ != -1) ::CloseHandle(as_handle(native_));
    native_ = -1;
    if (!committed_ && !path_.empty()) ::DeleteFileW(path_.c_str());
    // Makes a further call do nothing, as does the -1 above.
    committed_ = true;
}

void TemporaryFile::write(std::string_view bytes) {
    if (native_ == -1) throw Error("cannot write '" + path_.string() + "': the file is closed");
    while (!bytes.empty()) {
        constexpr std::size_t LARGEST_WRITE = 1u << 30;
        // WriteFile counts in a 32-bit DWORD, so long input goes out in pieces of at most 1 GiB:
        // 2.5 GiB takes pieces of 1, 1 and 0.5.
        const DWORD piece = static_cast<DWORD>(bytes.size() < LARGEST_WRITE ? bytes.size() : LARGEST_WRITE);
        DWORD written = 0;
        if (!::WriteFile(as_handle(native_), bytes.data(), piece, &written, nullptr)) {
            throw Error("cannot write '" + path_.string() + "': " + describe_error(::GetLastError()));
        }
        // Advances by the count reported as written, not by the size asked for.
        bytes.remove_prefix(written);
    }
}

void TemporaryFile::commit(const std::filesystem::path& destination) {
    if (native_ == -1) throw Error("cannot write '" + destination.string() + "': the file is closed");
    // The unshared handle must be closed before the file can be moved; the exchange leaves -1
    // behind, so discard cannot close it again.
    const BOOL closed = ::CloseHandle(as_handle(std::exchange(native_, -1)));
    if (!closed)
        throw Error("cannot write '" + destination.string() + "': " + describe_error(::GetLastError()));
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy, so
    // both paths must be on the same one.
    if (!::MoveFileExW(path_.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        throw Error("cannot replace '" + destination.string() + "': " + describe_error(::GetLastError()));
    }
    // Set only after the move succeeds; until then discard still deletes the temporary file.
    committed_ = true;
}

}  // namespace viewer
