// Scanning one file for a caller that must know more than "found or not": whether its content
// was read whole, and why not. The scan server and vamscan both scan through here, so both read
// the same files the same way.
//
// Only regular files on file systems that store content are read. Files of proc, sysfs and
// the like are the kernel's interfaces: reading one may block for good (/proc/kmsg), run for
// minutes (/proc/PID/pagemap, 256 GiB) or fail however it likes.
#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

#include <sys/types.h>

#include "engine/src/database.h"
#include "engine/src/file_digest.h"

namespace engine {

struct ScanLimits {
    std::uint64_t max_bytes = kNoByteLimit;   // a longer file is not hashed
    const std::atomic<bool>* stop = nullptr;  // set from another thread: a scan under way ends
};

// How far the content got.
enum class ContentRead {
    Whole,       // hashed to the end of file
    Missing,     // no such file (ENOENT, ENOTDIR)
    Unreadable,  // the open or a read failed; error_number says why
    NotRegular,  // a folder, FIFO, device or socket
    KernelFile,  // on proc, sysfs or another kernel interface file system
    TooLarge,    // longer than max_bytes
    Stopped,     // the stop flag was set; nothing was looked up
};

struct FileScan {
    ContentRead content = ContentRead::Whole;
    int error_number = 0;
    const char* detection = nullptr;  // the content's match, else the name's; lives for the process
    // The file opened, once fstat told (0 otherwise): what a caller acting on it afterwards checks.
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens path without blocking (as the calling thread's file-system identity), scans it as
// scan_descriptor does and closes it. The name is looked up whatever became of the content,
// unless stopped. Never throws; thread-safe.
FileScan scan_path(const char* path, const Database* signatures, const Database* names,
                   const ScanLimits& limits = {}) noexcept;

// As scan_path, for the entry `name` of the open folder `folder`, never through a symbolic
// link (ELOOP, Unreadable): the file scanned is the one that stands in that very folder.
// `path` names it for the names database.
FileScan scan_entry(int folder, const char* name, std::string_view path, const Database* signatures,
                    const Database* names, const ScanLimits& limits = {}) noexcept;

// Hashes the open file fd when it is a regular file on a file system that stores content and no
// longer than limits allow, and looks the content key up in signatures; the file name of path
// in names when the content did not match. Never throws; thread-safe.
FileScan scan_descriptor(int fd, std::string_view path, const Database* signatures, const Database* names,
                         const ScanLimits& limits = {}) noexcept;

// True when fd lies on a kernel interface file system (or its file system cannot be told).
bool on_kernel_file_system(int fd);

}  // namespace engine
