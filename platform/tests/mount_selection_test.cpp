// Which mounts "My Computer" walks, from fake mount tables and a fake /sys/block; and which file
// systems below a chosen folder a "Folder" walk enters.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/mount_selection.h"
#include "test_support/test_support.h"

namespace {

using platform::MountChoice;

// A /sys/block of a machine with two fixed disks (SATA and NVMe), a USB stick, an LVM volume,
// a loop device, a RAM disk, and a disk that does not say whether it is removable.
class FakeSysBlock {
public:
    // Each disk folder holds a dev file with its major:minor, and each partition gets a subfolder
    // with its own dev file. The numbers match those used in kMountRows.
    FakeSysBlock() {
        disk("sda", "8:0", "0", {{"sda1", "8:1"}, {"sda2", "8:2"}});
        disk("nvme0n1", "259:0", "0", {{"nvme0n1p1", "259:1"}});
        disk("sdb", "8:16", "1", {{"sdb1", "8:17"}});
        disk("dm-0", "254:0", "0", {});
        // dm-0 has a name, so a mount whose source is /dev/mapper/vg-root can be matched to this
        // device by that name even when its device number is 0:N.
        test_support::write_file(path() + "/dm-0/dm/name", "vg-root\n");
        disk("loop0", "7:0", "0", {});
        disk("zram0", "252:0", "0", {});
        // A null removable value writes no removable file at all, so vdc's removability is
        // unknown.
        disk("vdc", "253:32", nullptr, {});
    }
    std::string path() const { return folder_.path(); }

private:
    // Every disk gets a dm folder, but only dm-0 has a name file in it.
    void disk(const std::string& name, const char* dev, const char* removable,
              const std::vector<std::pair<std::string, std::string>>& parts) {
        const std::string disk_path = folder_.file(name);
        ::mkdir(disk_path.c_str(), 0755);
        ::mkdir((disk_path + "/dm").c_str(), 0755);
        test_support::write_file(disk_path + "/dev", std::string(dev) + "\n");
        if (removable != nullptr) test_support::write_file(disk_path + "/removable", std::string(removable) + "\n");
        for (const auto& [part, part_dev] : parts) {
            const std::string part_path = (disk_path + "/").append(part);
            ::mkdir(part_path.c_str(), 0755);
            test_support::write_file(part_path + "/dev", part_dev + "\n");
        }
    }
    // The fake /sys/block tree lives in this temporary folder.
    test_support::TempDir folder_;
};

// Each row holds one mountinfo line and the choice expected for it against FakeSysBlock.
struct MountRow {
    const char* name;
    const char* line;
    MountChoice choice;
};
void PrintTo(const MountRow& row, std::ostream* out) {
    *out << row.name;
}

// The rows show the order in which a mount is judged. The file system type comes first: tmpfs on
// 8:1 and squashfs on loop0 are NeverWalkedType, while ext4 on loop0 is NotAFixedDisk. btrfs and
// zfs mounts have 0:N numbers, so only their source path can lead to a disk. 8:99 has no entry in
// /sys/block.
const MountRow kMountRows[] = {
    {"ext4_on_a_fixed_partition", "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw", MountChoice::Walked},
    {"vfat_on_a_fixed_partition", "30 28 8:2 / /boot/efi rw - vfat /dev/sda2 rw", MountChoice::Walked},
    {"xfs_on_nvme", "31 28 259:1 / /data rw shared:5 master:2 - xfs /dev/nvme0n1p1 rw", MountChoice::Walked},
    {"lvm_volume", "32 28 254:0 / /srv rw - ext4 /dev/mapper/vg-root rw", MountChoice::Walked},
    {"btrfs_subvolume_by_source", "33 28 0:45 /@home /home rw - btrfs /dev/sda2 rw,subvol=/@home", MountChoice::Walked},
    {"btrfs_on_lvm_by_mapper_name", "34 28 0:46 / /vol rw - btrfs /dev/mapper/vg-root rw", MountChoice::Walked},
    {"ntfs_through_fuseblk", "35 28 8:2 / /win rw - fuseblk /dev/sda2 rw", MountChoice::Walked},
    {"usb_stick", "40 28 8:17 / /media/u/STICK rw - vfat /dev/sdb1 rw", MountChoice::Removable},
    {"ext4_on_a_loop_device", "41 28 7:0 / /mnt/image rw - ext4 /dev/loop0 rw", MountChoice::NotAFixedDisk},
    {"ext4_on_a_ram_disk", "42 28 252:0 / /fast rw - ext4 /dev/zram0 rw", MountChoice::NotAFixedDisk},
    {"disk_without_removable_flag", "43 28 253:32 / /mnt/vdc rw - ext4 /dev/vdc rw", MountChoice::NotAFixedDisk},
    {"unknown_device", "44 28 8:99 / /mnt/gone rw - ext4 /dev/sdz9 rw", MountChoice::NotAFixedDisk},
    {"zfs_without_a_device", "45 28 0:50 / /tank rw - zfs tank rw", MountChoice::NotAFixedDisk},
    {"proc", "22 28 0:21 / /proc rw - proc proc rw", MountChoice::NeverWalkedType},
    {"sysfs", "23 28 0:22 / /sys rw - sysfs sysfs rw", MountChoice::NeverWalkedType},
    {"devtmpfs", "24 28 0:6 / /dev rw - devtmpfs devtmpfs rw", MountChoice::NeverWalkedType},
    {"tmpfs", "25 28 0:24 / /run rw - tmpfs tmpfs rw", MountChoice::NeverWalkedType},
    {"tmpfs_even_on_a_disk_number", "25 28 8:1 / /run2 rw - tmpfs tmpfs rw", MountChoice::NeverWalkedType},
    {"overlay", "26 1 0:30 / / rw - overlay overlay rw,lowerdir=/a", MountChoice::NeverWalkedType},
    {"nfs", "50 28 0:60 / /net rw - nfs4 server:/export rw", MountChoice::NeverWalkedType},
    {"nfs3", "51 28 0:61 / /net3 rw - nfs server:/export rw", MountChoice::NeverWalkedType},
    {"cifs", "52 28 0:62 / /share rw - cifs //server/share rw", MountChoice::NeverWalkedType},
    {"sshfs", "53 28 0:63 / /remote rw - fuse.sshfs u@host: rw", MountChoice::NeverWalkedType},
    {"plain_fuse", "54 28 0:64 / /fuse rw - fuse /dev/fuse rw", MountChoice::NeverWalkedType},
    {"snap_image", "55 28 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro", MountChoice::NeverWalkedType},
    {"optical_disc", "56 28 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro", MountChoice::NeverWalkedType},
    {"cgroup2", "57 23 0:27 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw", MountChoice::NeverWalkedType},
};

class MountChoiceRows : public ::testing::TestWithParam<MountRow> {};

TEST_P(MountChoiceRows, WalksOnlyLocalFixedDisks) {
    FakeSysBlock sys_block;
    // Each row is a single line, so exactly one mount and one decision are expected.
    const auto mounts = platform::parse_mountinfo(GetParam().line);
    ASSERT_EQ(mounts.size(), 1u);
    const auto decisions = platform::classify_mounts(mounts, sys_block.path());
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].choice, GetParam().choice);
}

INSTANTIATE_TEST_SUITE_P(Rows, MountChoiceRows, ::testing::ValuesIn(kMountRows), test_support::RowName());

TEST(MountInfo, FieldsAndEscapes) {
    // Octal escapes decode here: \040 is a space and \011 a tab. The two optional fields before
    // the dash show that their count varies.
    const auto mounts = platform::parse_mountinfo(
        "36 35 98:0 /mnt1 /mnt/my\\040disk\\011x rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue\n");
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].mount_point, "/mnt/my disk\tx");
    EXPECT_EQ(mounts[0].root, "/mnt1");
    EXPECT_EQ(mounts[0].fs_type, "ext3");
    EXPECT_EQ(mounts[0].source, "/dev/root");
    EXPECT_EQ(mounts[0].major, 98u);
    EXPECT_EQ(mounts[0].minor, 0u);
}

TEST(MountInfo, MalformedLinesAreSkipped) {
    // Rejected lines: an empty line, too few fields, no '-' separator, a device number without
    // ':', and too few fields after the dash. Only the last line is kept, even though it has no
    // trailing newline.
    const auto mounts = platform::parse_mountinfo(
        "\n"
        "garbage\n"
        "1 2 8:1 / /no-dash rw ext4 /dev/sda1 rw\n"
        "1 2 8x1 / /bad-device rw - ext4 /dev/sda1 rw\n"
        "1 2 8:1 / /short-after-dash rw - ext4\n"
        "1 2 8:1 / /good rw - ext4 /dev/sda1 rw");
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].mount_point, "/good");
}

TEST(MountTable, OneWalkPerFolderSortedByMountPoint) {
    FakeSysBlock sys_block;
    test_support::TempDir folder;
    test_support::write_file(folder.file("mountinfo"),
                             "22 28 0:21 / /proc rw - proc proc rw\n"
                             "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                             "29 28 0:45 /@home /home rw - btrfs /dev/sda2 rw\n"
                             "30 28 0:45 /@home/u/data /srv/data rw - btrfs /dev/sda2 rw\n"
                             "31 28 8:1 / /mnt/again rw - ext4 /dev/sda1 rw\n"
                             "32 28 259:1 / /mnt/a rw - xfs /dev/nvme0n1p1 rw\n"
                             "33 32 254:0 / /mnt/a rw - ext4 /dev/mapper/vg-root rw\n"
                             "34 28 8:17 / /media/u/STICK rw - vfat /dev/sdb1 rw\n"
                             "35 28 0:24 / /run rw - tmpfs tmpfs rw\n"
                             "36 28 0:45 /@ /btrfs-root rw - btrfs /dev/sda2 rw\n");
    // The roots come back sorted by mount point and are not in the table's order.
    const auto roots = platform::my_computer_roots(folder.file("mountinfo"), sys_block.path());
    EXPECT_EQ(roots, (std::vector<std::string>{"/", "/btrfs-root", "/home", "/mnt/a"}));

    const auto decisions = platform::classify_mounts(
        platform::parse_mountinfo(test_support::read_file(folder.file("mountinfo"))), sys_block.path());
    std::vector<MountChoice> choices;
    choices.reserve(decisions.size());
    for (const auto& decision : decisions) choices.push_back(decision.choice);
    // One decision per line, in table order. /mnt/again repeats 8:1 with root /, and /srv/data's
    // root /@home/u/data lies within /@home on 0:45, so both are Duplicate. /btrfs-root is also
    // 0:45, but its root /@ is not within /@home, so it is Walked. The NVMe mount at /mnt/a is
    // Hidden by the later mount at the same point.
    EXPECT_EQ(choices, (std::vector<MountChoice>{MountChoice::NeverWalkedType, MountChoice::Walked, MountChoice::Walked,
                                                 MountChoice::Duplicate, MountChoice::Duplicate, MountChoice::Hidden,
                                                 MountChoice::Walked, MountChoice::Removable,
                                                 MountChoice::NeverWalkedType, MountChoice::Walked}));
}

TEST(MountTable, AnUnreadableTableWalksNothing) {
    FakeSysBlock sys_block;
    // A table that cannot be read yields an empty list, not an error.
    EXPECT_TRUE(platform::my_computer_roots("/nonexistent/mountinfo", sys_block.path()).empty());
}

TEST(MountTable, WithoutSysBlockNothingIsAFixedDisk) {
    test_support::TempDir folder;
    test_support::write_file(folder.file("mountinfo"), "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    // With no sys-block folder, sda1's 8:1 cannot be looked up, so even the ext4 root is not taken
    // as a fixed disk.
    EXPECT_TRUE(platform::my_computer_roots(folder.file("mountinfo"), folder.file("no-sys-block")).empty());
}

// A "Folder" walk below the chosen folder: disks and the memory file systems a user keeps files
// in are entered; the kernel's, network and image file systems never.
struct EnterRow {
    // The file system type as mountinfo names it.
    const char* fs_type;
    bool entered;
};
void PrintTo(const EnterRow& row, std::ostream* out) {
    *out << (*row.fs_type ? row.fs_type : "empty");
}

// tmpfs is entered in a Folder walk, although My Computer never walks it (see kMountRows).
const EnterRow kEnterRows[] = {
    {"ext4", true},      {"xfs", true},       {"btrfs", true},    {"vfat", true},        {"exfat", true},
    {"fuseblk", true},   {"tmpfs", true},     {"ramfs", true},    {"proc", false},       {"sysfs", false},
    {"devtmpfs", false}, {"cgroup2", false},  {"debugfs", false}, {"nfs4", false},       {"cifs", false},
    {"overlay", false},  {"squashfs", false}, {"iso9660", false}, {"fuse.sshfs", false}, {"", false},
};

class FolderWalkEnters : public ::testing::TestWithParam<EnterRow> {};

TEST_P(FolderWalkEnters, ByFileSystemType) {
    EXPECT_EQ(platform::folder_walk_enters(GetParam().fs_type), GetParam().entered);
}

INSTANTIATE_TEST_SUITE_P(Rows, FolderWalkEnters, ::testing::ValuesIn(kEnterRows),
                         [](const ::testing::TestParamInfo<EnterRow>& row) {
                             // gtest names may hold only letters, digits and underscores.
                             // "fuse.sshfs" becomes "fuse_sshfs" and "" becomes "empty".
                             std::string name = *row.param.fs_type ? row.param.fs_type : "empty";
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(FsTypeAt, TheLongestCoveringMountPointTheLaterOfEqualOnes) {
    // /mnt/diskette is not under /mnt/disk, because matching goes by whole path components, so it
    // falls back to /. /mnt/disk is mounted twice and the later vfat line wins. An empty table
    // gives "".
    const auto mounts = platform::parse_mountinfo(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 0:5 / /mnt/disk rw - tmpfs tmpfs rw\n"
        "3 2 8:17 / /mnt/disk rw - vfat /dev/sdb1 rw\n"
        "4 3 0:6 / /mnt/disk/proc rw - proc proc rw\n");
    EXPECT_EQ(platform::fs_type_at(mounts, "/"), "ext4");
    EXPECT_EQ(platform::fs_type_at(mounts, "/mnt"), "ext4");
    EXPECT_EQ(platform::fs_type_at(mounts, "/mnt/diskette"), "ext4");
    EXPECT_EQ(platform::fs_type_at(mounts, "/mnt/disk"), "vfat");
    EXPECT_EQ(platform::fs_type_at(mounts, "/mnt/disk/a/b"), "vfat");
    EXPECT_EQ(platform::fs_type_at(mounts, "/mnt/disk/proc/1"), "proc");
    EXPECT_EQ(platform::fs_type_at({}, "/mnt"), "");
}

// Real folders named in a fake table: the decision follows the folder's real path, links and
// all, and a folder whose real path cannot be had is not entered.
TEST(FolderMounts, DecideByTheTableOfTheWalk) {
    test_support::TempDir folder;
    // 4096 bytes is Linux's PATH_MAX, the size realpath may fill.
    char resolved[4096];
    ASSERT_NE(::realpath(folder.path().c_str(), resolved), nullptr);
    // The temporary folder's path may itself pass through a link, so the table is written with the
    // resolved path. folder.path() + "/memory" below then checks that enters() resolves a path
    // before looking it up.
    const std::string real = resolved;
    for (const char* name : {"/disk", "/kernel", "/memory"}) ::mkdir((real + name).c_str(), 0755);
    // link points at the sysfs folder, so following it must give "not entered".
    ASSERT_EQ(::symlink((real + "/kernel").c_str(), (real + "/link").c_str()), 0);
    test_support::write_file(folder.file("mountinfo"),
                             "1 0 8:1 / / rw - overlay overlay rw\n"
                             "2 1 8:2 / " +
                                 real +
                                 "/disk rw - ext4 /dev/sda2 rw\n"
                                 "3 1 0:7 / " +
                                 real +
                                 "/kernel rw - sysfs sysfs rw\n"
                                 "4 1 0:8 / " +
                                 real + "/memory rw - tmpfs tmpfs rw\n");
    const platform::FolderMounts mounts(folder.file("mountinfo"));
    EXPECT_TRUE(mounts.enters(real + "/disk"));
    EXPECT_TRUE(mounts.enters(folder.path() + "/memory"));
    EXPECT_FALSE(mounts.enters(real + "/kernel"));
    EXPECT_FALSE(mounts.enters(real + "/link"));
    EXPECT_FALSE(mounts.enters(real + "/missing"));
    EXPECT_FALSE(mounts.enters(real));  // the overlay it lies on
}

}  // namespace
