// Moving one directory entry between two folders without ever replacing what stands at the
// target and without following a symbolic link: a rename where the file system allows it, a
// synced copy otherwise. Entries are addressed as (folder fd, name) so that the file checked is
// the file moved.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace quarantine {

struct FileOwner {
    uid_t uid = 0;
    gid_t gid = 0;
};

// Opens a folder for *at() calls and fsync (falls back to O_PATH when it may not be read).
platform::UniqueFd open_folder(const std::string& path, bool follow_final_link = true);
// Opens the folder at the full path `path`, refusing (ELOOP) when any part of it is a symbolic
// link: each folder is opened relative to the one before with O_NOFOLLOW.
platform::UniqueFd open_folder_without_links(const std::string& path);
// Durably records renames and links in `folder`; errors are ignored where fsync cannot apply.
void sync_folder(const platform::UniqueFd& folder);

// lstat of (folder, name); false when nothing stands there, throws on any other error.
bool stat_entry(const platform::UniqueFd& folder, const std::string& name, struct stat& st);
bool same_file(const struct stat& a, const struct stat& b);

// Sets the permission bits of (folder, name) when it still is the regular file `expected`
// describes; false (errno set) otherwise. The entry is pinned with O_PATH|O_NOFOLLOW first, so a
// link swapped into a folder others may write never turns the chmod towards another file.
bool chmod_entry(const platform::UniqueFd& folder, const std::string& name, const struct stat& expected, mode_t mode);

// Gives (folder, name) the owner `owner` when it still is the regular file `expected` describes;
// false (errno set) otherwise. Pinned like chmod_entry.
bool chown_entry(const platform::UniqueFd& folder, const std::string& name, const struct stat& expected,
                 const FileOwner& owner);
// Adds the sticky bit to a folder of ours that others may write, so that nobody renames or
// removes another's entries in it. Folders of others are left as they are.
void make_sticky_if_shared(const platform::UniqueFd& folder);

// Moves by a rename that never replaces. Returns false when the move needs a copy instead:
// another file system, or a file system that offers neither RENAME_NOREPLACE nor hard links.
// Throws (with EEXIST when the target is taken) on other failures.
bool move_by_rename(const platform::UniqueFd& from, const std::string& from_name, const platform::UniqueFd& to,
                    const std::string& to_name);

// Copies the regular file (from, name), which must still be the file `expected` describes, to
// (to, to_name) with permission bits `mode`, owned by `owner` (else by the caller) and with its
// times; the copy
// becomes visible only once complete and synced (an unnamed temporary file linked into place
// where the file system allows it). Never replaces; throws EEXIST when the target is taken and
// removes its partial work on any failure.
void copy_no_replace(const platform::UniqueFd& from, const std::string& from_name, const struct stat& expected,
                     const platform::UniqueFd& to, const std::string& to_name, mode_t mode,
                     const std::optional<FileOwner>& owner);

}  // namespace quarantine
