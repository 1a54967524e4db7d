/*
 * Moves and changes directory entries addressed as (folder descriptor, name), re-checking device
 * and inode before acting. move_by_rename tries a no-replace rename and reports when a copy is
 * needed instead. copy_no_replace then opens the source, confirms it is still the expected regular
 * file, writes its data into a fresh file, and gives that file the target name only once it is
 * complete. chmod_entry and chown_entry pin an entry with an O_PATH descriptor and act through its
 * /proc/self/fd path. The folder helpers open folders with an O_PATH fallback and sync them where
 * fsync applies.
 */
#include "companions/quarantine/src/file_moves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "companions/quarantine/index/system_errors.h"
#include "platform/rename_no_replace.h"
#include "platform/write_all.h"

namespace quarantine {
namespace {

// Bytes per read in copy_data: one mebibyte.
constexpr std::size_t kCopyBuffer = 1 << 20;

// Creates the copy's file: unnamed when the file system supports O_TMPFILE (`named` false),
// else directly under its final name, which O_EXCL keeps from replacing anything.
platform::UniqueFd create_target(const platform::UniqueFd& to, const std::string& to_name, bool& named) {
    named = false;
    // Any failure here, not only a file system without O_TMPFILE, falls back to the named file.
    platform::UniqueFd fd(::openat(to.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd) return fd;
    named = true;
    fd = platform::UniqueFd(
        ::openat(to.get(), to_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) throw sys_error("cannot create " + to_name);
    return fd;
}

// Reads from the current position of `in` to its end, retrying reads cut short by a signal; `name`
// only labels errors.
void copy_data(int in, int out, const std::string& name) {
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw sys_error("cannot read " + name);
        if (n == 0) return;
        if (!platform::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            throw sys_error("cannot write the copy of " + name);
    }
}

void link_into_place(const platform::UniqueFd& fd, const platform::UniqueFd& to, const std::string& to_name) {
    // linkat through the /proc link gives the unnamed O_TMPFILE file its name. linkat never
    // replaces, so a taken name fails with EEXIST.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), to.get(), to_name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        throw sys_error("cannot place " + to_name);
}

}  // namespace

platform::UniqueFd open_folder(const std::string& path, bool follow_final_link) {
    const int nofollow = follow_final_link ? 0 : O_NOFOLLOW;
    // Without follow_final_link, O_NOFOLLOW makes a final symbolic link fail instead of being
    // opened. Links in earlier components are still followed.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow));
    if (!fd && errno == EACCES)
        fd = platform::UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | nofollow));
    if (!fd) throw sys_error("cannot open folder " + path);
    return fd;
}

platform::UniqueFd open_folder_without_links(const std::string& path) {
    // Only absolute paths are accepted, and the walk starts at the root folder.
    if (path.empty() || path[0] != '/') throw sys_error("cannot open folder " + path, EINVAL);
    platform::UniqueFd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = 1;
    while (folder && start < path.size()) {
        // Each part runs to the next slash or the end. "/a//b/" yields "a", "" and "b", and the
        // empty part is skipped.
        const auto end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        const int flags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        platform::UniqueFd next(::openat(folder.get(), part.c_str(), O_RDONLY | flags));
        if (!next && errno == EACCES) next = platform::UniqueFd(::openat(folder.get(), part.c_str(), O_PATH | flags));
        if (!next && errno == ENOTDIR) {
            // O_NOFOLLOW with O_DIRECTORY reports a link as "not a folder"; tell the two apart.
            struct stat st {};
            if (::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                errno = ELOOP;
        }
        // A failed open leaves `folder` empty, which ends the loop with errno from the failing
        // step.
        folder = std::move(next);
    }
    if (!folder) throw sys_error("cannot open folder " + path);
    return folder;
}

// EINVAL is tolerated too, since fsync reports it for descriptors that do not support syncing.
void sync_folder(const platform::UniqueFd& folder) {
    // An O_PATH descriptor cannot be synced (EBADF); that folder's entry change is the kernel's.
    if (::fsync(folder.get()) != 0 && errno != EBADF && errno != EINVAL) throw sys_error("cannot sync a folder");
}

bool stat_entry(const platform::UniqueFd& folder, const std::string& name, struct stat& st) {
    // With AT_SYMLINK_NOFOLLOW a link is described itself, not its target.
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT) return false;
    throw sys_error("cannot examine " + name);
}

// Device and inode alone decide; mode, size and times may differ.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// The /proc path of the regular file (folder, name) pinned by `pinned`, when it still is the
// file `expected` describes; fchmod() and fchown() refuse O_PATH descriptors, and the
// descriptor's /proc link reaches the same inode.
std::string pinned_path(const platform::UniqueFd& pinned, const struct stat& expected) {
    struct stat st {};
    // A failed pin or fstat leaves errno from that call.
    if (!pinned || ::fstat(pinned.get(), &st) != 0) return {};
    if (!S_ISREG(st.st_mode) || !same_file(st, expected)) {
        // ESTALE marks an entry that was replaced, or is not a regular file, since `expected` was
        // taken.
        errno = ESTALE;
        return {};
    }
    return "/proc/self/fd/" + std::to_string(pinned.get());
}

platform::UniqueFd pin(const platform::UniqueFd& folder, const std::string& name) {
    // O_PATH needs no read permission on the file. O_NOFOLLOW pins a link itself, which
    // pinned_path then rejects as not regular.
    return platform::UniqueFd(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

bool chmod_entry(const platform::UniqueFd& folder, const std::string& name, const struct stat& expected, mode_t mode) {
    const auto pinned = pin(folder, name);
    const std::string self = pinned_path(pinned, expected);
    // False with errno from pinning or from chmod. The pinned descriptor holds the inode, so a
    // later rename of the entry cannot redirect the change.
    return !self.empty() && ::chmod(self.c_str(), mode) == 0;
}

bool chown_entry(const platform::UniqueFd& folder, const std::string& name, const struct stat& expected,
                 const FileOwner& owner) {
    const auto pinned = pin(folder, name);
    const std::string self = pinned_path(pinned, expected);
    return !self.empty() && ::chown(self.c_str(), owner.uid, owner.gid) == 0;
}

void make_sticky_if_shared(const platform::UniqueFd& folder) {
    struct stat st {};
    // Only a folder owned by the effective user, not yet sticky, and writable by group or others
    // is changed. Every other case returns without error, including a failed fstat.
    if (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & S_ISVTX) ||
        !(st.st_mode & (S_IWGRP | S_IWOTH)))
        return;
    const std::string self = "/proc/self/fd/" + std::to_string(folder.get());
    // This goes through /proc because the folder descriptor may be an O_PATH one. The existing
    // bits are kept and the sticky bit added.
    if (::chmod(self.c_str(), (st.st_mode & 07777) | S_ISVTX) != 0) throw sys_error("cannot protect a folder");
}

bool move_by_rename(const platform::UniqueFd& from, const std::string& from_name, const platform::UniqueFd& to,
                    const std::string& to_name) {
    using Failure = platform::NoReplaceRename::Failure;
    const auto renamed = platform::rename_no_replace(from.get(), from_name.c_str(), to.get(), to_name.c_str());
    // A copy is needed for a rename across file systems (EXDEV), or for a link step failing with
    // anything other than a taken name, denied access or a vanished source. Other failures throw
    // with the reported error.
    const bool needs_copy = (renamed.failure == Failure::kRename && renamed.error == EXDEV) ||
                            (renamed.failure == Failure::kLink && renamed.error != EEXIST && renamed.error != EACCES &&
                             renamed.error != ENOENT);
    if (renamed) return true;
    if (needs_copy) return false;
    throw sys_error("cannot move " + from_name, renamed.error);
}

void copy_no_replace(const platform::UniqueFd& from, const std::string& from_name, const struct stat& expected,
                     const platform::UniqueFd& to, const std::string& to_name, mode_t mode,
                     const std::optional<FileOwner>& owner) {
    const platform::UniqueFd in(
        ::openat(from.get(), from_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in) throw sys_error("cannot read " + from_name);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) throw sys_error("cannot read " + from_name);
    // ESTALE when the entry is no longer the file the caller examined, so a swap between the
    // caller's lstat and this open is caught.
    if (!S_ISREG(st.st_mode) || !same_file(st, expected)) throw sys_error("cannot copy " + from_name, ESTALE);

    bool named = false;
    platform::UniqueFd out = create_target(to, to_name, named);
    try {
        copy_data(in.get(), out.get(), from_name);
        // The mode after the owner, since chown clears set-id bits.
        if (owner && ::fchown(out.get(), owner->uid, owner->gid) != 0)
            throw sys_error("cannot set the owner of " + to_name);
        // The source's access and modification times go to the copy.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        // The data is synced before the copy gets its name, so the name appears only over data
        // already on disk.
        if (::fchmod(out.get(), mode) != 0 || ::futimens(out.get(), times) != 0 || ::fsync(out.get()) != 0)
            throw sys_error("cannot write the copy of " + from_name);
        if (!named) link_into_place(out, to, to_name);
        // Makes the new entry itself durable.
        sync_folder(to);
    } catch (...) {
        // Only a named file is removed. An unnamed O_TMPFILE file vanishes when `out` closes.
        if (named) ::unlinkat(to.get(), to_name.c_str(), 0);
        throw;
    }
}

}  // namespace quarantine
