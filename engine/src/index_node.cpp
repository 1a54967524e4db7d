/*
 * Keeps a node's used slots dense and in slot-number order: the bitmap marks which numbers are
 * used, and position turns a number into its array index from used_before_ plus a popcount. fill
 * opens a gap at that index and updates the counts.
 */
#include "engine/src/index_node.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "engine/src/same_hash_keys.h"

namespace engine {

static_assert(alignof(IndexNode) >= 4 && alignof(IndexEntry) >= 4 && alignof(SameHashKeys) >= 4,
              "a slot keeps its tag in the two low bits of the pointer");

IndexNode::~IndexNode() {
    // A slot is non-null for at most one of node() and same_hash_keys(), so only one delete per
    // slot acts; chains are left alone because the pool owns the entries.
    for (std::int32_t p = 0; p < used_slots_; ++p) {
        delete slots_[p].node();
        delete slots_[p].same_hash_keys();
    }
    delete[] slots_;
}

unsigned IndexNode::position(unsigned number) const {
    // Example: number 70 is bit 6 of word 1, so its index is used_before_[1] plus the used bits 0
    // to 5 of word 1.
    const std::uint64_t below = bitmap_[number >> 6] & ((std::uint64_t{1} << (number & 63)) - 1);
    return used_before_[number >> 6] + static_cast<unsigned>(std::popcount(below));
}

void IndexNode::fill(unsigned number, IndexSlot content) {
    const auto used = static_cast<std::size_t>(used_slots_);
    const std::size_t at = position(number);
    // Capacity is used rounded up to a power of two, so 0 or a power of two means no room is left:
    // 4 used grows to 8, while 5 used shifts within 8.
    if (used == 0 || std::has_single_bit(used)) {  // the array is full: grow to the next power of two
        auto* grown = new IndexSlot[std::bit_ceil(used + 1)];
        std::copy(slots_, slots_ + at, grown);
        std::copy(slots_ + at, slots_ + used, grown + at + 1);
        delete[] slots_;
        slots_ = grown;
    } else {
        std::copy_backward(slots_ + at, slots_ + used, slots_ + used + 1);
    }
    slots_[at] = content;
    bitmap_[number >> 6] |= std::uint64_t{1} << (number & 63);
    for (unsigned word = (number >> 6) + 1; word < 4; ++word) ++used_before_[word];
    ++used_slots_;
}

const IndexNode* IndexNode::node_at(unsigned number) const {
    const IndexSlot* held = slot(number);
    return held != nullptr ? held->node() : nullptr;
}

const IndexEntry* IndexNode::chain_at(unsigned number) const {
    const IndexSlot* held = slot(number);
    return held != nullptr ? held->chain() : nullptr;
}

const SameHashKeys* IndexNode::same_hash_keys_at(unsigned number) const {
    const IndexSlot* held = slot(number);
    return held != nullptr ? held->same_hash_keys() : nullptr;
}

}  // namespace engine
