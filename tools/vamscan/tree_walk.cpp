#include "tools/vamscan/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/src/file_scan.h"

namespace vamscan {
namespace {

enum class Kind { File, Folder, Link, Other, Missing };

Kind kind_of(const std::string& path, int* error_number) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        *error_number = errno;
        return Kind::Missing;
    }
    if (S_ISREG(st.st_mode)) return Kind::File;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    if (S_ISLNK(st.st_mode)) return Kind::Link;
    return Kind::Other;
}

std::string join(const std::string& folder, const char* name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

struct Entry {
    std::string name;
    unsigned char type;
};

void walk_folder(const std::string& folder, bool recursive, bool named, const Excluded& excluded,
                 const std::function<void(WalkItem)>& visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        visit({folder, WalkItem::Status::Error, std::string("Can't open directory: ") + std::strerror(errno)});
        return;
    }
    // Told from the open folder itself, so a mount made meanwhile cannot slip past.
    if (engine::on_kernel_file_system(::dirfd(dir))) {
        ::closedir(dir);
        if (named) visit({folder, WalkItem::Status::Skipped, kKernelFileSystem});
        return;
    }
    std::vector<Entry> entries;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        entries.push_back({e->d_name, e->d_type});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& e : entries) {
        const std::string path = join(folder, e.name.c_str());
        Kind kind = Kind::Other;
        int error_number = 0;
        switch (e.type) {
            case DT_REG:
                kind = Kind::File;
                break;
            case DT_DIR:
                kind = Kind::Folder;
                break;
            case DT_LNK:
                kind = Kind::Link;
                break;
            case DT_UNKNOWN:
                kind = kind_of(path, &error_number);
                break;
            default:
                kind = Kind::Other;
                break;
        }
        if ((kind == Kind::File || (kind == Kind::Folder && recursive)) && excluded && excluded(path)) continue;
        if (kind == Kind::File)
            visit({path, WalkItem::Status::Scan, {}});
        else if (kind == Kind::Folder && recursive)
            walk_folder(path, true, false, excluded, visit);
        else if (kind == Kind::Missing)
            visit({path, WalkItem::Status::Error, std::strerror(error_number)});
    }
}

}  // namespace

void walk(const std::string& path, bool recursive, const Excluded& excluded,
          const std::function<void(WalkItem)>& visit) {
    if (excluded && excluded(path)) {
        visit({path, WalkItem::Status::Skipped, kExcluded});
        return;
    }
    int error_number = 0;
    switch (kind_of(path, &error_number)) {
        case Kind::File:
            visit({path, WalkItem::Status::Scan, {}});
            break;
        case Kind::Folder:
            walk_folder(path, recursive, true, excluded, visit);
            break;
        case Kind::Link:
            visit({path, WalkItem::Status::Skipped, "symbolic link not followed"});
            break;
        case Kind::Other:
            visit({path, WalkItem::Status::Skipped, "not a regular file"});
            break;
        case Kind::Missing:
            visit({path, WalkItem::Status::Error, std::strerror(error_number)});
            break;
    }
}

}  // namespace vamscan
