#include "gui/updates/program_trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/trusted_folder.h"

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
    if (!platform::owned_by_root_or_caller(st))
        return "\"" + path + "\" belongs to account " + std::to_string(st.st_uid);
    const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if (sticky_folder) return {};
    if ((st.st_mode & S_IWOTH) != 0) return "\"" + path + "\" may be written by every account";
    if ((st.st_mode & S_IWGRP) != 0 && !group_of_caller_alone(st.st_gid, ::geteuid()))
        return "\"" + path + "\" may be written by its group";
    return {};
}

// Why an entry on the way from `path` up to "/" is open to another account, or empty. A link
// met on the way is judged by its owner alone: its own mode bits mean nothing, and only its
// folder, next on the way, decides who may replace it.
std::string chain_open_to_others(std::string path) {
    for (;;) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return "\"" + path + "\": " + std::strerror(errno);
        if (S_ISLNK(st.st_mode)) st.st_mode &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
        if (auto why = open_to_others(path, st); !why.empty()) return why;
        if (path == "/") return {};
        const auto slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

}  // namespace

ProgramTrust program_trust(const std::string& program) {
    ProgramTrust trust;
    trust.path = program;
    if (!program.starts_with('/')) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            trust.refusal = "\"" + program + "\": cannot tell the current folder: " + std::strerror(errno);
            return trust;
        }
        trust.path = std::string(cwd) + "/" + program;
    }
    char resolved[PATH_MAX];
    if (::realpath(trust.path.c_str(), resolved) == nullptr) {
        trust.refusal = "\"" + program + "\": " + std::strerror(errno);
        return trust;
    }
    struct stat st {};
    if (::lstat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) {
        trust.refusal = "\"" + std::string(resolved) + "\" is not a regular file";
        return trust;
    }
    // The way as written, whose links another account must not be able to replace, and the
    // file it leads to with the folders it really lies in.
    trust.refusal = chain_open_to_others(trust.path);
    if (trust.refusal.empty()) trust.refusal = chain_open_to_others(resolved);
    return trust;
}

}  // namespace updates
