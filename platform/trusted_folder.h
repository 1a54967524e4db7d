// Opening the folder of a path that another account may have laid links into.
//
// A process acting on a user's path (deleting, renaming or quarantining a file a scan named)
// must not be sent elsewhere by a symbolic link someone else planted on the way, as the kernel's
// protected_symlinks does for world-writable sticky folders only. Links the caller or root own
// are followed (a home folder that is a link, /var/run); a link owned by any other account
// stops the walk.
#pragma once
#include <sys/stat.h>

#include <string>

#include "platform/unique_fd.h"

namespace platform {

// Root and the effective user: the accounts whose files, folders and links a process may go by
// without handing its choices to someone else.
bool owned_by_root_or_caller(const struct stat& entry);

// Opens the folder at the absolute path `path`, each part relative to the one before without
// following links, except links owned by root or by the effective user, which are resolved in
// turn (at most 40). A folder that may be passed but not read is opened O_PATH. Returns an
// invalid descriptor with errno set: ELOOP for a link of another account's (or too many
// links), EINVAL for a relative path, and the open's own errors otherwise.
UniqueFd open_folder_through_trusted_links(const std::string& path);

}  // namespace platform
