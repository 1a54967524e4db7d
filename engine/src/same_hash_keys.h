// Keys that share the whole 32-bit hash, more of them than a chain holds. No depth of the trie
// can part them, and databases can be made of such keys (four chosen bytes steer a CRC), so
// they are kept ordered by text: adding or finding one takes O(log n) comparisons where a chain
// would compare with every key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "engine/src/index_entry.h"
#include "engine/src/key_comparison.h"

namespace engine {

class SameHashKeys {
public:
    SameHashKeys(std::uint32_t hash, LetterCase letter_case) : hash_(hash), entries_(TextOrder{letter_case}) {}

    std::uint32_t hash() const { return hash_; }
    std::size_t size() const { return entries_.size(); }

    // entry's hash must be hash(). Returns the entry that holds the key afterwards: entry itself,
    // or the earlier entry of the same key, whose value it replaced.
    IndexEntry* insert(IndexEntry* entry);
    // Null when the key is absent.
    const IndexEntry* find(std::string_view key) const;

private:
    struct TextOrder {
        using is_transparent = void;
        LetterCase letter_case;

        bool operator()(const IndexEntry* a, const IndexEntry* b) const {
            return order_key_text(a->key(), b->key(), letter_case) < 0;
        }
        bool operator()(const IndexEntry* a, std::string_view b) const {
            return order_key_text(a->key(), b, letter_case) < 0;
        }
        bool operator()(std::string_view a, const IndexEntry* b) const {
            return order_key_text(a, b->key(), letter_case) < 0;
        }
    };

    std::uint32_t hash_;
    std::set<IndexEntry*, TextOrder> entries_;
};

}  // namespace engine
