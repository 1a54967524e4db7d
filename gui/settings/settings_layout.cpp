/*
 * Finds where the settings live: whether the data root's file belongs to the calling account, and
 * the path of the user's own file under the XDG configuration folder or the home folder.
 */
#include "gui/settings/settings_layout.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/protection_settings.h"

namespace settings {
namespace {

std::string home_folder() {
    // HOME counts only as an absolute path; otherwise the password entry of the effective user,
    // and empty when neither gives one.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* account = ::getpwuid(::geteuid());
        account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] == '/')
        return account->pw_dir;
    return {};
}

}  // namespace

bool settings_file_is_own(const std::string& settings_file) {
    struct stat entry {};
    if (::stat(settings_file.c_str(), &entry) == 0) return entry.st_uid == ::geteuid();
    const auto slash = settings_file.find_last_of('/');
    // The folder is what precedes the last slash: "vam.ini" alone gives ".", "/vam.ini" gives "/",
    // "/a/b/vam.ini" gives "/a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : settings_file.substr(0, slash);
    return ::stat(folder.c_str(), &entry) == 0 && entry.st_uid == ::geteuid();
}

std::string user_settings_file() {
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const std::string home = home_folder();
        // No home means no user file; the empty path is how callers learn there is none.
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return base + "/varnolex/" + platform::kSettingsFileName;
}

}  // namespace settings
