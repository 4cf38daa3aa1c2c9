#include <windows.h>

#include <algorithm>

#include "data_service/table_file.h"

namespace data_service {

namespace {

// ReadFile takes a 32-bit count.
constexpr std::size_t LARGEST_READ = std::size_t{1} << 30;

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

TableFile::TableFile(const std::filesystem::path& path) : path_(path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(last_error());
    handle_ = reinterpret_cast<std::intptr_t>(file);
    LARGE_INTEGER size{};
    if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        size_ = static_cast<std::size_t>(size.QuadPart);
    }
}

TableFile::~TableFile() { ::CloseHandle(as_handle(handle_)); }

std::size_t TableFile::read(char* buffer, std::size_t count) {
    DWORD got = 0;
    if (!::ReadFile(as_handle(handle_), buffer, static_cast<DWORD>(std::min(count, LARGEST_READ)), &got,
                    nullptr)) {
        // The writing end of a pipe closed: the end of what there was to read.
        if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
        fail(last_error());
    }
    return got;
}

}  // namespace data_service
