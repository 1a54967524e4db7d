/*
 * Scans one file for a detection: first a content match by MD5 key in the signatures database,
 * then a name match in the names database. scan_path and scan_entry open without blocking, and
 * scan_entry also refuses to follow a final symlink. Either way the result goes to scan_opened,
 * which scans and closes the descriptor, or only looks up the name when the open failed.
 * scan_descriptor reads the content through read_content, which turns away non-regular files,
 * files on kernel interface file systems and files over the byte limit before hashing anything.
 * Every public entry is noexcept and reports in FileScan what became of the content.
 */
#include "engine/src/file_scan.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "engine/src/lookup.h"

namespace engine {
namespace {

// Kernel interface file systems; the three without a name in <linux/magic.h> carry the
// kernel's own numbers.
constexpr std::uint32_t kConfigFsMagic = 0x62656570, kFuseCtlMagic = 0x65735543, kMqueueMagic = 0x19800202;
// Searched by on_kernel_file_system; a file on any of these file systems is reported as KernelFile
// and its content is never read.
constexpr std::uint32_t kKernelFileSystems[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,           DEBUGFS_MAGIC,       TRACEFS_MAGIC,
    SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC,    CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,
    PSTOREFS_MAGIC,   EFIVARFS_MAGIC,        kConfigFsMagic,      kFuseCtlMagic,
    BINFMTFS_MAGIC,   SELINUX_MAGIC,         SMACK_MAGIC,         DEVPTS_SUPER_MAGIC,
    NSFS_MAGIC,       PIPEFS_MAGIC,          SOCKFS_MAGIC,        ANON_INODE_FS_MAGIC,
    kMqueueMagic,     USBDEVICE_SUPER_MAGIC, XENFS_SUPER_MAGIC,   RDTGROUP_SUPER_MAGIC,
};

// ReadFailed leaves the switch and becomes Unreadable.
ContentRead content_read(DigestEnd end) {
    switch (end) {
        case DigestEnd::Whole:
            return ContentRead::Whole;
        case DigestEnd::TooLarge:
            return ContentRead::TooLarge;
        case DigestEnd::Stopped:
            return ContentRead::Stopped;
        case DigestEnd::ReadFailed:
            break;
    }
    return ContentRead::Unreadable;
}

// Reads the content of fd as far as the rules and limits allow; the detection is its match.
FileScan read_content(int fd, const Database* signatures, const ScanLimits& limits) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {ContentRead::Unreadable, errno};
    // Device and inode are kept for every descriptor that fstat accepts, even when its content is
    // then not read.
    FileScan scan{ContentRead::Whole, 0, nullptr, info.st_dev, info.st_ino};
    if (!S_ISREG(info.st_mode)) {
        scan.content = ContentRead::NotRegular;
    } else if (on_kernel_file_system(fd)) {
        scan.content = ContentRead::KernelFile;
    } else if (static_cast<std::uint64_t>(info.st_size) > limits.max_bytes) {
        scan.content = ContentRead::TooLarge;
    } else {
        if (info.st_size > static_cast<off_t>(kFileReadBufferSize)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        const DescriptorDigest digest = digest_descriptor(fd, limits.max_bytes, limits.stop);
        scan.content = content_read(digest.end);
        scan.error_number = digest.error_number;
        // Only a wholly read file gets a content match; TooLarge, Stopped and Unreadable leave
        // detection null here.
        if (scan.content == ContentRead::Whole) scan.detection = find_detection(signatures, content_key(digest.digest));
    }
    return scan;
}

constexpr int kScanOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Scans and closes the descriptor an open returned; when the open failed (fd < 0, errno set),
// only the name is looked up.
FileScan scan_opened(int fd, std::string_view path, const Database* signatures, const Database* names,
                     const ScanLimits& limits) noexcept {
    if (fd >= 0) {
        const FileScan scan = scan_descriptor(fd, path, signatures, names, limits);
        ::close(fd);
        return scan;
    }
    // errno is saved at once. ENOENT and ENOTDIR mean the path is not there; any other error means
    // it exists but could not be opened.
    const int error_number = errno;
    FileScan scan{error_number == ENOENT || error_number == ENOTDIR ? ContentRead::Missing : ContentRead::Unreadable,
                  error_number};
    // The name is still looked up after a failed open, so a missing or unreadable file can match
    // by name; an exception while keeping the name is swallowed to keep the noexcept promise.
    try {
        scan.detection = find_detection(names, file_name_key(path));
    } catch (...) {}
    return scan;
}

}  // namespace

bool on_kernel_file_system(int fd) {
    struct statfs info {};
    // A descriptor whose file system cannot be queried counts as a kernel file, so it is not read.
    if (::fstatfs(fd, &info) != 0) return true;
    const auto type = static_cast<std::uint32_t>(info.f_type);
    return std::find(std::begin(kKernelFileSystems), std::end(kKernelFileSystems), type) !=
           std::end(kKernelFileSystems);
}

FileScan scan_descriptor(int fd, std::string_view path, const Database* signatures, const Database* names,
                         const ScanLimits& limits) noexcept {
    FileScan scan;
    try {
        scan = read_content(fd, signatures, limits);
        // The name is looked up whenever the content gave no match, except after a stop request,
        // which ends the scan without further work.
        if (scan.detection == nullptr && scan.content != ContentRead::Stopped)
            scan.detection = find_detection(names, file_name_key(path));
    } catch (...) {
        scan.detection = nullptr;  // only keeping a detection name can throw (out of memory): no match
    }
    return scan;
}

FileScan scan_path(const char* path, const Database* signatures, const Database* names,
                   const ScanLimits& limits) noexcept {
    // A null path is reported as Missing with ENOENT, without any open.
    if (path == nullptr) return {ContentRead::Missing, ENOENT};
    return scan_opened(::open(path, kScanOpenFlags), path, signatures, names, limits);
}

FileScan scan_entry(int folder, const char* name, std::string_view path, const Database* signatures,
                    const Database* names, const ScanLimits& limits) noexcept {
    if (name == nullptr) return {ContentRead::Missing, ENOENT};
    // With O_NOFOLLOW, openat fails on an entry that is a symlink, so scan_opened reports it as
    // Unreadable and matches only its name.
    return scan_opened(::openat(folder, name, kScanOpenFlags | O_NOFOLLOW), path, signatures, names, limits);
}

}  // namespace engine
