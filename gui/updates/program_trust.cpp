#include "gui/updates/program_trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace updates {

namespace {

// A group no other account is in, neither as a member nor as its primary group: the private
// group Debian makes for each account, whose write bit a umask of 002 sets on everything.
bool group_of_caller_alone(gid_t gid, uid_t caller) {
    const struct passwd* me = ::getpwuid(caller);
    const struct group* group = ::getgrgid(gid);
    if (me == nullptr || group == nullptr) return false;
    const std::string my_name = me->pw_name;
    for (char** member = group->gr_mem; *member != nullptr; ++member)
        if (my_name != *member) return false;
    bool alone = true;
    ::setpwent();
    while (const struct passwd* account = ::getpwent())
        if (account->pw_gid == gid && account->pw_uid != caller) alone = false;
    ::endpwent();
    return alone;
}

// Why the entry at `path` is open to another account, or empty.
std::string open_to_others(const std::string& path, const struct stat& st) {
    const uid_t caller = ::geteuid();
    if (st.st_uid != caller && st.st_uid != 0)
        return "\"" + path + "\" belongs to account " + std::to_string(st.st_uid);
    const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (sticky_folder) return {};
    if ((st.st_mode & S_IWOTH) != 0) return "\"" + path + "\" may be written by every account";
    if ((st.st_mode & S_IWGRP) != 0 && !group_of_caller_alone(st.st_gid, caller))
        return "\"" + path + "\" may be written by its group";
    return {};
}

}  // namespace

ProgramTrust program_trust(const std::string& program) {
    ProgramTrust trust;
    char resolved[PATH_MAX];
    if (::realpath(program.c_str(), resolved) == nullptr) {
        trust.refusal = "\"" + program + "\": " + std::strerror(errno);
        return trust;
    }
    trust.path = resolved;
    struct stat st {};
    if (::lstat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) {
        trust.refusal = "\"" + trust.path + "\" is not a regular file";
        return trust;
    }
    std::string path = trust.path;
    for (;;) {
        if (::lstat(path.c_str(), &st) != 0) {
            trust.refusal = "\"" + path + "\": " + std::strerror(errno);
            return trust;
        }
        trust.refusal = open_to_others(path, st);
        if (!trust.refusal.empty() || path == "/") return trust;
        const auto slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

}  // namespace updates
