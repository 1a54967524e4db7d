// The mount choice of "My Computer" and of a "Folder" walk lives in platform, where the scan
// server's real-time protection picks the same file systems; the walk keeps its own names.
#pragma once
#include "platform/mount_selection.h"

namespace scanning {

using platform::classify_mounts;
using platform::folder_walk_enters;
using platform::FolderMounts;
using platform::fs_type_at;
using platform::kMountInfoPath;
using platform::kSysBlockPath;
using platform::MountChoice;
using platform::MountDecision;
using platform::MountEntry;
using platform::my_computer_roots;
using platform::never_walked_fs_type;
using platform::parse_mountinfo;
using platform::read_mount_table;

}  // namespace scanning
