/*
 * rename_no_replace tries the atomic flag first and uses link_then_unlink only when the flag is
 * unsupported; link_then_unlink undoes its link if removing the old name fails.
 */
#include "platform/rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

NoReplaceRename rename_no_replace(int from_folder, const char* from_name, int to_folder, const char* to_name) noexcept {
    if (::renameat2(from_folder, from_name, to_folder, to_name, RENAME_NOREPLACE) == 0) return {};
    // Other errors, EEXIST included, are final; only a missing flag falls back.
    if (errno != EINVAL && errno != ENOSYS) return {NoReplaceRename::Failure::kRename, errno};
    return link_then_unlink(from_folder, from_name, to_folder, to_name);
}

NoReplaceRename link_then_unlink(int from_folder, const char* from_name, int to_folder, const char* to_name) noexcept {
    if (::linkat(from_folder, from_name, to_folder, to_name, 0) != 0) return {NoReplaceRename::Failure::kLink, errno};
    if (::unlinkat(from_folder, from_name, 0) != 0) {
        // Saved first, because the cleanup unlinkat below may overwrite errno.
        const int error = errno;
        ::unlinkat(to_folder, to_name, 0);
        return {NoReplaceRename::Failure::kUnlink, error};
    }
    return {};
}

}  // namespace platform
