// One key of the hash index with its value, and the pool the index takes entries from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace engine {

// What the index maps a key to; the loader stores line numbers.
using IndexValue = std::intptr_t;

// One entry of a chain. The key text belongs to the index; hash is the key's full hash, kept so
// that a split hashes nothing again and a chain compares texts only on a hash match.
struct IndexEntry {
    const char* key_text = nullptr;
    std::uint32_t key_size = 0;
    std::uint32_t hash = 0;
    IndexValue value = 0;
    IndexEntry* next = nullptr;

    std::string_view key() const { return {key_text, key_size}; }
};

// Entries handed out from blocks of 1,024, all released with the pool; an entry given back is
// handed out again first.
class IndexEntryPool {
public:
    IndexEntry* take() {
        if (returned_ != nullptr) {
            IndexEntry* const entry = returned_;
            returned_ = entry->next;
            return entry;
        }
        if (left_in_block_ == 0) {
            blocks_.push_back(std::make_unique<IndexEntry[]>(kBlockSize));
            left_in_block_ = kBlockSize;
        }
        return &blocks_.back()[kBlockSize - left_in_block_--];
    }

    void give_back(IndexEntry* entry) {
        entry->next = returned_;
        returned_ = entry;
    }

private:
    static constexpr std::size_t kBlockSize = 1024;
    std::vector<std::unique_ptr<IndexEntry[]>> blocks_;
    std::size_t left_in_block_ = 0;
    IndexEntry* returned_ = nullptr;
};

}  // namespace engine
