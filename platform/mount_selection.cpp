/*
 * Reads the kernel's mount table and the sysfs block-device tree to choose where a walk of the
 * whole computer starts, and tells a folder walk which file system types it may enter.
 * parse_mountinfo turns each mountinfo line into a MountEntry, undoing octal escapes.
 * block_devices indexes every disk and partition by device number and by name, with its disk's
 * removable flag. classify_mounts gives each mount a MountChoice from its type, its device,
 * whether a later mount stacks on it, and whether another walked mount of the same device already
 * covers its root. my_computer_roots chains these and keeps the sorted Walked mount points.
 */
#include "platform/mount_selection.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace platform {
namespace {

// Undoes the table's octal escapes (\040 space, \011 tab, \012 newline, \134 backslash).
std::string unescape(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs a backslash and three octal digits, and i + 3 < size keeps field[i + 3]
        // in range. For "a\040b" at i = 1 this gives 0*64 + 4*8 + 0 = 32, a space, and i skips to
        // 'b'. Any other backslash is copied as is.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        field.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            text.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            text.push_back(field[i]);
        }
    }
    return text;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        // find returns npos after the last space, and min clamps it so the last field is still
        // taken. Runs of spaces leave empty ranges, which are skipped.
        const auto end = std::min(line.find(' ', start), line.size());
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

bool parse_device(std::string_view text, unsigned& major, unsigned& minor) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const auto* begin = text.data();
    const auto* end = text.data() + text.size();
    const auto first = std::from_chars(begin, begin + colon, major);
    const auto second = std::from_chars(begin + colon + 1, end, minor);
    // Each number must fill its whole side of the colon: "8:1" passes, while "8:1x", ":1" or a
    // value too large for unsigned fail.
    return first.ec == std::errc() && first.ptr == begin + colon && second.ec == std::errc() && second.ptr == end;
}

std::string read_small_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    // Only the first line is kept, without its newline, so a sysfs "1\n" compares equal to "1". A
    // missing file gives an empty string.
    std::getline(in, text);
    return text;
}

struct BlockDevice {
    std::string disk;  // the whole disk: "sda" for "sda1"
    bool removable = false;
    bool removable_known = false;
};

std::vector<std::string> subfolders(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
    // readdir order is unspecified. Sorting fixes the order in which disks overwrite one another
    // in the maps.
    std::sort(names.begin(), names.end());
    return names;
}

struct BlockDevices {
    std::map<std::pair<unsigned, unsigned>, BlockDevice> by_number;  // "major:minor"
    std::map<std::string, BlockDevice> by_name;                      // "sda1", and a device-mapper name ("vg-root")
};

// Every disk and partition under sys_block.
BlockDevices block_devices(const std::string& sys_block) {
    BlockDevices devices;
    for (const auto& disk : subfolders(sys_block)) {
        const std::string disk_path = (sys_block + "/").append(disk);
        // Partitions receive their disk's record, so a partition counts as removable exactly when
        // its disk does. removable_known stays false unless the file holds "0" or "1".
        BlockDevice device{disk, false, false};
        const std::string removable = read_small_file(disk_path + "/removable");
        if (removable == "0" || removable == "1") {
            device.removable = removable == "1";
            device.removable_known = true;
        }
        unsigned major = 0;
        unsigned minor = 0;
        if (parse_device(read_small_file(disk_path + "/dev"), major, minor)) devices.by_number[{major, minor}] = device;
        devices.by_name[disk] = device;
        // The mapper name lets device_of match a source such as "/dev/mapper/vg-root" when its
        // numbers do not match.
        if (const std::string mapped = read_small_file(disk_path + "/dm/name"); !mapped.empty())
            devices.by_name[mapped] = device;
        for (const auto& part : subfolders(disk_path)) {
            const std::string part_path = (disk_path + "/").append(part);
            // Only subfolders whose dev file parses as major:minor count as partitions; other
            // attribute folders are skipped.
            if (!parse_device(read_small_file(part_path + "/dev"), major, minor)) continue;
            devices.by_number[{major, minor}] = device;
            devices.by_name[part] = device;
        }
    }
    return devices;
}

// A mount's device by its numbers; failing that (btrfs shows a number of its own), by the name
// of its source ("/dev/sda2", "/dev/mapper/vg-root").
const BlockDevice* device_of(const BlockDevices& devices, const MountEntry& mount) {
    if (const auto found = devices.by_number.find({mount.major, mount.minor}); found != devices.by_number.end())
        return &found->second;
    if (mount.source.substr(0, 5) != "/dev/") return nullptr;
    // The source starts with "/dev/", so rfind always finds a slash. The last component is looked
    // up: "/dev/mapper/vg-root" gives "vg-root".
    const auto found = devices.by_name.find(mount.source.substr(mount.source.rfind('/') + 1));
    return found == devices.by_name.end() ? nullptr : &found->second;
}

// Loop devices hold image files (snap packages mount dozens, read-only), and RAM disks hold
// nothing that outlives the machine: neither is a fixed disk.
bool fixed_disk_name(std::string_view disk) {
    // A prefix match, so "loop7" and "zram0" are excluded.
    for (const std::string_view prefix : {"loop", "ram", "zram"})
        if (disk.substr(0, prefix.size()) == prefix) return false;
    return true;
}

bool under(std::string_view root, std::string_view outer) {
    // "/" covers every path. under("/home/a", "/home") is true, while under("/homework", "/home")
    // is false because the next character is not '/'.
    if (outer == "/" || root == outer) return true;
    return root.size() > outer.size() && root.substr(0, outer.size()) == outer && root[outer.size()] == '/';
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        const auto fields = split_fields(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // Optional fields sit between the sixth field and the dash, so type and source are found
        // relative to the dash. A line needs six fields before it and two after it, or it is
        // skipped.
        if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3) continue;
        MountEntry mount;
        if (!parse_device(fields[2], mount.major, mount.minor)) continue;
        mount.root = unescape(fields[3]);
        mount.mount_point = unescape(fields[4]);
        mount.fs_type = unescape(dash[1]);
        mount.source = unescape(dash[2]);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

bool never_walked_fs_type(std::string_view fs_type) {
    static constexpr std::array<std::string_view, 47> kTypes = {
        // kernel and memory file systems
        "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs", "devpts", "devtmpfs", "efivarfs",
        "fusectl", "hugetlbfs", "mqueue", "nsfs", "proc", "pstore", "ramfs", "rpc_pipefs", "securityfs", "selinuxfs",
        "sysfs", "tmpfs", "tracefs",
        // layered and image file systems: their content lies on other mounts or in image files
        "overlay", "aufs", "squashfs",
        // optical media
        "iso9660", "udf",
        // network, cluster and shared folders
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs", "ceph", "glusterfs", "lustre", "gfs2", "ocfs2",
        "virtiofs", "vboxsf", "vmhgfs", "davfs",
        // user-space file systems: mostly network or virtual (fuseblk, FUSE over a local disk, is not)
        "fuse", "fuse3"};
    if (std::find(kTypes.begin(), kTypes.end(), fs_type) != kTypes.end()) return true;
    // Any FUSE subtype such as "fuse.sshfs" is never walked. "fuseblk" has no dot and passes.
    return fs_type.substr(0, 5) == "fuse.";
}

std::vector<MountDecision> classify_mounts(const std::vector<MountEntry>& mounts, const std::string& sys_block) {
    const auto devices = block_devices(sys_block);
    std::vector<MountDecision> decisions;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const MountEntry& mount = mounts[i];
        MountChoice choice = MountChoice::Walked;
        const BlockDevice* device = device_of(devices, mount);
        // A later line on the same mount point is stacked on top of this mount, making this one
        // unreachable there.
        const bool hidden =
            std::any_of(mounts.begin() + static_cast<std::ptrdiff_t>(i) + 1, mounts.end(),
                        [&](const MountEntry& later) { return later.mount_point == mount.mount_point; });
        // Checks run in this order. A tmpfs mount is NeverWalkedType even when its device is
        // known, and a disk whose removable flag could not be read is NotAFixedDisk, not Walked.
        if (never_walked_fs_type(mount.fs_type))
            choice = MountChoice::NeverWalkedType;
        else if (device == nullptr || !fixed_disk_name(device->disk) || !device->removable_known)
            choice = MountChoice::NotAFixedDisk;
        else if (device->removable)
            choice = MountChoice::Removable;
        else if (hidden)
            choice = MountChoice::Hidden;
        decisions.push_back({mount, choice});
    }
    // One walk per folder of a device: a bind mount of a folder that another walked mount already
    // covers is left out; of two covering each other, the one with the shorter root (then the
    // earlier line) stays.
    for (auto& decision : decisions) {
        if (decision.choice != MountChoice::Walked) continue;
        for (const auto& other : decisions) {
            if (&other == &decision || other.choice != MountChoice::Walked) continue;
            if (other.mount.major != decision.mount.major || other.mount.minor != decision.mount.minor) continue;
            if (!under(decision.mount.root, other.mount.root)) continue;
            // Take two walked mounts of 8:2 with roots "/" and "/data". "/data" lies under "/" and
            // is longer, so it becomes Duplicate. With equal roots, &other < &decision holds only
            // for the later vector element, so the later line is dropped. Marks take effect at
            // once, so a mount already marked Duplicate no longer counts as a coverer.
            if (other.mount.root.size() < decision.mount.root.size() || &other < &decision) {
                decision.choice = MountChoice::Duplicate;
                break;
            }
        }
    }
    return decisions;
}

std::vector<MountEntry> read_mount_table(const std::string& mountinfo_path) {
    std::ifstream in(mountinfo_path, std::ios::binary);
    std::stringstream text;
    // The whole file is read at once. An unopenable path yields empty text and no mounts.
    text << in.rdbuf();
    return parse_mountinfo(text.str());
}

std::vector<std::string> my_computer_roots(const std::string& mountinfo_path, const std::string& sys_block) {
    std::vector<std::string> roots;
    for (const auto& decision : classify_mounts(read_mount_table(mountinfo_path), sys_block))
        if (decision.choice == MountChoice::Walked) roots.push_back(decision.mount.mount_point);
    // Sorting makes the result independent of the order of the mount table.
    std::sort(roots.begin(), roots.end());
    return roots;
}

bool folder_walk_enters(std::string_view fs_type) {
    // An empty type means fs_type_at found no covering mount, so the walk stays out.
    if (fs_type.empty()) return false;
    // tmpfs and ramfs are never roots of a computer walk, but a walk that reaches them from a
    // folder still enters them.
    if (fs_type == "tmpfs" || fs_type == "ramfs") return true;
    return !never_walked_fs_type(fs_type);
}

std::string fs_type_at(const std::vector<MountEntry>& mounts, std::string_view real_path) {
    const MountEntry* covering = nullptr;
    for (const MountEntry& mount : mounts) {
        if (!under(real_path, mount.mount_point)) continue;
        // The longest covering mount point is the innermost: for "/home/a", "/home" beats "/".
        // Using >= lets a later line on the same point win, because it is the one stacked on top.
        if (covering == nullptr || mount.mount_point.size() >= covering->mount_point.size()) covering = &mount;
    }
    return covering == nullptr ? std::string() : covering->fs_type;
}

bool FolderMounts::enters(const std::string& folder) const {
    char resolved[PATH_MAX];
    // realpath resolves symlinks and "..", so the lookup uses the folder's real location. A folder
    // that cannot be resolved is not entered.
    if (::realpath(folder.c_str(), resolved) == nullptr) return false;
    return folder_walk_enters(fs_type_at(mounts_, resolved));
}

}  // namespace platform
