/*
 * Reads a file a privileged process will act on only after checking, on the open descriptors, that
 * no account but root or the effective user can change the file or its folder. read_trusted_file
 * opens and checks the folder, then read_trusted_file_at opens the file relative to that
 * descriptor without following a link. It checks the file's fstat with untrusted_file_reason and
 * reads it to the end under a byte bound. The TrustedRead returned tells a missing file (its
 * default outcome) from a refusal and from a read failure. group_id turns a group name or number
 * into the gid passed as administrators.
 */
#include "platform/trusted_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/trusted_folder.h"

namespace platform {
namespace {

// Wraps the path in double quotes for messages; quotes inside the path are left as they are.
std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// The reason names the file and repeats failure, which is also kept alone for callers that compare
// it.
TrustedRead unreadable(const std::string& path, std::string failure) {
    TrustedRead read;
    read.outcome = TrustedRead::Outcome::Unreadable;
    read.reason = "cannot read " + quoted(path) + ": " + failure;
    read.failure = std::move(failure);
    return read;
}

}  // namespace

gid_t group_id(const std::string& name) {
    gid_t number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // A name made only of digits is the number itself: "100" gives 100 with no lookup, while
    // "100x" or an empty name goes to the group database.
    if (error == std::errc() && end == name.data() + name.size() && !name.empty()) return number;
    std::vector<char> buffer(16 * 1024);
    struct group entry {};
    struct group* found = nullptr;
    int failure = 0;
    // getgrnam_r reports ERANGE when the buffer is too small, so it is doubled from 16 KiB; once
    // it reaches 16 MiB, ERANGE ends the loop as a failure.
    while ((failure = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < 16 * 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    // -1 stands for both a failed lookup and an unknown name.
    return failure == 0 && found != nullptr ? found->gr_gid : gid_t(-1);
}

UniqueFd open_trusted_folder(const std::string& folder, std::string* reason, gid_t administrators) {
    const auto refuse = [&](const std::string& why) {
        if (reason) *reason = "the folder " + quoted(folder) + " " + why;
        return UniqueFd();
    };
    // O_DIRECTORY makes a non-folder fail here, and the later checks use fstat on this descriptor,
    // so they describe the very folder returned.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return refuse(std::string("cannot be opened: ") + std::strerror(errno));
    struct stat entry {};
    if (::fstat(fd.get(), &entry) != 0) return refuse(std::string("cannot be examined: ") + std::strerror(errno));
    if (!owned_by_root_or_caller(entry)) return refuse("belongs to uid " + std::to_string(entry.st_uid));
    // The sticky bit keeps others from removing or renaming entries they do not own. A folder of
    // mode 1777 passes, while one of mode 0775 passes only when its group is administrators.
    const bool sticky = (entry.st_mode & S_ISVTX) != 0;
    if ((entry.st_mode & S_IWOTH) != 0 && !sticky) return refuse("may be written by every account");
    if ((entry.st_mode & S_IWGRP) != 0 && !sticky && entry.st_gid != administrators)
        return refuse("may be written by the group " + std::to_string(entry.st_gid));
    return fd;
}

std::string untrusted_file_reason(const struct stat& file) {
    if (!S_ISREG(file.st_mode)) return "is not a regular file";
    if (!owned_by_root_or_caller(file)) return "belongs to uid " + std::to_string(file.st_uid);
    if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by other accounts";
    // Another name of the same file could lie where others may change what it links to.
    if (file.st_nlink != 1) return "has more than one name";
    return {};
}

TrustedRead read_trusted_file(const std::string& folder, const std::string& name, std::size_t max_bytes,
                              gid_t administrators) {
    TrustedRead read;
    const std::string path = folder + "/" + name;
    std::string why;
    const UniqueFd folder_fd = open_trusted_folder(folder, &why, administrators);
    if (!folder_fd) {
        read.outcome = TrustedRead::Outcome::Refused;
        read.reason = quoted(path) + " is not obeyed: " + why;
        return read;
    }
    return read_trusted_file_at(folder_fd.get(), name, max_bytes, path);
}

TrustedRead read_trusted_file_at(int folder, const std::string& name, std::size_t max_bytes, const std::string& path) {
    TrustedRead read;
    // O_NONBLOCK keeps opening a FIFO from blocking before the type check, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // A missing file leaves read at its default outcome, Missing, with empty text.
    if (!fd && errno == ENOENT) return read;
    // O_NOFOLLOW refuses a link in the file's place (ELOOP): nothing another account points
    // somewhere is read.
    if (!fd && errno == ELOOP) {
        read.outcome = TrustedRead::Outcome::Refused;
        read.reason = quoted(path) + " is not obeyed: it is a symbolic link";
        return read;
    }
    if (!fd) return unreadable(path, std::strerror(errno));
    struct stat entry {};
    if (::fstat(fd.get(), &entry) != 0) return unreadable(path, std::strerror(errno));
    // Non-regular files are made Unreadable here, so untrusted_file_reason's own regular-file test
    // never decides the outcome on this path.
    if (!S_ISREG(entry.st_mode)) return unreadable(path, "Not a regular file");
    if (const std::string untrusted = untrusted_file_reason(entry); !untrusted.empty()) {
        read.outcome = TrustedRead::Outcome::Refused;
        read.reason = quoted(path) + " is not obeyed: it " + untrusted;
        return read;
    }
    // Example: with max_bytes 1000, a file whose st_size is 1001 fails before any read. A file
    // that grows past 1000 while it is read fails in the loop below instead.
    if (static_cast<std::uint64_t>(entry.st_size) > max_bytes) return unreadable(path, "File too large");
    // The size may change under us (a writer in place): read to the end, never past the bound.
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        // An interrupted read is retried rather than reported.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unreadable(path, std::strerror(errno));
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.size() > max_bytes) return unreadable(path, "File too large");
    }
    read.outcome = TrustedRead::Outcome::Read;
    read.text = std::move(text);
    return read;
}

}  // namespace platform
