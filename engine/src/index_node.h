// One node of the hash index: 256 slots numbered by one byte of the key hash, each empty, or
// holding a deeper node, the head of a chain of entries, or keys that share their whole hash.
//
// Layout: the used slots sit in a dense array found through a 256-bit bitmap, so a large index
// costs memory per used slot rather than 256 pointers per node. Seen from outside, the node
// behaves as a plain array of 256 slots: depth and used_slots count as they would there.
#pragma once
#include <cstdint>

#include "engine/src/index_entry.h"

namespace engine {

class IndexNode;
class SameHashKeys;

// What a used slot holds: a pointer tagged in its two low bits with the kind of what it points to.
class IndexSlot {
public:
    IndexSlot() = default;
    explicit IndexSlot(IndexNode* node) : bits_(tagged(node, kNodeTag)) {}
    explicit IndexSlot(IndexEntry* chain_head) : bits_(tagged(chain_head, kChainTag)) {}
    explicit IndexSlot(SameHashKeys* keys) : bits_(tagged(keys, kSameHashTag)) {}

    // Null unless the slot holds that kind.
    IndexNode* node() const { return pointer<IndexNode>(kNodeTag); }
    IndexEntry* chain() const { return pointer<IndexEntry>(kChainTag); }
    SameHashKeys* same_hash_keys() const { return pointer<SameHashKeys>(kSameHashTag); }

private:
    static constexpr std::uintptr_t kChainTag = 0, kNodeTag = 1, kSameHashTag = 2, kTagBits = 3;

    static std::uintptr_t tagged(const void* pointer, std::uintptr_t tag) {
        return reinterpret_cast<std::uintptr_t>(pointer) | tag;
    }
    template <class T>
    T* pointer(std::uintptr_t tag) const {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): a tagged pointer; its low bits carry the kind
        return (bits_ & kTagBits) == tag ? reinterpret_cast<T*>(bits_ & ~kTagBits) : nullptr;
    }

    std::uintptr_t bits_ = 0;  // 0 only in the unused capacity of a node
};

class IndexNode {
public:
    static constexpr unsigned kSlotCount = 256;

    explicit IndexNode(std::int32_t depth) : depth_(depth) {}
    // Deletes the deeper nodes and the same-hash key sets; entries belong to the index's pool.
    ~IndexNode();
    IndexNode(const IndexNode&) = delete;
    IndexNode& operator=(const IndexNode&) = delete;

    // 0 for the top node, one more for each level down.
    std::int32_t depth() const { return depth_; }
    // The number of slots that are not empty.
    std::int32_t used_slots() const { return used_slots_; }

    // Null when the slot is empty. The pointer stays valid until the next fill of this node.
    IndexSlot* slot(unsigned number) { return is_used(number) ? &slots_[position(number)] : nullptr; }
    const IndexSlot* slot(unsigned number) const { return is_used(number) ? &slots_[position(number)] : nullptr; }
    // Puts content into an empty slot.
    void fill(unsigned number, IndexSlot content);

    // Observers for tests and diagnostics: null unless the slot holds that kind.
    const IndexNode* node_at(unsigned number) const;
    const IndexEntry* chain_at(unsigned number) const;
    const SameHashKeys* same_hash_keys_at(unsigned number) const;

private:
    bool is_used(unsigned number) const { return (bitmap_[number >> 6] >> (number & 63)) & 1; }
    unsigned position(unsigned number) const;  // index into slots_ of a used slot

    std::int32_t depth_;
    std::int32_t used_slots_ = 0;
    std::uint64_t bitmap_[4] = {};
    std::uint8_t used_before_[4] = {};  // used slots in the bitmap words before each word
    IndexSlot* slots_ = nullptr;        // capacity: used_slots_ rounded up to a power of two
};

}  // namespace engine
