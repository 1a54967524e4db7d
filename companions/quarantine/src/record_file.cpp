/*
 * Opens, lists, writes and reads the quarantine's small record files through folder descriptors,
 * so each step works relative to a folder already open rather than a path looked up again.
 * open_record_folder yields the folder, folder_names lists it, write_record_file creates a record
 * once, and read_record_file reads one back under a size limit. Writes are synced, file then
 * folder, before returning. Failures throw sys_error, except that reads answer nullopt.
 */
#include "companions/quarantine/src/record_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "companions/quarantine/index/system_errors.h"
#include "companions/quarantine/src/file_moves.h"
#include "platform/write_all.h"

namespace quarantine {

platform::UniqueFd open_record_folder(const platform::UniqueFd& parent, const char* name, bool create) {
    if (create) {
        // The parent's status is taken first so the new folder can copy its bits. mkdirat's 0700
        // may be narrowed by the umask, and fchmodat then sets the exact bits, sticky and
        // set-group-id included.
        struct stat st {};
        if (::fstat(parent.get(), &st) != 0) throw sys_error("cannot examine the quarantine folder");
        // EEXIST is accepted, so a folder that already exists is opened as it stands and its bits
        // are left unchanged.
        if (::mkdirat(parent.get(), name, 0700) == 0) {
            ::fchmodat(parent.get(), name, st.st_mode & 07777, 0);
        } else if (errno != EEXIST) {
            throw sys_error(std::string("cannot create ") + name);
        }
    }
    // O_NOFOLLOW makes a symbolic link at `name` fail the open instead of leading elsewhere.
    platform::UniqueFd folder(::openat(parent.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Only a missing folder when not creating comes back as a null descriptor; every other failure
    // throws.
    if (!folder && !(errno == ENOENT && !create)) throw sys_error(std::string("cannot open ") + name);
    if (folder) make_sticky_if_shared(folder);
    return folder;
}

std::vector<std::string> folder_names(const platform::UniqueFd& folder) {
    // Reopening "." gives the listing a descriptor of its own, so closedir closes that one and
    // `folder` stays open.
    const int fd = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw sys_error("cannot read a folder of the quarantine");
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
    if (!listing) {
        ::close(fd);
        throw sys_error("cannot read a folder of the quarantine");
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

void write_record_file(const platform::UniqueFd& folder, const std::string& name, std::string_view text, mode_t mode) {
    platform::UniqueFd fd(
        ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) throw sys_error("cannot write the record of " + name);
    if (::fchmod(fd.get(), mode) != 0 || !platform::write_all(fd.get(), text) || ::fsync(fd.get()) != 0) {
        // errno is saved because the close and the unlinkat below may overwrite it.
        const int error = errno;
        fd.reset();
        ::unlinkat(folder.get(), name.c_str(), 0);
        throw sys_error("cannot write the record of " + name, error);
    }
    // Syncing the folder makes the new entry itself survive a crash, not only the file's content.
    sync_folder(folder);
}

std::optional<std::string> read_record_file(const platform::UniqueFd& folder, const std::string& name,
                                            std::size_t limit, struct stat* st) {
    if (!folder) return std::nullopt;
    // O_NONBLOCK keeps a fifo from blocking the open while it waits for a writer; the S_ISREG
    // check then refuses it.
    const platform::UniqueFd fd(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat own {};
    if (!fd || ::fstat(fd.get(), &own) != 0 || !S_ISREG(own.st_mode)) return std::nullopt;
    if (st != nullptr) *st = own;
    // One byte beyond `limit` shows whether the file is longer. With limit 100, reading 101 bytes
    // fails at the size check, while exactly 100 bytes is accepted.
    std::string text(limit + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + size, text.size() - size);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    if (size > limit) return std::nullopt;
    text.resize(size);
    return text;
}

}  // namespace quarantine
