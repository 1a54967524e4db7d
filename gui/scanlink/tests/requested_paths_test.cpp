// Which requests the registry still holds: one verdict per request, kept through a run and its
// grace period, and bounded in count and bytes.
#include <gtest/gtest.h>

#include <string>

#include "gui/scanlink/requested_paths.h"

namespace {

using scanlink::RequestedPaths;
using namespace std::chrono_literals;

const RequestedPaths::Clock::time_point t0{};
constexpr auto kGrace = 10min;

TEST(RequestedPaths, EachRequestTakesOneVerdict) {
    RequestedPaths paths;
    paths.begin_run();
    paths.add("/a", t0);
    paths.add("/a", t0);
    EXPECT_TRUE(paths.take("/a", t0));
    EXPECT_TRUE(paths.take("/a", t0));
    EXPECT_FALSE(paths.take("/a", t0));
}

TEST(RequestedPaths, OnlyTheExactPathMatches) {
    RequestedPaths paths;
    paths.begin_run();
    paths.add("/home/u/a=b.exe", t0);
    for (const char* other : {"/home/u/a", "/home/u/A=B.exe", "/home/u/a=b.exe/", "home/u/a=b.exe", ""})
        EXPECT_FALSE(paths.take(other, t0)) << other;
    EXPECT_TRUE(paths.take("/home/u/a=b.exe", t0));
}

TEST(RequestedPaths, KeptWhileARunGoesOnHoweverLong) {
    RequestedPaths paths;
    paths.begin_run();
    paths.add("/a", t0);
    EXPECT_TRUE(paths.take("/a", t0 + 24h));
}

TEST(RequestedPaths, KeptForTheGracePeriodAfterTheRun) {
    RequestedPaths paths;
    paths.begin_run();
    paths.add("/a", t0);
    paths.add("/b", t0);
    paths.end_run(t0 + 1h);
    EXPECT_TRUE(paths.take("/a", t0 + 1h + kGrace - 1s));
    EXPECT_FALSE(paths.take("/b", t0 + 1h + kGrace));
    EXPECT_EQ(paths.held(), 0u);
}

TEST(RequestedPaths, ANestedRunDoesNotEndTheOuterOne) {
    RequestedPaths paths;
    paths.begin_run();
    paths.add("/outer", t0);
    paths.begin_run();
    paths.end_run(t0 + 1s);
    EXPECT_EQ(paths.outstanding("/outer"), 1u);
    paths.add("/later", t0 + 2s);
    EXPECT_EQ(paths.outstanding("/outer"), 1u);
    EXPECT_TRUE(paths.take("/outer", t0 + 1s + kGrace + 1h));
    paths.end_run(t0 + 2h);
    EXPECT_TRUE(paths.take("/later", t0 + 2h + kGrace - 1s));
}

TEST(RequestedPaths, ARequestOutsideARunHasItsGraceAtOnce) {
    RequestedPaths paths;
    paths.add("/a", t0);
    paths.add("/b", t0);
    EXPECT_TRUE(paths.take("/a", t0 + kGrace - 1s));
    EXPECT_FALSE(paths.take("/b", t0 + kGrace));
}

TEST(RequestedPaths, TheOldestRequestsGoPastTheCountBound) {
    RequestedPaths paths({3, 1u << 20, kGrace});
    paths.begin_run();
    for (const char* path : {"/a", "/b", "/c", "/d"}) paths.add(path, t0);
    EXPECT_EQ(paths.held(), 3u);
    EXPECT_FALSE(paths.take("/a", t0));
    EXPECT_TRUE(paths.take("/b", t0));
    EXPECT_TRUE(paths.take("/d", t0));
}

TEST(RequestedPaths, TheOldestRequestsGoPastTheByteBound) {
    RequestedPaths paths({100, 10, kGrace});
    paths.begin_run();
    paths.add("/1234", t0);  // 5 bytes
    paths.add("/5678", t0);  // 10
    EXPECT_EQ(paths.held_bytes(), 10u);
    paths.add("/9", t0);  // 12: the first goes
    EXPECT_EQ(paths.held(), 2u);
    EXPECT_EQ(paths.held_bytes(), 7u);
    EXPECT_FALSE(paths.take("/1234", t0));
    EXPECT_TRUE(paths.take("/5678", t0));
}

TEST(RequestedPaths, AnsweredRequestsOfAPathArePushedOutFirst) {
    RequestedPaths paths({2, 1u << 20, kGrace});
    paths.begin_run();
    paths.add("/a", t0);
    paths.add("/a", t0);
    ASSERT_TRUE(paths.take("/a", t0));  // one of the two is answered
    paths.add("/b", t0);                // pushes out the oldest "/a" record
    EXPECT_EQ(paths.outstanding("/a"), 1u);
    EXPECT_TRUE(paths.take("/a", t0));
    EXPECT_FALSE(paths.take("/a", t0));
}

}  // namespace
