#include "engine/src/hash_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/src/string_hash.h"
#include "engine/src/upper_case.h"

namespace engine {
namespace {

constexpr std::uintptr_t kNodeTag = 1;
constexpr std::size_t kItemsPerBlock = 1024;
constexpr std::size_t kKeyBlockBytes = 64 * 1024;

// The full hash rotated for a node of the given depth.
std::uint32_t hash_at_depth(std::uint32_t hash, std::int32_t depth) {
    return std::rotr(hash, static_cast<int>(8 * (depth % 4)));
}

TTreeItem* as_node(std::uintptr_t slot) {
    return (slot & kNodeTag) ? reinterpret_cast<TTreeItem*>(slot & ~kNodeTag) : nullptr;
}
TLinkedItem* as_chain(std::uintptr_t slot) {
    return (slot != 0 && !(slot & kNodeTag)) ? reinterpret_cast<TLinkedItem*>(slot) : nullptr;
}

}  // namespace

// ---- TTreeItem ------------------------------------------------------------------------------

TTreeItem::TTreeItem(THashTrie* owner, std::int32_t depth) : OwnerTrie(owner), Depth(depth) {}

TTreeItem::~TTreeItem() {
    for (std::int32_t p = 0; p < UsedSlots; ++p) {
        if (TTreeItem* node = as_node(slots_[p])) {
            delete node;
        } else {
            OwnerTrie->release_chain(as_chain(slots_[p]));
        }
    }
    delete[] slots_;
}

unsigned TTreeItem::position(unsigned slot) const {
    const std::uint64_t below = bitmap_[slot >> 6] & ((std::uint64_t{1} << (slot & 63)) - 1);
    return used_before_[slot >> 6] + static_cast<unsigned>(std::popcount(below));
}

void TTreeItem::add_slot(unsigned slot, Slot value) {
    const auto used = static_cast<std::size_t>(UsedSlots);
    const std::size_t at = position(slot);
    if (used == 0 || std::has_single_bit(used)) {  // the array is full: grow to the next power
        auto* grown = new Slot[std::bit_ceil(used + 1)];
        std::copy(slots_, slots_ + at, grown);
        std::copy(slots_ + at, slots_ + used, grown + at + 1);
        delete[] slots_;
        slots_ = grown;
    } else {
        std::copy_backward(slots_ + at, slots_ + used, slots_ + used + 1);
    }
    slots_[at] = value;
    bitmap_[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    for (unsigned word = (slot >> 6) + 1; word < 4; ++word) ++used_before_[word];
    ++UsedSlots;
}

TLinkedItem* TTreeItem::Insert(TLinkedItem* item, std::uint32_t h) {
    const unsigned i = h & 0xFF;
    if (!has(i)) {
        item->Next = nullptr;
        add_slot(i, reinterpret_cast<Slot>(item));
        return item;
    }
    Slot& slot = slots_[position(i)];
    if (TTreeItem* node = as_node(slot)) return node->Insert(item, RotateHash(h));

    TLinkedItem* head = as_chain(slot);
    std::size_t length = 0;
    bool one_full_hash = true;
    for (TLinkedItem* e = head; e != nullptr; e = e->Next, ++length) {
        if (e->Hash == item->Hash && OwnerTrie->SameKey(e->Key(), item->Key())) {
            e->Value = item->Value;
            return e;
        }
        one_full_hash = one_full_hash && e->Hash == item->Hash;
    }
    // Keys that share the whole 32-bit hash can never be parted by going deeper, so such a
    // chain grows past the usual limit instead of splitting without end.
    if (length < kMaxChain || one_full_hash) {
        item->Next = head;
        slot = reinterpret_cast<Slot>(item);
        return item;
    }
    split(i, head, item);
    return item;
}

void TTreeItem::split(unsigned slot, TLinkedItem* chain, TLinkedItem* item) {
    auto* deeper = new TTreeItem(OwnerTrie, Depth + 1);
    // The chain's entries move over as they are: their keys and values now live in the new node.
    while (chain != nullptr) {
        TLinkedItem* next = chain->Next;
        deeper->Insert(chain, hash_at_depth(chain->Hash, Depth + 1));
        chain = next;
    }
    deeper->Insert(item, hash_at_depth(item->Hash, Depth + 1));
    slots_[position(slot)] = reinterpret_cast<Slot>(deeper) | kNodeTag;
}

bool TTreeItem::Lookup(std::string_view key, std::uint32_t h, TrieValue& value) const {
    const TTreeItem* node = this;
    for (;;) {
        const Slot slot = node->slot_value(h & 0xFF);
        if (slot == 0) return false;
        if (const TTreeItem* deeper = as_node(slot)) {
            node = deeper;
            h = RotateHash(h);
            continue;
        }
        const std::uint32_t full = std::rotl(h, static_cast<int>(8 * (node->Depth % 4)));
        for (const TLinkedItem* e = as_chain(slot); e != nullptr; e = e->Next) {
            if (e->Hash == full && OwnerTrie->SameKey(e->Key(), key)) {
                value = e->Value;
                return true;
            }
        }
        return false;
    }
}

const TTreeItem* TTreeItem::NodeAt(unsigned slot) const {
    return as_node(slot_value(slot));
}
const TLinkedItem* TTreeItem::ChainAt(unsigned slot) const {
    return as_chain(slot_value(slot));
}

// ---- THashTrie ------------------------------------------------------------------------------

THashTrie::THashTrie() = default;

THashTrie::~THashTrie() {
    // A derived class that did not call DestroyNodes: free the nodes without the virtual calls.
    releasing_in_base_ = true;
    top_.reset();
}

void THashTrie::DestroyNodes() {
    top_.reset();
}

void THashTrie::release_chain(TLinkedItem* head) {
    if (releasing_in_base_) return;
    for (TLinkedItem* e = head; e != nullptr; e = e->Next) {
        std::string_view key = e->Key();
        ReleaseEntry(key, e->Value);
        e->KeyText = key.data();
        e->KeySize = static_cast<std::uint32_t>(key.size());
    }
}

TLinkedItem* THashTrie::new_item() {
    if (free_items_ != nullptr) {
        TLinkedItem* item = free_items_;
        free_items_ = item->Next;
        return item;
    }
    if (items_left_in_block_ == 0) {
        item_blocks_.push_back(std::make_unique<TLinkedItem[]>(kItemsPerBlock));
        items_left_in_block_ = kItemsPerBlock;
    }
    return &item_blocks_.back()[kItemsPerBlock - items_left_in_block_--];
}

void THashTrie::recycle_item(TLinkedItem* item) {
    item->Next = free_items_;
    free_items_ = item;
}

std::string_view THashTrie::copy_key(std::string_view key) {
    if (key.empty()) return {};
    if (key.size() > key_bytes_left_) {
        const std::size_t size = std::max(kKeyBlockBytes, key.size());
        key_blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        key_cursor_ = key_blocks_.back().get();
        key_bytes_left_ = size;
    }
    char* copy = key_cursor_;
    std::memcpy(copy, key.data(), key.size());
    key_cursor_ += key.size();
    key_bytes_left_ -= key.size();
    return {copy, key.size()};
}

void THashTrie::AddEntry(std::string_view key, TrieValue value, std::uint32_t hash) {
    if (!top_) top_ = std::make_unique<TTreeItem>(this, 0);
    TLinkedItem* item = new_item();
    *item = TLinkedItem{key.data(), static_cast<std::uint32_t>(key.size()), hash, value, nullptr};
    if (top_->Insert(item, hash) != item) {
        recycle_item(item);  // the key was present; only its value changed
        return;
    }
    const std::string_view copy = copy_key(key);  // the entry must not keep the caller's text
    item->KeyText = copy.data();
}

void THashTrie::StageEntry(std::string_view key, TrieValue value, std::uint32_t hash) {
    constexpr std::size_t kStageLimit = 1 << 16;  // 1.5 MiB of staged entries; larger gains nothing
    const std::string_view copy = copy_key(key);
    staged_.push_back({hash, static_cast<std::uint32_t>(copy.size()), copy.data(), value});
    if (staged_.size() == kStageLimit) FlushStaged();
}

// A stable radix sort on the hash bytes, the top node's byte most significant: the order in
// which the trie descends, with equal hashes kept in staging order.
void THashTrie::sort_staged() {
    sort_scratch_.resize(staged_.size());
    for (const int byte : {3, 2, 1, 0}) {
        std::array<std::size_t, 257> start{};
        for (const Staged& s : staged_) ++start[((s.hash >> (8 * byte)) & 0xFF) + 1];
        for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
        for (const Staged& s : staged_) sort_scratch_[start[(s.hash >> (8 * byte)) & 0xFF]++] = s;
        staged_.swap(sort_scratch_);
    }
}

void THashTrie::FlushStaged() {
    if (staged_.empty()) return;
    sort_staged();
    if (!top_) top_ = std::make_unique<TTreeItem>(this, 0);
    for (const Staged& s : staged_) {
        TLinkedItem* item = new_item();
        *item = TLinkedItem{s.key_text, s.key_size, s.hash, s.value, nullptr};
        if (top_->Insert(item, s.hash) != item) recycle_item(item);
    }
    staged_.clear();
}

bool THashTrie::FindEntry(std::string_view key, std::uint32_t hash, TrieValue& value) const {
    return top_ && top_->Lookup(key, hash, value);
}

// ---- TStringHashTrie ------------------------------------------------------------------------

TStringHashTrie::~TStringHashTrie() {
    DestroyNodes();
}

std::uint32_t TStringHashTrie::StringHash(std::string_view key) const {
    return string_hash(key, CaseSensitive);
}

void TStringHashTrie::Add(std::string_view key, TrieValue value) {
    if (key.size() > UINT32_MAX) throw std::length_error("index key too long");
    AddEntry(key, value, StringHash(key));
}

void TStringHashTrie::Stage(std::string_view key, TrieValue value) {
    if (key.size() > UINT32_MAX) throw std::length_error("index key too long");
    StageEntry(key, value, StringHash(key));
}

bool TStringHashTrie::Find(std::string_view key, TrieValue& value) const {
    return FindEntry(key, StringHash(key), value);
}

void TStringHashTrie::ReleaseEntry(std::string_view& key, TrieValue& value) {
    // Key texts live in the trie's pool, which goes as a whole; values are not owned.
    key = {};
    value = 0;
    ++released_entries_;
}

bool TStringHashTrie::SameKey(std::string_view a, std::string_view b) const {
    return CaseSensitive ? a == b : equal_ignoring_case(a, b);
}

}  // namespace engine
