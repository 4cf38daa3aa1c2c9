/*
 * Finds the folder of the running executable and derives the program's paths from it. The lookup
 * asks the system instead of using the working directory, so the result does not depend on where
 * the program was started.
 */
#include "app/startup/app_paths.h"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/error.h"

namespace app {

std::filesystem::path executable_folder() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            throw viewer::Error("Cannot find the folder of the running program (Windows error " +
                                std::to_string(::GetLastError()) + ").");
        }
        // A path that does not fit is cut off and the returned length equals the buffer size, so
        // only a smaller length is complete. Otherwise the buffer doubles, from 260 to 520
        // characters and so on.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    // The error_code overload does not throw for a failed read, which lets the failure be reported
    // as viewer::Error.
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw viewer::Error("Cannot find the folder of the running program: " + error.message() + ".");
    }
    return executable.parent_path();
#endif
}

// Only joins names: nothing is checked or created on disk here.
AppPaths app_paths_for(const std::filesystem::path& folder) {
    return AppPaths{folder, folder, folder / CACHE_FOLDER_NAME};
}

AppPaths app_paths() { return app_paths_for(executable_folder()); }

}  // namespace app
