/*
 * Turns one command-line path into a stream of WalkItem callbacks. walk reads the path's kind with
 * lstat. A regular file goes to visit_file, which opens its parent folder. A folder is opened
 * without following a link and listed by walk_folder, which sorts the entries and recurses depth
 * first when asked. Every Scan item carries a shared handle to the open folder and the entry's
 * name there, so that descriptor stays open while any item still holds it. Failures become Error
 * items that carry strerror text, and the walk then goes on with the next entry.
 */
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

using HeldFolder = std::shared_ptr<const platform::UniqueFd>;

// Missing stands for an entry whose kind could not be read; the errno is kept by the caller.
enum class Kind { File, Folder, Link, Other, Missing };

Kind kind_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return Kind::File;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    if (S_ISLNK(st.st_mode)) return Kind::Link;
    return Kind::Other;
}

Kind kind_of_entry(int folder, const char* name, int* error_number) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link report itself as Link, never its target.
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *error_number = errno;
        return Kind::Missing;
    }
    return kind_of(st);
}

Kind kind_of_listed(unsigned char type) {
    switch (type) {
        case DT_REG:
            return Kind::File;
        case DT_DIR:
            return Kind::Folder;
        case DT_LNK:
            return Kind::Link;
        // Some file systems leave d_type unset; Missing here makes walk_folder ask fstatat.
        case DT_UNKNOWN:
            return Kind::Missing;  // asked of the file system
        default:
            return Kind::Other;
    }
}

enum class Use { List, PassThrough };

// The folder opened, or null with *error_number set. A link in the final place is followed only
// for a folder one passes through; one that may not be listed is still passed through.
HeldFolder open_folder(int at, const char* name, Use use, int* error_number) {
    // In List mode O_NOFOLLOW fails with ELOOP when a link stands in the folder's place.
    // PassThrough resolves the command-line parent as given.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (use == Use::List ? O_NOFOLLOW : 0);
    int fd = ::openat(at, name, flags);
    // A folder with search but no read permission cannot be opened for reading, but O_PATH still
    // gives a descriptor that openat can look up names in.
    if (fd < 0 && errno == EACCES && use == Use::PassThrough) fd = ::openat(at, name, flags | O_PATH);
    if (fd < 0) {
        *error_number = errno;
        return nullptr;
    }
    // Shared by every Scan item of this folder and by the recursion below it; the descriptor
    // closes when the last holder lets go.
    return std::make_shared<const platform::UniqueFd>(fd);
}

std::string join(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The folder's own descriptor stays with the caller; listing reads a duplicate.
std::vector<std::pair<std::string, unsigned char>> list_sorted(const platform::UniqueFd& folder, int* error_number) {
    std::vector<std::pair<std::string, unsigned char>> entries;
    // fdopendir takes over its descriptor and closedir closes it, so the listing works on a
    // duplicate and the HeldFolder keeps the original.
    const int listing = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (dir == nullptr) {
        *error_number = errno;
        if (listing >= 0) ::close(listing);
        return entries;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        entries.emplace_back(e->d_name, e->d_type);
    }
    // Pairs compare by name first, and names in one folder are distinct, so this is plain byte
    // order by name.
    std::sort(entries.begin(), entries.end());
    return entries;
}

void walk_folder(const HeldFolder& folder, const std::string& folder_path, bool recursive, bool named,
                 const Excluded& excluded, const std::function<void(WalkItem)>& visit) {
    // Told from the open folder itself, so a mount made meanwhile cannot slip past.
    if (engine::on_kernel_file_system(folder->get())) {
        // Only the folder given on the command line is reported; a kernel-file-system folder met
        // during recursion is passed over silently.
        if (named) visit({folder_path, WalkItem::Status::Skipped, kKernelFileSystem, {}, {}});
        return;
    }
    int error_number = 0;
    const auto entries = list_sorted(*folder, &error_number);
    if (error_number != 0) {
        visit({folder_path,
               WalkItem::Status::Error,
               std::string("Can't open directory: ") + std::strerror(error_number),
               {},
               {}});
        return;
    }
    for (const auto& [name, type] : entries) {
        const std::string path = join(folder_path, name);
        Kind kind = kind_of_listed(type);
        // Reuses error_number, still 0 after a good listing, so that a failed fstatat leaves its
        // own errno.
        if (type == DT_UNKNOWN) kind = kind_of_entry(folder->get(), name.c_str(), &error_number);
        // Only entries that would be scanned or entered ask the exclusion; links and other kinds
        // are dropped anyway.
        if ((kind == Kind::File || (kind == Kind::Folder && recursive)) && excluded && excluded(path)) continue;
        if (kind == Kind::File) {
            visit({path, WalkItem::Status::Scan, {}, folder, name});
        } else if (kind == Kind::Folder && recursive) {
            // Nested folders get named=false, so their kernel-file-system skip prints nothing.
            const HeldFolder below = open_folder(folder->get(), name.c_str(), Use::List, &error_number);
            // ELOOP or ENOTDIR: no longer a folder (a link or a file put in its place); passed
            // over as the walk passes over those.
            if (below)
                walk_folder(below, path, true, false, excluded, visit);
            else if (error_number != ELOOP && error_number != ENOTDIR && error_number != ENOENT)
                visit({path,
                       WalkItem::Status::Error,
                       std::string("Can't open directory: ") + std::strerror(error_number),
                       {},
                       {}});
        } else if (kind == Kind::Missing) {
            // Links, other kinds, and folders when not recursive fall through every branch and
            // produce no item.
            visit({path, WalkItem::Status::Error, std::strerror(error_number), {}, {}});
        }
    }
}

// The command-line path split at its last "/": its folder (the current one for a bare name).
std::pair<std::string, std::string> split(const std::string& path) {
    // For example, "/etc" splits into {"/", "etc"}, "a.txt" into {".", "a.txt"}, and "tree/b.txt"
    // into {"tree", "b.txt"}.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

void visit_file(const std::string& path, const std::function<void(WalkItem)>& visit) {
    const auto [folder_path, name] = split(path);
    int error_number = 0;
    // A folder one may pass but not list still holds the file: O_PATH is enough for openat.
    HeldFolder folder = open_folder(AT_FDCWD, folder_path.c_str(), Use::PassThrough, &error_number);
    if (!folder) {
        visit({path, WalkItem::Status::Error, std::strerror(error_number), {}, {}});
        return;
    }
    visit({path, WalkItem::Status::Scan, {}, std::move(folder), name});
}

}  // namespace

void walk(const std::string& path, bool recursive, const Excluded& excluded,
          const std::function<void(WalkItem)>& visit) {
    // Checked before lstat, so an excluded path is never touched at all.
    if (excluded && excluded(path)) {
        visit({path, WalkItem::Status::Skipped, kExcluded, {}, {}});
        return;
    }
    struct stat st {};
    // lstat so that a link given on the command line is reported as a link, not as its target.
    if (::lstat(path.c_str(), &st) != 0) {
        visit({path, WalkItem::Status::Error, std::strerror(errno), {}, {}});
        return;
    }
    switch (kind_of(st)) {
        case Kind::File:
            visit_file(path, visit);
            break;
        case Kind::Folder: {
            int error_number = 0;
            // lstat found a folder, but if a link has been put there since, O_NOFOLLOW makes the
            // open fail and an error is reported.
            const HeldFolder folder = open_folder(AT_FDCWD, path.c_str(), Use::List, &error_number);
            if (folder)
                walk_folder(folder, path, recursive, true, excluded, visit);
            else
                visit({path,
                       WalkItem::Status::Error,
                       std::string("Can't open directory: ") + std::strerror(error_number),
                       {},
                       {}});
            break;
        }
        case Kind::Link:
            visit({path, WalkItem::Status::Skipped, kLinkNotFollowed, {}, {}});
            break;
        case Kind::Other:
        // kind_of never returns Missing; the case only completes the switch.
        case Kind::Missing:
            visit({path, WalkItem::Status::Skipped, "not a regular file", {}, {}});
            break;
    }
}

}  // namespace vamscan
