// The string hash index: hashing, case rules, chains, splits and full-hash collisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/src/hash_index.h"

namespace engine {
namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Keys with a chosen full hash: a prefix plus four bytes that steer the CRC register to target.
// The register step is h' = T[(h ^ b) & 0xFF] ^ (h >> 8), and the top byte of T[i] is unique
// per i, so the four table indices can be read backwards from the target.
class HashForger {
public:
    explicit HashForger(const TStringHashTrie& trie) : trie_(trie) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t t = i;
            for (int k = 0; k < 8; ++k) t = (t & 1) ? (t >> 1) ^ 0xEDB88320u : t >> 1;
            table_[i] = t;
            by_top_byte_[t >> 24] = i;
        }
    }

    // A key of the form prefix + 4 bytes whose StringHash is target, or "" if the forged bytes
    // would be changed by upper-casing.
    std::string forge(const std::string& prefix, std::uint32_t target) const {
        std::uint32_t indices[4];
        std::uint32_t s = target;
        for (int k = 3; k >= 0; --k) {
            indices[k] = by_top_byte_[s >> 24];
            s = (s ^ table_[indices[k]]) << 8;
        }
        std::uint32_t h = trie_.StringHash(prefix);
        std::string key = prefix;
        for (const std::uint32_t index : indices) {
            const auto b = static_cast<unsigned char>((h ^ index) & 0xFF);
            if (b >= 'a' && b <= 'z') return "";
            key += static_cast<char>(b);
            h = table_[(h ^ b) & 0xFF] ^ (h >> 8);
        }
        return key;
    }

    std::vector<std::string> colliding(std::uint32_t target, std::size_t count, const std::string& tag = "k") const {
        std::vector<std::string> keys;
        for (int n = 0; keys.size() < count; ++n) {
            std::string key = forge(tag + std::to_string(n), target);
            if (!key.empty()) keys.push_back(key);
        }
        return keys;
    }

private:
    const TStringHashTrie& trie_;
    std::uint32_t table_[256];
    std::uint32_t by_top_byte_[256];
};

int deepest_node(const TTreeItem* node) {
    int deepest = node->Depth;
    for (unsigned i = 0; i < 256; ++i)
        if (const TTreeItem* child = node->NodeAt(i)) deepest = std::max(deepest, deepest_node(child));
    return deepest;
}

std::size_t chain_length(const TLinkedItem* e) {
    std::size_t n = 0;
    for (; e != nullptr; e = e->Next) ++n;
    return n;
}

TEST(StringHash, IsTheComplementOfCrc32OfTheUpperCasedKey) {
    TStringHashTrie trie;
    EXPECT_EQ(trie.StringHash("abc"), 0x5C7CFCB7u);
    EXPECT_EQ(trie.StringHash("ABC"), 0x5C7CFCB7u);
    EXPECT_EQ(trie.StringHash(""), 0xFFFFFFFFu);
    // ~CRC32("123456789") = ~0xCBF43926, the standard check value.
    EXPECT_EQ(trie.StringHash("123456789"), ~0xCBF43926u);
}

// The plain definition: one table step per byte, ASCII letters upper-cased first.
std::uint32_t reference_hash(std::string_view key, bool case_sensitive) {
    std::uint32_t h = 0xFFFFFFFFu;
    for (const char ch : key) {
        auto b = static_cast<unsigned char>(ch);
        if (!case_sensitive && b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
        std::uint32_t t = (h ^ b) & 0xFF;
        for (int k = 0; k < 8; ++k) t = (t & 1) ? (t >> 1) ^ 0xEDB88320u : t >> 1;
        h = t ^ (h >> 8);
    }
    return h;
}

TEST(StringHash, FastPathAgreesWithThePlainDefinition) {
    TStringHashTrie folded, exact;
    exact.CaseSensitive = true;
    std::mt19937 rng(99);
    for (std::size_t length = 0; length <= 40; ++length) {
        for (int round = 0; round < 50; ++round) {
            std::string key(length, '\0');
            for (char& c : key) c = static_cast<char>(round % 2 ? rng() : "aZz{`@A\x80\xE1q"[rng() % 10]);
            ASSERT_EQ(folded.StringHash(key), reference_hash(key, false)) << length;
            ASSERT_EQ(exact.StringHash(key), reference_hash(key, true)) << length;
        }
    }
}

TEST(StringHash, FoldsOnlyAsciiLetters) {
    TStringHashTrie trie;
    EXPECT_NE(trie.StringHash("\xE4"), trie.StringHash("\xC4"));  // Latin-1 a-umlaut / A-umlaut
    EXPECT_NE(trie.StringHash("`"), trie.StringHash("@"));
    EXPECT_NE(trie.StringHash("{"), trie.StringHash("["));
    TrieValue v = 0;
    trie.Add("\xC3\xA4.exe", 1);
    EXPECT_FALSE(trie.Find("\xC3\x84.EXE", v));
    EXPECT_TRUE(trie.Find("\xC3\xA4.EXE", v));
}

TEST(StringHashTrie, BasicContract) {
    TStringHashTrie trie;
    EXPECT_FALSE(trie.CaseSensitive);
    EXPECT_FALSE(TStringHashTrie::OwnsValues);
    TrieValue v = 77;
    EXPECT_FALSE(trie.Find("abc", v));  // before any Add
    EXPECT_EQ(v, 77);
    EXPECT_EQ(trie.TopNode(), nullptr);

    trie.Add("abc", 5);
    EXPECT_TRUE(trie.Find("ABC", v));
    EXPECT_EQ(v, 5);

    trie.Add("", 9);  // the empty key is an ordinary key
    EXPECT_TRUE(trie.Find("", v));
    EXPECT_EQ(v, 9);

    trie.Add("zero", 0);  // a value of 0 is told apart from absence by the result
    v = 123;
    EXPECT_TRUE(trie.Find("ZERO", v));
    EXPECT_EQ(v, 0);
    v = 123;
    EXPECT_FALSE(trie.Find("zer0", v));
    EXPECT_EQ(v, 123);
}

TEST(StringHashTrie, ReaddingReplacesValueButKeepsTheFirstText) {
    TStringHashTrie trie;
    trie.Add("Key", 1);
    trie.Add("KEY", 2);
    TrieValue v = 0;
    EXPECT_TRUE(trie.Find("key", v));
    EXPECT_EQ(v, 2);
    const TTreeItem* top = trie.TopNode();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->UsedSlots, 1);
    const TLinkedItem* entry = top->ChainAt(trie.StringHash("key") & 0xFF);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Key(), "Key");
    EXPECT_EQ(entry->Next, nullptr);
}

TEST(StringHashTrie, KeepsItsOwnCopyOfTheKey) {
    TStringHashTrie trie;
    std::string key = "volatile";
    trie.Add(key, 3);
    key.assign("XXXXXXXX");
    TrieValue v = 0;
    EXPECT_TRUE(trie.Find("volatile", v));
    EXPECT_EQ(v, 3);
}

TEST(StringHashTrie, NinthKeyOnOneLowByteSplitsTheSlot) {
    TStringHashTrie trie;
    // Nine distinct keys whose hashes share the lowest byte (found by search).
    std::vector<std::string> keys;
    const std::uint32_t low = trie.StringHash("seed") & 0xFF;
    for (int n = 0; keys.size() < 9; ++n) {
        const std::string key = "key" + std::to_string(n);
        if ((trie.StringHash(key) & 0xFF) == low) keys.push_back(key);
    }
    for (std::size_t i = 0; i < 8; ++i) trie.Add(keys[i], static_cast<TrieValue>(i));
    const TTreeItem* top = trie.TopNode();
    EXPECT_EQ(chain_length(top->ChainAt(low)), 8u);
    EXPECT_EQ(top->NodeAt(low), nullptr);

    trie.Add(keys[8], 8);
    EXPECT_EQ(top->UsedSlots, 1);
    const TTreeItem* deeper = top->NodeAt(low);
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(deeper->Depth, 1);
    EXPECT_EQ(deeper->OwnerTrie, &trie);
    std::size_t held = 0;
    for (unsigned i = 0; i < 256; ++i) {
        held += chain_length(deeper->ChainAt(i));
        if (const TLinkedItem* e = deeper->ChainAt(i)) {
            EXPECT_EQ((trie.StringHash(e->Key()) >> 8) & 0xFF, i);
        }
    }
    EXPECT_EQ(held, 9u);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        TrieValue v = -1;
        EXPECT_TRUE(trie.Find(keys[i], v));
        EXPECT_EQ(v, static_cast<TrieValue>(i));
    }
}

TEST(StringHashTrie, FullHashCollisionsGrowTheChainInsteadOfSplitting) {
    TStringHashTrie trie;
    const HashForger forger(trie);
    const std::uint32_t target = 0xA1B2C3D4u;
    const auto keys = forger.colliding(target, 20);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(trie.StringHash(keys[i]), target) << "forging failed";
        trie.Add(keys[i], static_cast<TrieValue>(i));
    }
    const TTreeItem* top = trie.TopNode();
    EXPECT_EQ(top->UsedSlots, 1);
    EXPECT_EQ(top->NodeAt(target & 0xFF), nullptr);
    EXPECT_EQ(chain_length(top->ChainAt(target & 0xFF)), 20u);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        TrieValue v = -1;
        EXPECT_TRUE(trie.Find(keys[i], v));
        EXPECT_EQ(v, static_cast<TrieValue>(i));
    }
}

TEST(StringHashTrie, NearCollisionsSplitToTheByteThatDiffers) {
    TStringHashTrie trie;
    const HashForger forger(trie);
    const std::uint32_t shared = 0x11223344u, apart = 0x99223344u;  // differ in the top byte only
    auto keys = forger.colliding(shared, 8, "a");
    keys.push_back(forger.colliding(apart, 1, "b")[0]);
    keys.push_back(forger.colliding(shared, 1, "c")[0]);  // a ninth sharer arrives last
    for (std::size_t i = 0; i < keys.size(); ++i) trie.Add(keys[i], static_cast<TrieValue>(i));

    EXPECT_EQ(deepest_node(trie.TopNode()), 3);  // bytes 0..2 agree; byte 3 parts them at depth 3
    const TTreeItem* node = trie.TopNode();
    for (const unsigned byte : {0x44u, 0x33u, 0x22u}) node = node->NodeAt(byte);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Depth, 3);
    EXPECT_EQ(node->UsedSlots, 2);
    EXPECT_EQ(chain_length(node->ChainAt(0x11)), 9u);
    EXPECT_EQ(chain_length(node->ChainAt(0x99)), 1u);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        TrieValue v = -1;
        EXPECT_TRUE(trie.Find(keys[i], v));
        EXPECT_EQ(v, static_cast<TrieValue>(i));
    }
}

TEST(StringHashTrie, AgreesWithAPlainMapOnRandomKeys) {
    TStringHashTrie trie;
    std::map<std::string, TrieValue> reference;  // upper-cased key -> last value
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> length(0, 12), letter(0, 5), value(0, 1000000);
    auto random_key = [&] {
        std::string key(static_cast<std::size_t>(length(rng)), 'a');
        for (char& c : key) c = "aAbBc."[letter(rng)];
        return key;
    };
    for (int i = 0; i < 50000; ++i) {
        const std::string key = random_key();
        const TrieValue v = value(rng);
        trie.Add(key, v);
        reference[upper(key)] = v;
    }
    for (int i = 0; i < 20000; ++i) {
        const std::string key = random_key();
        TrieValue v = -1;
        const auto it = reference.find(upper(key));
        ASSERT_EQ(trie.Find(key, v), it != reference.end()) << key;
        if (it != reference.end()) {
            EXPECT_EQ(v, it->second);
        }
    }
    // Every used slot is counted, and no chain outside a full-hash collision exceeds 8.
    std::function<void(const TTreeItem*)> check = [&](const TTreeItem* node) {
        int used = 0;
        for (unsigned i = 0; i < 256; ++i) {
            if (const TTreeItem* child = node->NodeAt(i)) {
                ++used;
                EXPECT_EQ(child->Depth, node->Depth + 1);
                check(child);
            } else if (const TLinkedItem* e = node->ChainAt(i)) {
                ++used;
                EXPECT_LE(chain_length(e), 8u);
            }
        }
        EXPECT_EQ(used, node->UsedSlots);
    };
    check(trie.TopNode());
}

TEST(StringHashTrie, DestructionReleasesEveryEntryOnce) {
    std::size_t released = 0;
    struct Counting : TStringHashTrie {
        explicit Counting(std::size_t& out) : out_(out) {}
        ~Counting() override {
            DestroyNodes();
            out_ = ReleasedEntries();
        }
        std::size_t& out_;
    };
    {
        Counting trie(released);
        for (int i = 0; i < 5000; ++i) trie.Add("k" + std::to_string(i % 3000), i);
    }
    EXPECT_EQ(released, 3000u);
}

TEST(StringHashTrie, CaseSensitiveModeComparesExactly) {
    TStringHashTrie trie;
    trie.CaseSensitive = true;
    trie.Add("abc", 1);
    TrieValue v = 0;
    EXPECT_FALSE(trie.Find("ABC", v));
    EXPECT_TRUE(trie.Find("abc", v));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The shape of a trie as (depth, used slots, chain lengths) in slot order, for comparisons.
void shape_of(const TTreeItem* node, std::vector<std::int64_t>& out) {
    out.push_back(node->Depth);
    out.push_back(node->UsedSlots);
    for (unsigned i = 0; i < 256; ++i) {
        if (const TTreeItem* child = node->NodeAt(i)) {
            shape_of(child, out);
        } else {
            std::int64_t n = 0;
            for (const TLinkedItem* e = node->ChainAt(i); e != nullptr; e = e->Next) ++n;
            out.push_back(n);
        }
    }
}

TEST(StringHashTrie, StagedBulkLoadEqualsAddingOneByOne) {
    TStringHashTrie added, staged;
    const HashForger forger(added);
    std::vector<std::string> keys;
    std::mt19937 rng(77);
    for (int i = 0; i < 300000; ++i) keys.push_back("key-" + std::to_string(rng() % 200000));
    for (int i = 0; i < 5000; ++i) keys.push_back("KEY-" + std::to_string(i));  // case twins
    for (const auto& k : forger.colliding(0x01020304u, 12)) keys.push_back(k);
    keys.push_back("");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        added.Add(keys[i], static_cast<TrieValue>(i));
        staged.Stage(keys[i], static_cast<TrieValue>(i));
    }
    staged.Flush();
    std::vector<std::int64_t> a, b;
    shape_of(added.TopNode(), a);
    shape_of(staged.TopNode(), b);
    EXPECT_EQ(a, b);
    for (const auto& k : keys) {
        TrieValue va = -1, vb = -2;
        ASSERT_TRUE(added.Find(k, va));
        ASSERT_TRUE(staged.Find(k, vb));
        EXPECT_EQ(va, vb) << k;
    }
}

}  // namespace
}  // namespace engine
