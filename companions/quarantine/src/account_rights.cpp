/*
 * Judges whether an account may write a folder the way permission bits are checked: root always
 * may, an owner by the owner bit, a member of the folder's group by the group bit, and anyone else
 * by the others bit. Group membership comes from the account's password entry and its group list.
 */
#include "companions/quarantine/src/account_rights.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace quarantine {
namespace {

bool in_group(uid_t account, gid_t group) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(account, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;  // an account without an entry has no groups to go by
    // A first try holds 64 groups. When that is too few, getgrouplist fails and sets `count` to
    // the size needed for the second try.
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    for (const gid_t g : groups)
        if (g == group) return true;
    return false;
}

}  // namespace

bool account_may_write(const struct stat& folder, uid_t account) {
    if (account == 0) return true;
    // An owner is judged by the owner bit alone, even where the group or others bits would allow
    // writing.
    if (folder.st_uid == account) return (folder.st_mode & S_IWUSR) != 0;
    if (in_group(account, folder.st_gid)) return (folder.st_mode & S_IWGRP) != 0;
    return (folder.st_mode & S_IWOTH) != 0;
}

}  // namespace quarantine
