// "My Computer" on Linux (the walks of the windowed program and the file systems real-time
// protection watches): the mount points of local, non-removable disk file systems, found in
// the mount table (/proc/self/mountinfo) and the kernel's block device list (/sys/block), both
// paths injectable for tests. And which file systems mounted below a chosen folder a "Folder"
// walk enters.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kMountInfoPath = "/proc/self/mountinfo";
inline constexpr const char* kSysBlockPath = "/sys/block";

struct MountEntry {
    std::string mount_point;  // octal escapes of the table undone
    std::string root;         // the folder of its file system that is mounted there
    std::string fs_type;
    std::string source;
    unsigned major = 0;
    unsigned minor = 0;
};

// One entry per well-formed line, in table order; malformed lines are skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// Pseudo, memory, network, cluster, shared-folder, image and optical file systems: never walked.
bool never_walked_fs_type(std::string_view fs_type);

enum class MountChoice {
    Walked,
    NeverWalkedType,  // never_walked_fs_type
    NotAFixedDisk,    // no disk found behind it, a loop or RAM disk, or one that does not say
                      // whether it is removable
    Removable,        // its disk says removable
    Hidden,           // a later mount on the same mount point covers it
    Duplicate,        // the same folder of the same device is walked at another mount point
};

struct MountDecision {
    MountEntry mount;
    MountChoice choice;
};

// Each mount of the table with the reason it is walked or not, in table order.
std::vector<MountDecision> classify_mounts(const std::vector<MountEntry>& mounts, const std::string& sys_block);

// The mount points to walk, sorted by path. An unreadable mount table gives none.
std::vector<std::string> my_computer_roots(const std::string& mountinfo_path = kMountInfoPath,
                                           const std::string& sys_block = kSysBlockPath);

// The mount table at path, parsed; empty when it cannot be read.
std::vector<MountEntry> read_mount_table(const std::string& mountinfo_path = kMountInfoPath);

// A "Folder" walk meeting another file system below the chosen folder enters disks (fixed or
// removable) and the memory file systems a user keeps files in (tmpfs, ramfs); never the
// kernel's, network, image or the other never-walked types, nor a type it does not know.
bool folder_walk_enters(std::string_view fs_type);

// The type of the file system a folder lies on: that of the mount with the longest mount point
// at or above real_path (a path without symbolic links), the later line of equal ones; empty
// when no mount covers it.
std::string fs_type_at(const std::vector<MountEntry>& mounts, std::string_view real_path);

// The mount table of one "Folder" walk, read when it starts: whether a folder the walk found on
// another device than its parent folder is entered.
class FolderMounts {
public:
    explicit FolderMounts(const std::string& mountinfo_path = kMountInfoPath)
        : mounts_(read_mount_table(mountinfo_path)) {}
    // False too when the folder's real path cannot be had.
    bool enters(const std::string& folder) const;

private:
    std::vector<MountEntry> mounts_;
};

}  // namespace platform
