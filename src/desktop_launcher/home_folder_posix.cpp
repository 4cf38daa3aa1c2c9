/*
 * Finds the home folder from HOME, then the real user's password entry, then the current folder.
 * An empty HOME counts as unset.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "desktop_launcher/storage_folder.h"

namespace desktop_launcher {

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return std::filesystem::current_path();
}

}  // namespace desktop_launcher
