/*
 * Takes the home folder from USERPROFILE, read as wide text so non-ASCII names survive, else the
 * current folder.
 */
#include <cstdlib>

#include "desktop_launcher/storage_folder.h"

namespace desktop_launcher {

std::filesystem::path home_folder() {
    if (const wchar_t* profile = ::_wgetenv(L"USERPROFILE"); profile != nullptr && *profile != L'\0') {
        return profile;
    }
    return std::filesystem::current_path();
}

}  // namespace desktop_launcher
