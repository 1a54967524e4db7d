/*
 * Reports any change to one file by comparing a fresh stat snapshot with the one kept from the
 * last call. The constructor takes the first snapshot, so only changes made after construction
 * count.
 */
#include "companions/vams/file_change_watch.h"

namespace vams {
namespace {

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool FileChangeWatch::Stamp::operator==(const Stamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           same_time(modified, other.modified) && same_time(changed, other.changed);
}

FileChangeWatch::FileChangeWatch(std::string path) : path_(std::move(path)), last_(stamp()) {}

FileChangeWatch::Stamp FileChangeWatch::stamp() const {
    struct stat status {};
    // A failed stat yields a default Stamp. A file that stays missing reports no change, while its
    // disappearance or return reports one.
    if (::stat(path_.c_str(), &status) != 0) return {};
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool FileChangeWatch::changed() {
    const Stamp now = stamp();
    if (now == last_) return false;
    last_ = now;
    return true;
}

}  // namespace vams
