// Lists what a scan visits: regular files, depth first, names sorted within each folder.
// Symbolic links are never followed; FIFOs, devices and sockets are never listed.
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

// Visits one command-line path. A folder is entered when recursive; otherwise only the
// regular files directly inside it are listed.
void walk(const std::string& path, bool recursive, const std::function<void(WalkItem)>& visit);

}  // namespace vamscan
