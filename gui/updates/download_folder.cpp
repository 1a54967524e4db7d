#include "gui/updates/download_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gui/updates/update_error.h"

namespace updates {

namespace {

constexpr const char* kFolderPattern = ".download-XXXXXX";

}  // namespace

DownloadFolder::DownloadFolder(const std::string& parent) {
    parent_.reset(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_) throw UpdateError("Cannot open \"" + parent + "\": " + std::strerror(errno));
    std::string path = parent + "/" + kFolderPattern;
    if (::mkdtemp(path.data()) == nullptr)
        throw UpdateError("Cannot make a download folder in \"" + parent + "\": " + std::strerror(errno));
    path_ = path;
    const std::string name = path.substr(parent.size() + 1);
    folder_.reset(::openat(parent_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // mkdtemp made it 0700 and ours; anything else now stands in its place.
    if (!folder_ || ::fstat(folder_.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        const int error = folder_ ? EPERM : errno;
        folder_.reset();
        throw UpdateError("Cannot use the download folder \"" + path_ + "\": " + std::strerror(error));
    }
}

DownloadFolder::~DownloadFolder() {
    if (!folder_) return;
    for (const auto& name : created_) ::unlinkat(folder_.get(), name.c_str(), 0);
    // Made by its name, since a folder is removed only through its parent; if another account
    // swapped it meanwhile, an empty folder of theirs goes, and a full one stays.
    const std::string name = path_.substr(path_.rfind('/') + 1);
    ::unlinkat(parent_.get(), name.c_str(), AT_REMOVEDIR);
}

platform::UniqueFd DownloadFolder::create(const std::string& name) {
    platform::UniqueFd fd(
        ::openat(folder_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd) throw UpdateError("Cannot create \"" + path_ + "/" + name + "\": " + std::strerror(errno));
    created_.push_back(name);
    return fd;
}

void DownloadFolder::move_out(const std::string& name, const std::string& destination) {
    if (::renameat(folder_.get(), name.c_str(), AT_FDCWD, destination.c_str()) != 0)
        throw UpdateError("Cannot install \"" + destination + "\": " + std::strerror(errno));
    created_.erase(std::remove(created_.begin(), created_.end(), name), created_.end());
}

}  // namespace updates
