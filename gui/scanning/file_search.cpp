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

// The folder's entries sorted by name, or nothing when it cannot be opened, is on another
// device than the walk, or is (now) a symbolic link. The root sets the walk's device and may be
// a link. The folder is closed again before any callback runs, so a long callback holds no
// descriptor.
std::vector<Entry> read_folder(const std::string& path, bool is_root, dev_t& device) {
    std::vector<Entry> entries;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW));
    if (fd < 0) return entries;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || (!is_root && info.st_dev != device)) {
        ::close(fd);
        return entries;
    }
    if (is_root) device = info.st_dev;
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return entries;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back(Entry{std::string(name), kind_of(::dirfd(folder), *entry)});
    }
    ::closedir(folder);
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
    dev_t device = 0;
    // Folders still to walk, the next on top.
    std::vector<std::string> pending{without_trailing_slashes(root_)};
    bool first = true;
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        const auto entries = read_folder(folder, first, device);
        if (first && entries.empty()) return;
        first = false;
        std::vector<std::string> subfolders;
        for (const auto& entry : entries) {
            if (on_progress_) on_progress_();
            if (aborted_) return;
            if (entry.kind == Kind::Folder) {
                subfolders.push_back(child_path(folder, entry.name));
            } else if (entry.kind == Kind::File && name_selected(entry.name, masks_)) {
                if (on_find_file_) on_find_file_(child_path(folder, entry.name));
            }
        }
        pending.insert(pending.end(), std::make_move_iterator(subfolders.rbegin()),
                       std::make_move_iterator(subfolders.rend()));
    }
}

}  // namespace scanning
