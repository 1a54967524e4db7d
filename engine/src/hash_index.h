// A trie of 256-way nodes indexed by successive bytes of a 32-bit key hash, with chains of at
// most 8 entries at the leaves. It only grows; the whole index is released at once.
//
// Layout: a node keeps its 256 slots as a bitmap plus a dense array of the non-empty ones, so a
// large index costs memory per used slot rather than per node. Depth and UsedSlots behave as for
// a plain 256-slot node. Entries and stored key texts come from pools owned by the trie.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace engine {

using TrieValue = std::intptr_t;

class THashTrie;

// One entry of a chain. The key text is the trie's own copy; Hash is its full key hash, kept so
// that a split re-hashes nothing and a lookup compares texts only on a hash match.
struct TLinkedItem {
    const char* KeyText = nullptr;
    std::uint32_t KeySize = 0;
    std::uint32_t Hash = 0;
    TrieValue Value = 0;
    TLinkedItem* Next = nullptr;

    std::string_view Key() const { return {KeyText, KeySize}; }
};

class TTreeItem {
public:
    TTreeItem(THashTrie* owner, std::int32_t depth);
    ~TTreeItem();
    TTreeItem(const TTreeItem&) = delete;
    TTreeItem& operator=(const TTreeItem&) = delete;

    // h is the entry's hash already rotated for this node's depth. Returns the entry that now
    // holds the key: item itself, or the existing entry whose value was replaced.
    TLinkedItem* Insert(TLinkedItem* item, std::uint32_t h);
    bool Lookup(std::string_view key, std::uint32_t h, TrieValue& value) const;
    static std::uint32_t RotateHash(std::uint32_t h) { return (h >> 8) | (h << 24); }

    THashTrie* const OwnerTrie;
    const std::int32_t Depth;
    std::int32_t UsedSlots = 0;

    // Observers for tests and diagnostics.
    const TTreeItem* NodeAt(unsigned slot) const;     // null unless the slot holds a node
    const TLinkedItem* ChainAt(unsigned slot) const;  // null unless the slot holds a chain

private:
    using Slot = std::uintptr_t;  // tagged: low bit set for a node, clear for a chain head
    static constexpr unsigned kSlotCount = 256;
    static constexpr std::size_t kMaxChain = 8;

    bool has(unsigned slot) const { return (bitmap_[slot >> 6] >> (slot & 63)) & 1; }
    unsigned position(unsigned slot) const;  // index into slots_ of a used slot
    Slot slot_value(unsigned slot) const { return has(slot) ? slots_[position(slot)] : 0; }
    void add_slot(unsigned slot, Slot value);
    void split(unsigned slot, TLinkedItem* chain, TLinkedItem* item);

    std::uint64_t bitmap_[4] = {};
    std::uint8_t used_before_[4] = {};  // used slots in the bitmap words before each word
    Slot* slots_ = nullptr;             // capacity: UsedSlots rounded up to a power of two
};

class THashTrie {
public:
    THashTrie();
    virtual ~THashTrie();
    THashTrie(const THashTrie&) = delete;
    THashTrie& operator=(const THashTrie&) = delete;

    const TTreeItem* TopNode() const { return top_.get(); }

    virtual std::uint32_t KeyHash(std::string_view key) const = 0;
    // Releases what one entry holds; both are reset afterwards.
    virtual void ReleaseEntry(std::string_view& key, TrieValue& value) = 0;
    virtual bool SameKey(std::string_view a, std::string_view b) const = 0;

protected:
    // key may be the caller's text; the trie keeps its own copy when the key is new.
    void AddEntry(std::string_view key, TrieValue value, std::uint32_t hash);
    bool FindEntry(std::string_view key, std::uint32_t hash, TrieValue& value) const;
    // Bulk loading: staged entries are inserted in the order of their hash bytes, as the trie
    // descends, so that consecutive inserts share nodes. The result equals adding them one by one
    // in staging order (equal hashes keep that order). Flush before any lookup.
    void StageEntry(std::string_view key, TrieValue value, std::uint32_t hash);
    void FlushStaged();
    // Releases every node and entry through ReleaseEntry. Derived destructors call it, because
    // the virtual operations are gone by the time the base destructor runs.
    void DestroyNodes();

private:
    friend class TTreeItem;
    void release_chain(TLinkedItem* head);
    TLinkedItem* new_item();
    void recycle_item(TLinkedItem* item);
    std::string_view copy_key(std::string_view key);

    struct Staged {
        std::uint32_t hash;
        std::uint32_t key_size;
        const char* key_text;
        TrieValue value;
    };
    void sort_staged();

    std::unique_ptr<TTreeItem> top_;
    bool releasing_in_base_ = false;
    std::vector<Staged> staged_, sort_scratch_;
    std::vector<std::unique_ptr<TLinkedItem[]>> item_blocks_;
    std::size_t items_left_in_block_ = 0;
    TLinkedItem* free_items_ = nullptr;
    std::vector<std::unique_ptr<char[]>> key_blocks_;
    char* key_cursor_ = nullptr;
    std::size_t key_bytes_left_ = 0;
};

class TStringHashTrie : public THashTrie {
public:
    TStringHashTrie() = default;
    ~TStringHashTrie() override;

    // Stores the pair; an existing key (letter case ignored) gets the new value and keeps the
    // text it was first added with.
    void Add(std::string_view key, TrieValue value);
    // True and value set when present; value untouched otherwise.
    bool Find(std::string_view key, TrieValue& value) const;
    // Add for bulk loads: takes effect at Flush (or when enough keys are staged).
    void Stage(std::string_view key, TrieValue value);
    void Flush() { FlushStaged(); }

    std::uint32_t KeyHash(std::string_view key) const override { return StringHash(key); }
    void ReleaseEntry(std::string_view& key, TrieValue& value) override;
    bool SameKey(std::string_view a, std::string_view b) const override;

    // Complement of the standard CRC-32 of the key, upper-cased unless CaseSensitive.
    std::uint32_t StringHash(std::string_view key) const;

    bool CaseSensitive = false;
    // Values are plain integers here, never owned by the index.
    static constexpr bool OwnsValues = false;

    std::size_t ReleasedEntries() const { return released_entries_; }

private:
    std::size_t released_entries_ = 0;
};

}  // namespace engine
