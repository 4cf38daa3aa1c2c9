/*
 * Finds the executable's folder through the Windows module name and the user's cache folder
 * through LOCALAPPDATA. An unset, empty or relative variable gives no cache folder, whereas an
 * unknown executable path throws.
 */
#include <windows.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "common/app_paths.h"
#include "common/error.h"

namespace viewer {

namespace {

constexpr const wchar_t* USER_CACHE_FOLDER_NAME = L"Orvala Sendrin Viewer";

}  // namespace

std::filesystem::path executable_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            throw viewer::Error("Cannot find the folder of the running program (Windows error " +
                                std::to_string(::GetLastError()) + ").");
        }
        // A result equal to the buffer size means the path was cut off, so only a smaller one is
        // complete. The buffer then doubles, from 260 to 520 characters and so on, until the path
        // fits.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // A symbolic link to the executable resolves to the real file, as on Linux.
    std::error_code error;
    const auto real = std::filesystem::canonical(std::filesystem::path(buffer), error);
    // If the link cannot be resolved, the path Windows reported is used as it is.
    return (error ? std::filesystem::path(buffer) : real).parent_path();
}

std::optional<std::filesystem::path> user_cache_folder() {
    const wchar_t* local_app_data = ::_wgetenv(L"LOCALAPPDATA");
    if (local_app_data == nullptr || *local_app_data == L'\0') return std::nullopt;
    std::filesystem::path folder(local_app_data);
    if (!folder.is_absolute()) return std::nullopt;
    return folder / USER_CACHE_FOLDER_NAME;
}

}  // namespace viewer
