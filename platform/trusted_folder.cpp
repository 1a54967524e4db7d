/*
 * Walks an absolute path from "/" one part at a time with openat, so each step is taken relative
 * to the folder already opened. A part that will not open as a folder without following a link
 * goes to trusted_link_target. Only links owned by root or the effective user are read, and the
 * parts of their targets go ahead of the parts still waiting. owned_by_root_or_caller is the
 * ownership rule the trusted file checks share.
 */
#include "platform/trusted_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace platform {
namespace {

// The number of links resolved in one walk; the 41st fails with ELOOP.
constexpr int kMostLinks = 40;

// The parts of `path` in order, empty ones and "." left out.
void push_parts(const std::string& path, std::deque<std::string>& parts) {
    // Example: "/a/./b//c" yields a, b, c, and ".." is kept and opened like any other part. The
    // new parts go before those already queued, so a link's target is walked before the rest of
    // the path.
    std::deque<std::string> added;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") added.push_back(std::move(part));
        start = end + 1;
    }
    parts.insert(parts.begin(), added.begin(), added.end());
}

UniqueFd open_part(int folder, const std::string& part) {
    constexpr int kFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd next(::openat(folder, part.c_str(), O_RDONLY | kFlags));
    // A folder that may be searched but not listed fails with EACCES. It is opened O_PATH instead,
    // which is enough to serve as the base of the next openat.
    if (!next && errno == EACCES) next = UniqueFd(::openat(folder, part.c_str(), O_PATH | kFlags));
    return next;
}

// The target of the link (folder, part) when root or the caller owns it; empty with errno set
// otherwise.
std::string trusted_link_target(int folder, const std::string& part) {
    struct stat st {};
    if (::fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    // A part that failed for some other reason than being a link keeps failing, now with ENOTDIR.
    if (!S_ISLNK(st.st_mode)) {
        errno = ENOTDIR;
        return {};
    }
    if (!owned_by_root_or_caller(st)) {
        errno = ELOOP;
        return {};
    }
    std::string target(4096, '\0');
    const ssize_t length = ::readlinkat(folder, part.c_str(), target.data(), target.size());
    // A zero length fails with ENAMETOOLONG, and so does one that fills the 4096-byte buffer,
    // since that target may have been cut short.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        if (length >= 0) errno = ENAMETOOLONG;
        return {};
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

}  // namespace

bool owned_by_root_or_caller(const struct stat& entry) {
    return entry.st_uid == 0 || entry.st_uid == ::geteuid();
}

UniqueFd open_folder_through_trusted_links(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        errno = EINVAL;
        return UniqueFd();
    }
    // If "/" cannot be opened, the loop never runs and the invalid descriptor is returned.
    UniqueFd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::deque<std::string> parts;
    push_parts(path, parts);
    int links = 0;
    while (folder && !parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        UniqueFd next = open_part(folder.get(), part);
        // ELOOP or ENOTDIR may mean a link stands in place of the part; trusted_link_target tells
        // which.
        if (!next && (errno == ELOOP || errno == ENOTDIR)) {
            const std::string target = trusted_link_target(folder.get(), part);
            if (target.empty()) return UniqueFd();
            if (++links > kMostLinks) {
                errno = ELOOP;
                return UniqueFd();
            }
            push_parts(target, parts);
            // An absolute target restarts at "/". A relative one resolves from a duplicate of the
            // folder holding the link, because folder is replaced by next below.
            if (target[0] == '/')
                next = UniqueFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            else
                next = UniqueFd(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
        }
        if (!next) return UniqueFd();
        folder = std::move(next);
    }
    return folder;
}

}  // namespace platform
