// Lists what a scan visits: regular files, depth first, names sorted within each folder.
// Symbolic links are never followed; FIFOs, devices and sockets are never listed, nor is
// anything on proc, sysfs and the other kernel interface file systems.
#pragma once
#include <functional>
#include <string>

namespace vamscan {

struct WalkItem {
    enum class Status { Scan, Skipped, Error };
    std::string path;
    Status status = Status::Scan;
    std::string reason;  // why a path is skipped or in error
};

// Why a folder or file of proc, sysfs and the like is not scanned.
inline constexpr const char* kKernelFileSystem = "kernel file system";
// Why a path the exclusions leave out is not scanned.
inline constexpr const char* kExcluded = "excluded";

// True for a path the walk must neither open nor list.
using Excluded = std::function<bool(const std::string& path)>;

// Visits one command-line path. A folder is entered when recursive; otherwise only the
// regular files directly inside it are listed. A folder on a kernel interface file system is
// not entered: given on the command line it is reported as skipped, inside a tree it is passed
// over like a FIFO. An excluded path is never opened: given on the command line it is reported as
// skipped, inside a tree it is passed over.
void walk(const std::string& path, bool recursive, const Excluded& excluded,
          const std::function<void(WalkItem)>& visit);

}  // namespace vamscan
