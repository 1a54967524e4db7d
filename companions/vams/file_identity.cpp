#include "companions/vams/file_identity.h"

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vams {
namespace {

// The raw call changes only the calling thread.
int set_thread_groups(const std::vector<gid_t>& groups) {
    return static_cast<int>(::syscall(SYS_setgroups, groups.size(), groups.data()));
}

std::vector<gid_t> thread_groups() {
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0 && ::getgroups(n, groups.data()) != n) groups.clear();
    return groups;
}

// setfsuid reports the previous value; the call succeeded when a second call reports the new one.
bool set_fs_uid(uid_t uid) {
    ::setfsuid(uid);
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == uid;
}
bool set_fs_gid(gid_t gid) {
    ::setfsgid(gid);
    return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == gid;
}

}  // namespace

ScopedFileIdentity::ScopedFileIdentity(const Identity& identity)
    : own_uid_(::geteuid()), own_gid_(::getegid()), own_groups_(thread_groups()) {
    if (identity.uid == own_uid_) {  // nothing to switch: scanning as ourselves
        ok_ = true;
        return;
    }
    switched_ = true;
    // Groups and gid first: once the fsuid is dropped, the thread may lack the right to change them.
    ok_ = set_thread_groups(identity.groups) == 0 && set_fs_gid(identity.gid) && set_fs_uid(identity.uid);
    if (!ok_) restore();
}

ScopedFileIdentity::~ScopedFileIdentity() {
    if (switched_) restore();
}

void ScopedFileIdentity::restore() {
    set_fs_uid(own_uid_);
    set_fs_gid(own_gid_);
    set_thread_groups(own_groups_);
    switched_ = false;
}

}  // namespace vams
