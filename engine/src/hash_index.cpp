#include "engine/src/hash_index.h"

#include <array>
#include <stdexcept>

#include "engine/src/key_comparison.h"
#include "engine/src/same_hash_keys.h"

namespace engine {
namespace {

constexpr std::size_t kMaxChain = 8;
constexpr std::size_t kStageLimit = 1 << 16;  // 1.5 MiB of staged keys; larger batches gain nothing

// The full hash rotated for a node of the given depth.
std::uint32_t hash_at_depth(std::uint32_t hash, std::int32_t depth) {
    return std::rotr(hash, static_cast<int>(8 * (depth % 4)));
}

void check_key_size(std::string_view key) {
    if (key.size() > UINT32_MAX) throw std::length_error("index key too long");
}

}  // namespace

void HashIndex::add(std::string_view key, IndexValue value) {
    check_key_size(key);
    add_entry(key, value, key_hash(key));
}

bool HashIndex::find(std::string_view key, IndexValue& value) const {
    return find_entry(key, key_hash(key), value);
}

bool HashIndex::same_key(std::string_view a, std::string_view b) const {
    return same_key_text(a, b, letter_case_);
}

IndexNode& HashIndex::ensure_top() {
    if (!top_) top_ = std::make_unique<IndexNode>(0);
    return *top_;
}

void HashIndex::add_entry(std::string_view key, IndexValue value, std::uint32_t hash) {
    IndexEntry* const entry = entries_.take();
    *entry = IndexEntry{key.data(), static_cast<std::uint32_t>(key.size()), hash, value, nullptr};
    if (insert(ensure_top(), entry, hash) != entry) {
        entries_.give_back(entry);  // the key was present; only its value changed
        return;
    }
    entry->key_text = key_texts_.copy(key).data();  // the entry must not keep the caller's text
}

bool HashIndex::find_entry(std::string_view key, std::uint32_t hash, IndexValue& value) const {
    return top_ && lookup(*top_, key, hash, value);
}

IndexEntry* HashIndex::insert(IndexNode& start, IndexEntry* entry, std::uint32_t h) {
    IndexNode* node = &start;
    for (;; h = rotate_hash(h)) {
        const unsigned number = h & 0xFF;
        IndexSlot* const slot = node->slot(number);
        if (slot == nullptr) {
            entry->next = nullptr;
            node->fill(number, IndexSlot(entry));
            return entry;
        }
        if (IndexNode* const deeper = slot->node()) {
            node = deeper;
            continue;
        }
        if (SameHashKeys* const keys = slot->same_hash_keys()) {
            if (keys->hash() == entry->hash) return keys->insert(entry);
            split(*node, *slot, entry);
            return entry;
        }
        return insert_in_chain(*node, *slot, entry);
    }
}

IndexEntry* HashIndex::insert_in_chain(IndexNode& node, IndexSlot& slot, IndexEntry* entry) {
    IndexEntry* const head = slot.chain();
    std::size_t length = 0;
    bool one_full_hash = true;
    for (IndexEntry* e = head; e != nullptr; e = e->next, ++length) {
        if (e->hash != entry->hash) {
            one_full_hash = false;
        } else if (same_key(e->key(), entry->key())) {
            e->value = entry->value;
            return e;
        }
    }
    if (length < kMaxChain) {
        entry->next = head;
        slot = IndexSlot(entry);
    } else if (one_full_hash) {
        slot = IndexSlot(gather(head, entry));
    } else {
        split(node, slot, entry);
    }
    return entry;
}

// A full chain whose keys and the new one share the whole hash: going deeper can never part
// them, so they move into a set ordered by text.
SameHashKeys* HashIndex::gather(IndexEntry* chain, IndexEntry* entry) {
    auto keys = std::make_unique<SameHashKeys>(entry->hash, letter_case_);
    for (IndexEntry* e = chain; e != nullptr; e = e->next) keys->insert(e);
    keys->insert(entry);
    return keys.release();
}

// What slot holds moves into a new node one level down, followed by entry. A chain's entries
// move as they are, with their keys and values; keys of one full hash move as a whole.
void HashIndex::split(IndexNode& node, IndexSlot& slot, IndexEntry* entry) {
    auto deeper = std::make_unique<IndexNode>(node.depth() + 1);
    if (const SameHashKeys* keys = slot.same_hash_keys()) {
        deeper->fill(hash_at_depth(keys->hash(), deeper->depth()) & 0xFF, slot);
    } else {
        for (IndexEntry* e = slot.chain(); e != nullptr;) {
            IndexEntry* const next = e->next;
            insert(*deeper, e, hash_at_depth(e->hash, deeper->depth()));
            e = next;
        }
    }
    insert(*deeper, entry, hash_at_depth(entry->hash, deeper->depth()));
    slot = IndexSlot(deeper.release());
}

bool HashIndex::lookup(const IndexNode& start, std::string_view key, std::uint32_t h, IndexValue& value) const {
    const IndexNode* node = &start;
    for (;; h = rotate_hash(h)) {
        const IndexSlot* const slot = node->slot(h & 0xFF);
        if (slot == nullptr) return false;
        if (const IndexNode* const deeper = slot->node()) {
            node = deeper;
            continue;
        }
        const std::uint32_t hash = std::rotl(h, static_cast<int>(8 * (node->depth() % 4)));
        if (const SameHashKeys* const keys = slot->same_hash_keys()) {
            const IndexEntry* const e = keys->hash() == hash ? keys->find(key) : nullptr;
            if (e != nullptr) value = e->value;
            return e != nullptr;
        }
        for (const IndexEntry* e = slot->chain(); e != nullptr; e = e->next) {
            if (e->hash == hash && same_key(e->key(), key)) {
                value = e->value;
                return true;
            }
        }
        return false;
    }
}

void HashIndex::stage(std::string_view key, IndexValue value) {
    check_key_size(key);
    const std::string_view copy = key_texts_.copy(key);
    staged_.push_back({key_hash(key), static_cast<std::uint32_t>(copy.size()), copy.data(), value});
    if (staged_.size() == kStageLimit) flush();
}

// A stable radix sort on the hash bytes, the top node's byte most significant: the order in
// which the trie descends, with equal hashes kept in staging order.
void HashIndex::sort_staged() {
    sort_scratch_.resize(staged_.size());
    for (const int byte : {3, 2, 1, 0}) {
        std::array<std::size_t, 257> start{};
        for (const StagedKey& s : staged_) ++start[((s.hash >> (8 * byte)) & 0xFF) + 1];
        for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
        for (const StagedKey& s : staged_) sort_scratch_[start[(s.hash >> (8 * byte)) & 0xFF]++] = s;
        staged_.swap(sort_scratch_);
    }
}

void HashIndex::flush() {
    if (staged_.empty()) return;
    sort_staged();
    IndexNode& root = ensure_top();
    for (const StagedKey& s : staged_) {
        IndexEntry* const entry = entries_.take();
        *entry = IndexEntry{s.key_text, s.key_size, s.hash, s.value, nullptr};
        if (insert(root, entry, s.hash) != entry) entries_.give_back(entry);
    }
    staged_.clear();
}

}  // namespace engine
