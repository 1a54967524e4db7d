// Files a privileged process obeys (vam.ini and the exclusion list, read by the root scan server
// and the scheduled scan): only while no account but root, or the process's own, can change
// them. The checks are made on the descriptors that are then read or written, never on a name
// looked up again, so a file swapped in after the check is never the one used.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

struct TrustedRead {
    enum class Outcome {
        Read,
        Missing,    // no such file: reads as empty
        Refused,    // another account may change the file or its folder: not to be obeyed
        Unreadable  // there, but not a regular file of at most max_bytes we may read
    };
    Outcome outcome = Outcome::Missing;
    std::string text;
    std::string reason;  // of Refused and Unreadable, naming the file
    // Of Unreadable alone: the system's reason, "Not a regular file" or "File too large".
    std::string failure;
};

// The number of the group named name, or name itself when it is a number; gid_t(-1) when there
// is no such group.
gid_t group_id(const std::string& name);

// A folder may hold trusted files when it is owned by root or the process's own account and no
// other account may remove or rename what root put in it: not writable by others, and writable
// by its group only with the sticky bit or when it is the group of the product's administrators
// (the data root), whose members may not create a file root obeys (see trusted_file_status).
// Opened with O_DIRECTORY; an invalid descriptor with the reason when refused.
UniqueFd open_trusted_folder(const std::string& folder, std::string* reason, gid_t administrators = gid_t(-1));

// A file is trusted when it is a regular file (anything else is Unreadable) with one link, owned by root or the
// process's own account, and writable by nobody else (no group or other write bit). Empty when trusted, else why not.
std::string untrusted_file_reason(const struct stat& file);

// Reads folder/name through open_trusted_folder and the checks above; never follows a link in
// the file's place.
TrustedRead read_trusted_file(const std::string& folder, const std::string& name, std::size_t max_bytes,
                              gid_t administrators = gid_t(-1));

// The same in a folder open_trusted_folder opened; path names the file in reasons.
TrustedRead read_trusted_file_at(int folder, const std::string& name, std::size_t max_bytes, const std::string& path);

}  // namespace platform
