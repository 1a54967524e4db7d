#include "gui/scanning/file_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "gui/scanning/mask_matching.h"

namespace scanning {
namespace {

enum class Kind { Folder, File, Other };

struct Entry {
    std::string name;
    Kind kind;
};

Kind kind_of(int folder_fd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR:
            return Kind::Folder;
        case DT_REG:
            return Kind::File;
        case DT_UNKNOWN:
            break;
        default:
            return Kind::Other;  // links, devices, FIFOs, sockets
    }
    struct stat info {};
    if (::fstatat(folder_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
    if (S_ISDIR(info.st_mode)) return Kind::Folder;
    return S_ISREG(info.st_mode) ? Kind::File : Kind::Other;
}

// A folder to walk and the device of the folder it was found in.
struct PendingFolder {
    std::string path;
    dev_t parent_device;
};

// The folder's entries sorted by name, or nothing when it cannot be opened, lies on another
// device than its parent and may not be entered, or is (now) a symbolic link. The root may be a
// link. The folder's device is put in `device`. The folder is closed again before any callback
// runs, so a long callback holds no descriptor.
std::vector<Entry> read_folder(const PendingFolder& folder, bool is_root, const FileSearch::EnterMount& enter_mount,
                               dev_t& device) {
    std::vector<Entry> entries;
    const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW));
    if (fd < 0) return entries;
    struct stat info {};
    const bool refused = ::fstat(fd, &info) != 0 || (!is_root && info.st_dev != folder.parent_device &&
                                                     !(enter_mount && enter_mount(folder.path)));
    if (refused) {
        ::close(fd);
        return entries;
    }
    device = info.st_dev;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return entries;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back(Entry{std::string(name), kind_of(::dirfd(listing), *entry)});
    }
    ::closedir(listing);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

std::string child_path(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// "/home/u/" and "/home/u" walk alike; "/" stays.
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool FileSearch::search() {
    if (searching_) return false;
    searching_ = true;
    aborted_ = false;
    try {
        walk();
    } catch (...) {
        searching_ = false;
        throw;
    }
    searching_ = false;
    return true;
}

void FileSearch::abort() {
    if (searching_) aborted_ = true;
}

void FileSearch::walk() {
    if (root_.empty()) return;
    const auto excluded = [this](const std::string& path) { return excluded_ && excluded_(path); };
    // Folders still to walk, the next on top.
    std::vector<PendingFolder> pending{{without_trailing_slashes(root_), 0}};
    if (excluded(pending.back().path)) return;
    bool first = true;
    while (!pending.empty()) {
        const PendingFolder folder = std::move(pending.back());
        pending.pop_back();
        dev_t device = 0;
        const auto entries = read_folder(folder, first, enter_mount_, device);
        if (first && entries.empty()) return;
        first = false;
        std::vector<PendingFolder> subfolders;
        for (const auto& entry : entries) {
            if (on_progress_) on_progress_();
            if (aborted_) return;
            if (entry.kind == Kind::Folder) {
                std::string path = child_path(folder.path, entry.name);
                if (!excluded(path)) subfolders.push_back({std::move(path), device});
            } else if (entry.kind == Kind::File && name_selected(entry.name, masks_)) {
                const std::string path = child_path(folder.path, entry.name);
                if (on_find_file_ && !excluded(path)) on_find_file_(path);
            }
        }
        pending.insert(pending.end(), std::make_move_iterator(subfolders.rbegin()),
                       std::make_move_iterator(subfolders.rend()));
    }
}

}  // namespace scanning
