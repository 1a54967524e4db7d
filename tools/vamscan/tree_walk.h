// Lists what a scan visits: regular files, depth first, names sorted within each folder.
// Symbolic links are never followed; FIFOs, devices and sockets are never listed, nor is
// anything on proc, sysfs and the other kernel interface file systems.
//
// Each folder is opened relative to the one above it, never through a link, and stays open with
// the files listed in it: a scan and an action then address the entry in that very folder, so a
// folder renamed or swapped for a link meanwhile cannot turn them towards another file.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace vamscan {

struct WalkItem {
    enum class Status { Scan, Skipped, Error };
    std::string path;
    Status status = Status::Scan;
    std::string reason;  // why a path is skipped or in error
    // For a file to scan: the folder the walk opened it in, and its name there.
    std::shared_ptr<const platform::UniqueFd> folder;
    std::string name;
};

// Why a folder or file of proc, sysfs and the like is not scanned.
inline constexpr const char* kKernelFileSystem = "kernel file system";
// Why a path the exclusions leave out is not scanned.
inline constexpr const char* kExcluded = "excluded";
// Why a link is not scanned.
inline constexpr const char* kLinkNotFollowed = "symbolic link not followed";

// True for a path the walk must neither open nor list.
using Excluded = std::function<bool(const std::string& path)>;

// Visits one command-line path. A folder is entered when recursive; otherwise only the
// regular files directly inside it are listed. A folder on a kernel interface file system is
// not entered: given on the command line it is reported as skipped, inside a tree it is passed
// over like a FIFO. An excluded path is never opened: given on the command line it is reported as
// skipped, inside a tree it is passed over. The folders of the command-line path itself are
// resolved once, as given.
void walk(const std::string& path, bool recursive, const Excluded& excluded,
          const std::function<void(WalkItem)>& visit);

}  // namespace vamscan
