/*
 * Helpers for moving a file between two open folders and sealing the result. place renames when
 * both are on one device, the caller may keep the owner and the rename succeeds; otherwise it
 * copies without replacing, and turns EEXIST into a Refusal with the caller's message.
 * remove_entry deletes the source only when it is still the same file. finish_copy takes over a
 * renamed copy, sets kCopyBits and saves a record of the intent with a timestamp and the measured
 * content.
 */
#include "companions/quarantine/src/copy_placement.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "companions/quarantine/index/system_errors.h"
#include "companions/quarantine/src/refusal.h"

namespace quarantine {
namespace {

// A rename keeps the original's owner, so only root or the file's owner may take that path.
bool may_keep_owner(const struct stat& st) {
    const uid_t me = ::geteuid();
    return me == 0 || st.st_uid == me;
}

dev_t device_of(const platform::UniqueFd& folder) {
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) throw sys_error("cannot examine a folder");
    return st.st_dev;
}

platform::UniqueFd open_copy(const platform::UniqueFd& copies, const std::string& name, const struct stat& st) {
    platform::UniqueFd fd(::openat(copies.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    // A file swapped in under the name after `st` was taken is closed and reported as not found.
    if (fd && (::fstat(fd.get(), &opened) != 0 || !same_file(opened, st))) fd.reset();
    return fd;
}

std::int64_t now_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // For example, 5 s and 7 ns give 5000000007.
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

bool place(const platform::UniqueFd& from, const std::string& from_name, const platform::UniqueFd& to,
           const std::string& to_name, const struct stat& st, mode_t mode, const std::string& taken_message,
           const std::optional<FileOwner>& owner) {
    try {
        if (st.st_dev == device_of(to) && may_keep_owner(st) && move_by_rename(from, from_name, to, to_name)) {
            sync_folder(to);
            sync_folder(from);
            return true;
        }
        // The answer false tells the caller the data was copied and the source still stands.
        copy_no_replace(from, from_name, st, to, to_name, mode, owner);
        return false;
    } catch (const std::system_error& error) {
        // A name already taken at the target becomes a Refusal carrying the caller's message.
        if (error.code().value() == EEXIST) throw Refusal(taken_message);
        throw;
    }
}

void remove_entry(const platform::UniqueFd& folder, const std::string& name, const struct stat& expected,
                  const std::string& path) {
    struct stat now {};
    // The source is checked again right before unlinking, so a file replaced during the copy is
    // refused.
    if (!stat_entry(folder, name, now) || !same_file(now, expected))
        throw Refusal(path + " changed while it was copied");
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) throw sys_error("cannot remove " + path);
    sync_folder(folder);
}

void finish_copy(const platform::UniqueFd& copies, const std::string& name, const MoveIntent& intent) {
    struct stat copy {};
    if (!stat_entry(copies, name, copy) || !S_ISREG(copy.st_mode))
        throw sys_error("cannot find the copy " + name, ENOENT);
    // A copy with the intent's device and inode is the renamed original itself, still under its
    // old owner, so it is handed to the effective user and group.
    if (copy.st_dev == intent.device && copy.st_ino == intent.inode) {
        const FileOwner me{::geteuid(), ::getegid()};
        if (copy.st_uid != me.uid && !chown_entry(copies, name, copy, me))
            throw sys_error("cannot take over the copy " + name);
    }
    // Also a copy written with the original's bits less the others': an original its owner may
    // not read would leave a copy nobody but root can measure or restore.
    if (!chmod_entry(copies, name, copy, kCopyBits))
        throw sys_error("cannot make the copy " + name + " its owner's alone");
    const platform::UniqueFd fd = open_copy(copies, name, copy);
    if (!fd) throw sys_error("cannot read the copy " + name);
    // The record keeps the original's mode, owner and path from the intent, not those of the copy.
    const CopyRecord record{intent.mode, intent.uid, intent.gid, intent.path, now_ns(), measure_content(fd.get())};
    CopyRecords(copies, true).save(name, record);
}

std::optional<CopyContent> content_of(const platform::UniqueFd& copies, const std::string& name,
                                      const struct stat& st) {
    const platform::UniqueFd fd = open_copy(copies, name, st);
    if (!fd) return std::nullopt;
    return measure_content(fd.get());
}

}  // namespace quarantine
