/*
 * Finds the folder holding the running program through the /proc/self/exe link. It maps that
 * folder to a data folder: the installed program root gets the installed data root, and any other
 * root is its own data root. It also finds the home folder, from $HOME or else the password
 * database.
 */
#include "platform/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace platform {

std::string program_root() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) throw std::runtime_error("cannot find the running program's folder");
    std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.find_last_of('/');
    // A program directly in / gives slash 0, so the root stays "/" rather than becoming an empty
    // string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string data_root_for(const std::string& root) {
    return root == kInstalledProgramRoot ? kInstalledDataRoot : root;
}

std::string data_root() {
    return data_root_for(program_root());
}

std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

}  // namespace platform
