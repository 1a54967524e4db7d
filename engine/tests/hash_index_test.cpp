// The key index: hashing, letter case, chains, splits, full-hash collisions and bulk loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/src/hash_index.h"
#include "engine/src/key_comparison.h"
#include "engine/src/same_hash_keys.h"
#include "engine/testing/keys_with_hash.h"

namespace engine {
namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

int deepest_node(const IndexNode* node) {
    int deepest = node->depth();
    for (unsigned i = 0; i < IndexNode::kSlotCount; ++i)
        if (const IndexNode* child = node->node_at(i)) deepest = std::max(deepest, deepest_node(child));
    return deepest;
}

std::size_t chain_length(const IndexEntry* e) {
    std::size_t n = 0;
    for (; e != nullptr; e = e->next) ++n;
    return n;
}

// Every key is found with the value of its position.
void expect_all_found(const HashIndex& index, const std::vector<std::string>& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        IndexValue v = -1;
        EXPECT_TRUE(index.find(keys[i], v)) << i;
        EXPECT_EQ(v, static_cast<IndexValue>(i)) << i;
    }
}

struct HashCase {
    const char* name;
    std::string_view key;
    std::uint32_t hash;
};
// The complement of CRC-32; for "123456789" that of the standard check value 0xCBF43926.
const HashCase kHashCases[] = {
    {"lower", "abc", 0x5C7CFCB7u},
    {"upper_equals_lower", "ABC", 0x5C7CFCB7u},
    {"empty", "", 0xFFFFFFFFu},
    {"check_value", "123456789", ~0xCBF43926u},
};

TEST(StringHash, IsTheComplementOfCrc32OfTheUpperCasedKey) {
    const HashIndex index;
    for (const HashCase& c : kHashCases) {
        EXPECT_EQ(string_hash(c.key, LetterCase::Ignored), c.hash) << c.name;
        EXPECT_EQ(index.key_hash(c.key), c.hash) << c.name;
    }
}

// The plain definition: one table step per byte, ASCII letters upper-cased first.
std::uint32_t reference_hash(std::string_view key, LetterCase letter_case) {
    std::uint32_t h = 0xFFFFFFFFu;
    for (const char ch : key) {
        auto b = static_cast<unsigned char>(ch);
        if (letter_case == LetterCase::Ignored && b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
        std::uint32_t t = (h ^ b) & 0xFF;
        for (int k = 0; k < 8; ++k) t = (t & 1) ? (t >> 1) ^ 0xEDB88320u : t >> 1;
        h = t ^ (h >> 8);
    }
    return h;
}

TEST(StringHash, FastPathAgreesWithThePlainDefinition) {
    std::mt19937 rng(99);
    for (std::size_t length = 0; length <= 40; ++length) {
        for (int round = 0; round < 50; ++round) {
            std::string key(length, '\0');
            for (char& c : key) c = static_cast<char>(round % 2 ? rng() : "aZz{`@A\x80\xE1q"[rng() % 10]);
            for (const LetterCase letter_case : {LetterCase::Ignored, LetterCase::Significant})
                ASSERT_EQ(string_hash(key, letter_case), reference_hash(key, letter_case)) << length;
        }
    }
}

TEST(StringHash, FoldsOnlyAsciiLetters) {
    HashIndex index;
    EXPECT_NE(index.key_hash("\xE4"), index.key_hash("\xC4"));  // Latin-1 a-umlaut / A-umlaut
    EXPECT_NE(index.key_hash("`"), index.key_hash("@"));
    EXPECT_NE(index.key_hash("{"), index.key_hash("["));
    IndexValue v = 0;
    index.add("\xC3\xA4.exe", 1);
    EXPECT_FALSE(index.find("\xC3\x84.EXE", v));
    EXPECT_TRUE(index.find("\xC3\xA4.EXE", v));
}

TEST(HashIndex, BasicContract) {
    HashIndex index;
    IndexValue v = 77;
    EXPECT_FALSE(index.find("abc", v));  // before any add
    EXPECT_EQ(v, 77);
    EXPECT_EQ(index.top_node(), nullptr);

    index.add("abc", 5);
    EXPECT_TRUE(index.find("ABC", v));
    EXPECT_EQ(v, 5);

    index.add("", 9);  // the empty key is an ordinary key
    EXPECT_TRUE(index.find("", v));
    EXPECT_EQ(v, 9);

    index.add("zero", 0);  // a value of 0 is told apart from absence by the result
    v = 123;
    EXPECT_TRUE(index.find("ZERO", v));
    EXPECT_EQ(v, 0);
    v = 123;
    EXPECT_FALSE(index.find("zer0", v));
    EXPECT_EQ(v, 123);
}

TEST(HashIndex, ReaddingReplacesValueButKeepsTheFirstText) {
    HashIndex index;
    index.add("Key", 1);
    index.add("KEY", 2);
    IndexValue v = 0;
    EXPECT_TRUE(index.find("key", v));
    EXPECT_EQ(v, 2);
    const IndexNode* top = index.top_node();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->used_slots(), 1);
    const IndexEntry* entry = top->chain_at(index.key_hash("key") & 0xFF);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key(), "Key");
    EXPECT_EQ(entry->next, nullptr);
}

TEST(HashIndex, KeepsItsOwnCopyOfTheKey) {
    HashIndex index;
    std::string key = "volatile";
    index.add(key, 3);
    key.assign("XXXXXXXX");
    IndexValue v = 0;
    EXPECT_TRUE(index.find("volatile", v));
    EXPECT_EQ(v, 3);
}

TEST(HashIndex, NinthKeyOnOneLowByteSplitsTheSlot) {
    HashIndex index;
    // Nine distinct keys whose hashes share the lowest byte (found by search).
    std::vector<std::string> keys;
    const std::uint32_t low = index.key_hash("seed") & 0xFF;
    for (int n = 0; keys.size() < 9; ++n) {
        const std::string key = "key" + std::to_string(n);
        if ((index.key_hash(key) & 0xFF) == low) keys.push_back(key);
    }
    for (std::size_t i = 0; i < 8; ++i) index.add(keys[i], static_cast<IndexValue>(i));
    const IndexNode* top = index.top_node();
    EXPECT_EQ(chain_length(top->chain_at(low)), 8u);
    EXPECT_EQ(top->node_at(low), nullptr);

    index.add(keys[8], 8);
    EXPECT_EQ(top->used_slots(), 1);
    const IndexNode* deeper = top->node_at(low);
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(deeper->depth(), 1);
    std::size_t held = 0;
    for (unsigned i = 0; i < IndexNode::kSlotCount; ++i) {
        held += chain_length(deeper->chain_at(i));
        if (const IndexEntry* e = deeper->chain_at(i)) {
            EXPECT_EQ((index.key_hash(e->key()) >> 8) & 0xFF, i);
        }
    }
    EXPECT_EQ(held, 9u);
    expect_all_found(index, keys);
}

struct SharedHashCase {
    const char* name;
    std::size_t keys;
    std::size_t chain_length;    // 0: the slot holds no chain
    std::size_t same_hash_keys;  // 0: the slot holds no set of same-hash keys
};
// Up to 8 keys of one full hash stay a chain; the ninth gathers them into a set, which grows.
const SharedHashCase kSharedHashCases[] = {
    {"full_chain", 8, 8, 0},
    {"ninth_key_gathers", 9, 0, 9},
    {"gathered_set_grows", 20, 0, 20},
};

TEST(HashIndex, FullHashCollisionsNeverSplit) {
    const std::uint32_t target = 0xA1B2C3D4u;
    for (const SharedHashCase& c : kSharedHashCases) {
        SCOPED_TRACE(c.name);
        HashIndex index;
        const auto keys = keys_with_hash(target, c.keys);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            ASSERT_EQ(index.key_hash(keys[i]), target) << "forging failed";
            index.add(keys[i], static_cast<IndexValue>(i));
        }
        const IndexNode* top = index.top_node();
        EXPECT_EQ(top->used_slots(), 1);
        EXPECT_EQ(top->node_at(target & 0xFF), nullptr);
        EXPECT_EQ(chain_length(top->chain_at(target & 0xFF)), c.chain_length);
        const SameHashKeys* gathered = top->same_hash_keys_at(target & 0xFF);
        EXPECT_EQ(gathered != nullptr ? gathered->size() : 0, c.same_hash_keys);
        expect_all_found(index, keys);
    }
}

TEST(HashIndex, NearCollisionsSplitToTheByteThatDiffers) {
    HashIndex index;
    const std::uint32_t shared = 0x11223344u, apart = 0x99223344u;  // differ in the top byte only
    auto keys = keys_with_hash(shared, 8, "a");
    keys.push_back(key_with_hash("b", apart));
    keys.push_back(key_with_hash("c", shared));  // a ninth sharer arrives last
    for (std::size_t i = 0; i < keys.size(); ++i) index.add(keys[i], static_cast<IndexValue>(i));

    EXPECT_EQ(deepest_node(index.top_node()), 3);  // bytes 0..2 agree; byte 3 parts them at depth 3
    const IndexNode* node = index.top_node();
    for (const unsigned byte : {0x44u, 0x33u, 0x22u}) node = node->node_at(byte);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->depth(), 3);
    EXPECT_EQ(node->used_slots(), 2);
    ASSERT_NE(node->same_hash_keys_at(0x11), nullptr);
    EXPECT_EQ(node->same_hash_keys_at(0x11)->size(), 9u);
    EXPECT_EQ(chain_length(node->chain_at(0x99)), 1u);
    expect_all_found(index, keys);
}

TEST(HashIndex, SameHashKeysMoveDownAsAWholeWhenAnotherHashArrives) {
    HashIndex index;
    const std::uint32_t shared = 0x55667788u, apart = 0x55669988u;  // differ in byte 1 only
    auto keys = keys_with_hash(shared, 12, "s");
    for (std::size_t i = 0; i < keys.size(); ++i) index.add(keys[i], static_cast<IndexValue>(i));
    const IndexNode* top = index.top_node();
    ASSERT_NE(top->same_hash_keys_at(0x88), nullptr);

    keys.push_back(key_with_hash("t", apart));
    index.add(keys.back(), static_cast<IndexValue>(keys.size() - 1));
    EXPECT_EQ(top->used_slots(), 1);
    const IndexNode* deeper = top->node_at(0x88);
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(deeper->depth(), 1);
    EXPECT_EQ(deeper->used_slots(), 2);
    ASSERT_NE(deeper->same_hash_keys_at(0x77), nullptr);
    EXPECT_EQ(deeper->same_hash_keys_at(0x77)->size(), 12u);
    EXPECT_EQ(chain_length(deeper->chain_at(0x99)), 1u);
    expect_all_found(index, keys);
}

TEST(HashIndex, AgreesWithAPlainMapOnRandomKeys) {
    HashIndex index;
    std::map<std::string, IndexValue> reference;  // upper-cased key -> last value
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> length(0, 12), letter(0, 5), value(0, 1000000);
    auto random_key = [&] {
        std::string key(static_cast<std::size_t>(length(rng)), 'a');
        for (char& c : key) c = "aAbBc."[letter(rng)];
        return key;
    };
    for (int i = 0; i < 50000; ++i) {
        const std::string key = random_key();
        const IndexValue v = value(rng);
        index.add(key, v);
        reference[upper(key)] = v;
    }
    for (int i = 0; i < 20000; ++i) {
        const std::string key = random_key();
        IndexValue v = -1;
        const auto it = reference.find(upper(key));
        ASSERT_EQ(index.find(key, v), it != reference.end()) << key;
        if (it != reference.end()) {
            EXPECT_EQ(v, it->second);
        }
    }
    // Every used slot is counted, and no chain exceeds 8.
    std::function<void(const IndexNode*)> check = [&](const IndexNode* node) {
        int used = 0;
        for (unsigned i = 0; i < IndexNode::kSlotCount; ++i) {
            if (const IndexNode* child = node->node_at(i)) {
                ++used;
                EXPECT_EQ(child->depth(), node->depth() + 1);
                check(child);
            } else if (const IndexEntry* e = node->chain_at(i)) {
                ++used;
                EXPECT_LE(chain_length(e), 8u);
            }
        }
        EXPECT_EQ(used, node->used_slots());
    };
    check(index.top_node());
}

TEST(HashIndex, SignificantLetterCaseComparesExactly) {
    HashIndex index(LetterCase::Significant);
    index.add("abc", 1);
    IndexValue v = 0;
    EXPECT_FALSE(index.find("ABC", v));
    EXPECT_TRUE(index.find("abc", v));
}

// The shape of an index as (depth, used slots, chain lengths) in slot order, for comparisons;
// a set of same-hash keys counts as minus its size.
void shape_of(const IndexNode* node, std::vector<std::int64_t>& out) {
    out.push_back(node->depth());
    out.push_back(node->used_slots());
    for (unsigned i = 0; i < IndexNode::kSlotCount; ++i) {
        if (const IndexNode* child = node->node_at(i)) {
            shape_of(child, out);
        } else if (const SameHashKeys* keys = node->same_hash_keys_at(i)) {
            out.push_back(-static_cast<std::int64_t>(keys->size()));
        } else {
            out.push_back(static_cast<std::int64_t>(chain_length(node->chain_at(i))));
        }
    }
}

TEST(HashIndex, StagedBulkLoadEqualsAddingOneByOne) {
    HashIndex added, staged;
    std::vector<std::string> keys;
    std::mt19937 rng(77);
    keys.reserve(300000 + 5000);
    for (int i = 0; i < 300000; ++i) keys.push_back("key-" + std::to_string(rng() % 200000));
    for (int i = 0; i < 5000; ++i) keys.push_back("KEY-" + std::to_string(i));  // case twins
    for (const auto& k : keys_with_hash(0x01020304u, 12)) keys.push_back(k);
    keys.push_back("");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        added.add(keys[i], static_cast<IndexValue>(i));
        staged.stage(keys[i], static_cast<IndexValue>(i));
    }
    staged.flush();
    std::vector<std::int64_t> a, b;
    shape_of(added.top_node(), a);
    shape_of(staged.top_node(), b);
    EXPECT_EQ(a, b);
    for (const auto& k : keys) {
        IndexValue va = -1, vb = -2;
        ASSERT_TRUE(added.find(k, va));
        ASSERT_TRUE(staged.find(k, vb));
        EXPECT_EQ(va, vb) << k;
    }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// 40,000 keys that share the whole hash, and 100 more of that hash that are never added. Walking
// one chain of them would compare a key with every key before it, up to 40,000 times; the index
// may compare it with a few dozen: a chain's 8, or the depth of a balanced tree (at most
// 2 log2 40,000, about 31), or the 9 keys of a chain gathered into one.
constexpr std::size_t kCollidingKeys = 40000;
constexpr std::uint64_t kMaxComparisonsPerKey = 64;

const std::vector<std::string>& colliding_keys() {
    static const auto keys = keys_with_hash(0x5EED0BADu, kCollidingKeys + 100, "c");
    return keys;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// All added keys are found in either letter case, and the keys of that hash never added are not.
void expect_colliding_keys_resolved(const HashIndex& index) {
    const auto& keys = colliding_keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        IndexValue v = -1;
        const bool added = i < kCollidingKeys;
        ASSERT_EQ(index.find(keys[i], v), added) << i;
        if (!added) continue;
        ASSERT_EQ(v, static_cast<IndexValue>(i)) << i;
        v = -1;
        ASSERT_TRUE(index.find(lower(keys[i]), v)) << i;
        ASSERT_TRUE(index.find(upper(keys[i]), v)) << i;
        ASSERT_EQ(v, static_cast<IndexValue>(i)) << i;
    }
}

TEST(FullHashCollision, EachAddComparesFewKeys) {
    HashIndex index;
    const auto& keys = colliding_keys();
    std::uint64_t most = 0;
    for (std::size_t i = 0; i < kCollidingKeys; ++i) {
        const std::uint64_t before = key_comparisons_on_this_thread();
        index.add(keys[i], static_cast<IndexValue>(i));
        most = std::max(most, key_comparisons_on_this_thread() - before);
    }
    EXPECT_LE(most, kMaxComparisonsPerKey);
    expect_colliding_keys_resolved(index);

    // A repeat in another letter case replaces the value and adds no key.
    index.add(lower(keys[7]), -7);
    IndexValue v = 0;
    EXPECT_TRUE(index.find(keys[7], v));
    EXPECT_EQ(v, -7);
    const std::uint64_t before = key_comparisons_on_this_thread();
    EXPECT_TRUE(index.find(keys[kCollidingKeys - 1], v));
    EXPECT_LE(key_comparisons_on_this_thread() - before, kMaxComparisonsPerKey);
}

TEST(FullHashCollision, StagedLoadComparesFewKeysPerKey) {
    HashIndex index;
    const auto& keys = colliding_keys();
    const std::uint64_t before = key_comparisons_on_this_thread();
    for (std::size_t i = 0; i < kCollidingKeys; ++i) index.stage(keys[i], static_cast<IndexValue>(i));
    index.flush();
    EXPECT_LE(key_comparisons_on_this_thread() - before, kMaxComparisonsPerKey * kCollidingKeys);
    expect_colliding_keys_resolved(index);
}

}  // namespace
}  // namespace engine
