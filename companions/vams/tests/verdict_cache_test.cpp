/*
 * Unit tests of VerdictCache, which keeps one verdict per file version. A hit needs all five
 * version fields to match. A stored nullptr is a clean verdict, distinct from having no entry. A
 * newer version of an inode replaces the older one. At capacity the least recently used entry
 * goes. forget drops one device and inode. clear empties the cache and turns away stores stamped
 * with an earlier generation.
 */
#include "companions/vams/realtime/verdict_cache.h"

#include <gtest/gtest.h>

namespace vams {
namespace {

const char* const kThreat = "Some.Threat";
// Device 1, inode 100, size 4096, then the two timestamps. Each case below changes exactly one of
// them by one.
const FileVersion kFile{1, 100, 4096, 1'000, 2'000};

// kFile with only the inode changed, to fill the cache with distinct files.
FileVersion inode(ino_t number) {
    FileVersion file = kFile;
    file.inode = number;
    return file;
}

TEST(VerdictCache, FindsAVerdictOnlyForTheVersionScanned) {
    VerdictCache cache(8);
    cache.store(kFile, kThreat, cache.generation());
    // find returns an optional Detection. Here it holds the stored threat name.
    ASSERT_EQ(cache.find(kFile), std::optional<VerdictCache::Detection>(kThreat));
    struct Case {
        const char* name;
        FileVersion file;
    };
    const Case changed[] = {
        {"other_device", {2, 100, 4096, 1'000, 2'000}}, {"other_inode", {1, 101, 4096, 1'000, 2'000}},
        {"other_size", {1, 100, 4097, 1'000, 2'000}},   {"modified", {1, 100, 4096, 1'001, 2'000}},
        {"changed", {1, 100, 4096, 1'000, 2'001}},
    };
    for (const auto& c : changed) EXPECT_FALSE(cache.find(c.file).has_value()) << c.name;
}

TEST(VerdictCache, KeepsCleanVerdictsApartFromNone) {
    VerdictCache cache(8);
    EXPECT_FALSE(cache.find(kFile).has_value());
    cache.store(kFile, nullptr, cache.generation());
    // An empty optional means no entry. An optional holding nullptr means the file was scanned and
    // found clean.
    EXPECT_EQ(cache.find(kFile), std::optional<VerdictCache::Detection>(nullptr));
}

TEST(VerdictCache, ANewVersionReplacesTheOldOne) {
    VerdictCache cache(8);
    cache.store(kFile, nullptr, cache.generation());
    FileVersion rewritten = kFile;
    rewritten.changed_ns += 1;
    cache.store(rewritten, kThreat, cache.generation());
    // Same device and inode with a newer change time: the store replaces the entry instead of
    // adding a second one.
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_FALSE(cache.find(kFile).has_value());
    EXPECT_EQ(cache.find(rewritten), std::optional<VerdictCache::Detection>(kThreat));
}

TEST(VerdictCache, MakesRoomByDroppingTheLeastRecentlyUsed) {
    VerdictCache cache(2);
    cache.store(inode(1), nullptr, cache.generation());
    cache.store(inode(2), nullptr, cache.generation());
    // A find counts as a use, so inode 1 becomes the most recent and inode 2 is evicted by the
    // next store.
    ASSERT_TRUE(cache.find(inode(1)).has_value());  // 2 is now the least recently used
    cache.store(inode(3), nullptr, cache.generation());
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.find(inode(1)).has_value());
    EXPECT_FALSE(cache.find(inode(2)).has_value());
    EXPECT_TRUE(cache.find(inode(3)).has_value());
}

TEST(VerdictCache, ForgetDropsOneInode) {
    VerdictCache cache(8);
    cache.store(inode(1), nullptr, cache.generation());
    cache.store(inode(2), kThreat, cache.generation());
    // Entries are dropped by device and inode alone, whatever their size or timestamps.
    cache.forget(kFile.device, 2);
    EXPECT_TRUE(cache.find(inode(1)).has_value());
    EXPECT_FALSE(cache.find(inode(2)).has_value());
    cache.forget(kFile.device, 99);  // unknown: nothing happens
    EXPECT_EQ(cache.size(), 1u);
}

TEST(VerdictCache, ClearDropsAllAndRefusesScansBegunBefore) {
    VerdictCache cache(8);
    const auto before = cache.generation();
    cache.store(inode(1), nullptr, before);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    // This store carries the generation from before clear, so it is dropped. The fresh generation
    // on the next line is accepted.
    cache.store(inode(2), nullptr, before);  // scanned with the databases replaced
    EXPECT_FALSE(cache.find(inode(2)).has_value());
    cache.store(inode(2), kThreat, cache.generation());
    EXPECT_EQ(cache.find(inode(2)), std::optional<VerdictCache::Detection>(kThreat));
}

}  // namespace
}  // namespace vams
