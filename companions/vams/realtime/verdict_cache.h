// What real-time protection found in a file's content, remembered per file so that a program
// started a thousand times is read once.
//
// An entry is found only while the file is the one that was read: same device and inode, same
// size, same modification and change times (any write or chmod moves the change time, and a
// program cannot set it back). Entries belong to the databases they were scanned with: clear()
// drops them all and refuses what scans begun before it try to store afterwards.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vams {

struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    static FileVersion of(const struct stat& info);
    bool operator==(const FileVersion&) const = default;
};

class VerdictCache {
public:
    // The verdict of one content scan: the detection name (lasting, from the engine), or null
    // for clean content.
    using Detection = const char*;

    explicit VerdictCache(std::size_t capacity);

    // The verdict for this version of the file, if it was scanned since the last clear().
    std::optional<Detection> find(const FileVersion& file);
    // Remembers a verdict found by a scan that began at `generation`; ignored when a clear()
    // came in between. The least recently used entry makes room.
    void store(const FileVersion& file, Detection detection, std::uint64_t generation);
    // Forgets whatever is known about this inode, before its new content is scanned.
    void forget(dev_t device, ino_t inode);
    // Drops every entry (the databases changed).
    void clear();
    // Take it before the databases a scan uses.
    std::uint64_t generation() const;
    std::size_t size() const;

private:
    struct InodeKey {
        dev_t device;
        ino_t inode;
        bool operator==(const InodeKey&) const = default;
    };
    struct InodeHash {
        std::size_t operator()(const InodeKey& key) const {
            return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(key.inode) * 0x9E3779B97F4A7C15ull ^
                                              static_cast<std::uint64_t>(key.device));
        }
    };
    struct Entry {
        FileVersion file;
        Detection detection;
    };
    using Order = std::list<Entry>;  // most recently used first

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    Order order_;
    std::unordered_map<InodeKey, Order::iterator, InodeHash> entries_;
    std::uint64_t generation_ = 0;
};

}  // namespace vams
