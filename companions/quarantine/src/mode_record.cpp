#include "companions/quarantine/src/mode_record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>

#include "companions/quarantine/index/system_errors.h"
#include "companions/quarantine/src/file_moves.h"
#include "platform/write_all.h"

namespace quarantine {

ModeRecords::ModeRecords(const platform::UniqueFd& quarantine, bool create) {
    if (create) {
        struct stat parent {};
        if (::fstat(quarantine.get(), &parent) != 0) throw sys_error("cannot examine the quarantine folder");
        if (::mkdirat(quarantine.get(), kModesFolderName, 0700) == 0) {
            ::fchmodat(quarantine.get(), kModesFolderName, parent.st_mode & 07777, 0);
        } else if (errno != EEXIST) {
            throw sys_error(std::string("cannot create ") + kModesFolderName);
        }
    }
    folder_ = platform::UniqueFd(
        ::openat(quarantine.get(), kModesFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_ && !(errno == ENOENT && !create)) throw sys_error(std::string("cannot open ") + kModesFolderName);
}

void ModeRecords::save(const std::string& name, mode_t mode) const {
    char text[16];
    char* end = std::to_chars(text, text + sizeof text - 1, static_cast<unsigned>(mode & 07777), 8).ptr;
    *end++ = '\n';
    ::unlinkat(folder_.get(), name.c_str(), 0);  // a record left by a crash, possibly another user's
    platform::UniqueFd fd(
        ::openat(folder_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660));
    if (!fd) throw sys_error("cannot record the mode of " + name);
    // Readable by the other administrators who may restore it; the folder shuts out the rest.
    if (::fchmod(fd.get(), 0660) != 0 ||
        !platform::write_all(fd.get(), std::string_view(text, static_cast<std::size_t>(end - text))) ||
        ::fsync(fd.get()) != 0) {
        const int error = errno;
        fd.reset();
        ::unlinkat(folder_.get(), name.c_str(), 0);
        throw sys_error("cannot record the mode of " + name, error);
    }
    sync_folder(folder_);
}

std::optional<mode_t> ModeRecords::load(const std::string& name) const {
    if (!folder_) return std::nullopt;
    const platform::UniqueFd fd(::openat(folder_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::nullopt;
    char text[16];
    const ssize_t n = ::read(fd.get(), text, sizeof text);
    if (n < 2 || text[n - 1] != '\n') return std::nullopt;
    unsigned mode = 0;
    const auto parsed = std::from_chars(text, text + n - 1, mode, 8);
    if (parsed.ec != std::errc() || parsed.ptr != text + n - 1 || mode > 07777) return std::nullopt;
    return static_cast<mode_t>(mode);
}

void ModeRecords::remove(const std::string& name) const {
    if (folder_) ::unlinkat(folder_.get(), name.c_str(), 0);
}

}  // namespace quarantine
