/*
 * Checks how parse_options turns command-line words into DaemonOptions for realtime protection:
 * the values left when nothing is given, those taken from a full command line, the later of
 * --realtime and --no-realtime winning, and the exact message written through the reason pointer
 * when a value is refused.
 */
#include "companions/vams/daemon_options.h"

#include <gtest/gtest.h>

namespace vams {
namespace {

TEST(DaemonOptions, RealtimeOptions) {
    std::string why;
    // An empty word list must succeed; a realtime left at nullopt means the command line said
    // nothing, unlike an explicit false.
    const auto defaults = parse_options({}, &why);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->realtime, std::nullopt);  // vam.ini decides
    EXPECT_TRUE(defaults->realtime_paths.empty());
    EXPECT_EQ(defaults->realtime_wait_ms, 1000u);
    EXPECT_EQ(defaults->realtime_quarantine, std::nullopt);

    // Repeated --realtime-path words gather in the order given, and --data fills data_root.
    const auto chosen = parse_options({"--realtime", "--realtime-path", "/a", "--realtime-path", "/b",
                                       "--realtime-wait", "250", "--realtime-quarantine", "--data", "/d"},
                                      &why);
    ASSERT_TRUE(chosen) << why;
    EXPECT_EQ(chosen->realtime, true);
    EXPECT_EQ(chosen->realtime_paths, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(chosen->realtime_wait_ms, 250u);
    EXPECT_EQ(chosen->realtime_quarantine, true);
    EXPECT_EQ(chosen->data_root, "/d");

    const auto last_wins = parse_options({"--realtime", "--no-realtime"}, &why);
    ASSERT_TRUE(last_wins);
    EXPECT_EQ(last_wins->realtime, false);
}

TEST(DaemonOptions, RefusesBadRealtimeValues) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // The wait is taken from 10 to 60000 inclusive: 9 and 60001 sit one outside each end, "1s"
    // shows a unit suffix is refused, and a missing path and an empty one give the same message.
    const Case cases[] = {
        {{"--realtime-wait", "9"}, "--realtime-wait needs a number of milliseconds from 10 to 60000"},
        {{"--realtime-wait", "60001"}, "--realtime-wait needs a number of milliseconds from 10 to 60000"},
        {{"--realtime-wait", "1s"}, "--realtime-wait needs a number of milliseconds from 10 to 60000"},
        {{"--realtime-path"}, "--realtime-path needs a value"},
        {{"--realtime-path", ""}, "--realtime-path needs a value"},
    };
    for (const auto& c : cases) {
        std::string why;
        // The first word names the failing case in the test output.
        EXPECT_FALSE(parse_options(c.args, &why)) << c.args.front();
        EXPECT_EQ(why, c.reason);
    }
}

}  // namespace
}  // namespace vams
