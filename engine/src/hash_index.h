// The index of database keys: a trie of 256-way nodes, each numbered by the next byte of the
// key's 32-bit hash (the top node by the lowest byte), with chains of at most 8 entries in the
// slots. The ninth distinct key that reaches a full chain turns its slot into a deeper node,
// unless all nine share the whole hash: those no depth can part, and they go into a set ordered
// by text (SameHashKeys), so that such keys cost O(log n) comparisons each rather than a walk
// of one ever longer chain. The index only grows; it is released as a whole.
//
// Entries come from a pool and key texts from an arena, both owned by the index, so releasing
// it frees blocks rather than one allocation per key.
#pragma once
#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/src/index_entry.h"
#include "engine/src/index_node.h"
#include "engine/src/string_hash.h"
#include "engine/src/text_arena.h"

namespace engine {

class HashIndex {
public:
    explicit HashIndex(LetterCase letter_case = LetterCase::Ignored) : letter_case_(letter_case) {}
    ~HashIndex() = default;
    HashIndex(const HashIndex&) = delete;
    HashIndex& operator=(const HashIndex&) = delete;

    // Stores the pair. A key already present (by same_key) gets the new value and keeps the
    // text it was first added with. The index keeps its own copy of a new key's text.
    void add(std::string_view key, IndexValue value);
    // True and value set when the key is present; value untouched otherwise.
    bool find(std::string_view key, IndexValue& value) const;

    // add for bulk loads: staged keys are inserted in the order of their hash bytes as the trie
    // descends, so that consecutive inserts share nodes. The result equals adding them one by
    // one in staging order. Staged keys take effect at flush (or once enough are staged), so
    // flush before any find.
    void stage(std::string_view key, IndexValue value);
    void flush();

    // The hash that places a key in the trie.
    std::uint32_t key_hash(std::string_view key) const { return string_hash(key, letter_case_); }
    // Whether two texts are the same key: equal bytes, ASCII letters folded unless case matters.
    bool same_key(std::string_view a, std::string_view b) const;
    // The hash as the next level down reads it: a node of depth d uses byte d mod 4.
    static std::uint32_t rotate_hash(std::uint32_t h) { return std::rotr(h, 8); }

    // Null until the first key arrives.
    const IndexNode* top_node() const { return top_.get(); }

private:
    struct StagedKey {
        std::uint32_t hash;
        std::uint32_t key_size;
        const char* key_text;
        IndexValue value;
    };

    IndexNode& ensure_top();  // the top node, made on first use
    void add_entry(std::string_view key, IndexValue value, std::uint32_t hash);
    bool find_entry(std::string_view key, std::uint32_t hash, IndexValue& value) const;
    // h is the entry's hash rotated for the node's depth. Returns the entry that holds the key
    // afterwards: entry itself, or the earlier entry of the same key, whose value it replaced.
    IndexEntry* insert(IndexNode& node, IndexEntry* entry, std::uint32_t h);
    IndexEntry* insert_in_chain(IndexNode& node, IndexSlot& slot, IndexEntry* entry);
    SameHashKeys* gather(IndexEntry* chain, IndexEntry* entry);
    void split(IndexNode& node, IndexSlot& slot, IndexEntry* entry);
    bool lookup(const IndexNode& node, std::string_view key, std::uint32_t h, IndexValue& value) const;
    void sort_staged();

    LetterCase letter_case_;
    std::unique_ptr<IndexNode> top_;
    IndexEntryPool entries_;
    TextArena key_texts_{64 * 1024};
    std::vector<StagedKey> staged_, sort_scratch_;
};

}  // namespace engine
