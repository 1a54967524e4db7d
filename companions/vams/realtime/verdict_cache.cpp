/*
 * Keeps scan verdicts in a map from device and inode to positions in a list kept in order of use,
 * so a lookup, its move to the front and the eviction of the least recently used entry each take
 * constant time. Every public call holds the one mutex. A stored verdict counts only while the
 * whole file version still equals the stored one, and clear() raises a generation that store()
 * compares with the caller's, so a scan that began before a reload cannot put an old verdict back.
 */
#include "companions/vams/realtime/verdict_cache.h"

#include <algorithm>

namespace vams {
namespace {

// Folds seconds and nanoseconds into one count so each time compares as a single integer: 3 s and
// 5 ns give 3,000,000,005.
std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FileVersion FileVersion::of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

// A capacity of 0 becomes 1; otherwise store() would find the map "full" while empty and evict
// from an empty list.
VerdictCache::VerdictCache(std::size_t capacity) : capacity_(std::max<std::size_t>(1, capacity)) {}

std::optional<VerdictCache::Detection> VerdictCache::find(const FileVersion& file) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find({file.device, file.inode});
    // Same inode but another version means the file changed since it was read: a miss, and the old
    // entry stays until store() or forget() replaces it.
    if (found == entries_.end() || !(found->second->file == file)) return std::nullopt;
    // splice moves the node to the front without invalidating the iterator the map holds for it.
    order_.splice(order_.begin(), order_, found->second);
    return found->second->detection;
}

void VerdictCache::store(const FileVersion& file, Detection detection, std::uint64_t generation) {
    const std::lock_guard lock(mutex_);
    // A scan whose generation predates the last clear() used the old databases, so its verdict is
    // dropped.
    if (generation != generation_) return;
    const InodeKey key{file.device, file.inode};
    // A known inode is updated in place, so one inode never has two entries.
    if (const auto found = entries_.find(key); found != entries_.end()) {
        found->second->file = file;
        found->second->detection = detection;
        order_.splice(order_.begin(), order_, found->second);
        return;
    }
    if (entries_.size() >= capacity_) {
        // The map key is erased first, while back() still names the entry being evicted.
        entries_.erase({order_.back().file.device, order_.back().file.inode});
        order_.pop_back();
    }
    order_.push_front({file, detection});
    entries_.emplace(key, order_.begin());
}

void VerdictCache::forget(dev_t device, ino_t inode) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find({device, inode});
    if (found == entries_.end()) return;
    order_.erase(found->second);
    entries_.erase(found);
}

void VerdictCache::clear() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
    order_.clear();
    ++generation_;
}

std::uint64_t VerdictCache::generation() const {
    const std::lock_guard lock(mutex_);
    return generation_;
}

std::size_t VerdictCache::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace vams
