#include "gui/updates/update_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace updates {

UpdateLock UpdateLock::try_take(const std::string& data_root) {
    const std::string path = data_root + "/" + kUpdateLockFile;
    // Group-writable like the rest of an installed data root, so every administrator can take it.
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0664));
    if (!fd) return UpdateLock(Outcome::Unavailable, {});
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return UpdateLock(errno == EWOULDBLOCK ? Outcome::Busy : Outcome::Unavailable, {});
    return UpdateLock(Outcome::Taken, std::move(fd));
}

}  // namespace updates
