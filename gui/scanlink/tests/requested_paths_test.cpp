// Which requests the registry still holds: one verdict per request, kept however long its verdict
// takes, and bounded in count and bytes, the oldest forgotten first.
#include <gtest/gtest.h>

#include <string>

#include "gui/scanlink/requested_paths.h"

namespace {

using scanlink::RequestedPaths;

TEST(RequestedPaths, EachRequestTakesOneVerdict) {
    RequestedPaths paths;
    paths.add("/a");
    paths.add("/a");
    EXPECT_TRUE(paths.take("/a"));
    EXPECT_TRUE(paths.take("/a"));
    EXPECT_FALSE(paths.take("/a"));
}

TEST(RequestedPaths, OnlyTheExactPathMatches) {
    RequestedPaths paths;
    paths.add("/home/u/a=b.exe");
    for (const char* other : {"/home/u/a", "/home/u/A=B.exe", "/home/u/a=b.exe/", "home/u/a=b.exe", ""})
        EXPECT_FALSE(paths.take(other)) << other;
    EXPECT_TRUE(paths.take("/home/u/a=b.exe"));
}

// The default bound: a million requests of one whole-disk scan are all still awaited, and the
// next one pushes out only the oldest.
TEST(RequestedPaths, TheDefaultKeepsTheNewestMillion) {
    RequestedPaths paths;
    constexpr int kMillion = 1'000'000;
    for (int i = 0; i <= kMillion; ++i) paths.add("/f/" + std::to_string(i));
    EXPECT_EQ(paths.held(), static_cast<std::size_t>(kMillion));
    EXPECT_FALSE(paths.take("/f/0"));
    EXPECT_TRUE(paths.take("/f/1"));
    EXPECT_TRUE(paths.take("/f/" + std::to_string(kMillion)));
}

TEST(RequestedPaths, TheOldestRequestsGoPastTheCountBound) {
    RequestedPaths paths({3, 1u << 20});
    for (const char* path : {"/a", "/b", "/c", "/d"}) paths.add(path);
    EXPECT_EQ(paths.held(), 3u);
    EXPECT_FALSE(paths.take("/a"));
    EXPECT_TRUE(paths.take("/b"));
    EXPECT_TRUE(paths.take("/d"));
}

TEST(RequestedPaths, TheOldestRequestsGoPastTheByteBound) {
    RequestedPaths paths({100, 10});
    paths.add("/1234");  // 5 bytes
    paths.add("/5678");  // 10
    EXPECT_EQ(paths.held_bytes(), 10u);
    paths.add("/9");  // 12: the first goes
    EXPECT_EQ(paths.held(), 2u);
    EXPECT_EQ(paths.held_bytes(), 7u);
    EXPECT_FALSE(paths.take("/1234"));
    EXPECT_TRUE(paths.take("/5678"));
}

TEST(RequestedPaths, AnsweredRequestsOfAPathArePushedOutFirst) {
    RequestedPaths paths({2, 1u << 20});
    paths.add("/a");
    paths.add("/a");
    ASSERT_TRUE(paths.take("/a"));  // one of the two is answered
    paths.add("/b");                // pushes out the oldest "/a" record
    EXPECT_EQ(paths.outstanding("/a"), 1u);
    EXPECT_TRUE(paths.take("/a"));
    EXPECT_FALSE(paths.take("/a"));
    paths.add("/c");  // the last "/a" goes: its text is held no more
    EXPECT_EQ(paths.held_bytes(), 4u);
}

}  // namespace
