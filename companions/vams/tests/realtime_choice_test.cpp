#include "companions/vams/realtime/realtime_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "companions/vams/file_change_watch.h"
#include "platform/text_file.h"
#include "test_support/test_support.h"

namespace vams {
namespace {

TEST(RealtimeChoice, TheFileDecidesWhereTheCommandLineIsSilent) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nullopt: no vam.ini
        std::optional<bool> realtime, quarantine;
        RealtimeChoice expected;
    };
    const Case cases[] = {
        {"no_file_protects", std::nullopt, {}, {}, {true, false}},
        {"no_key_protects", "[Settings]\r\nAction=5\r\n", {}, {}, {true, false}},
        {"off", "[Settings]\r\nRealtimeProtection=0\r\n", {}, {}, {false, false}},
        {"case_of_names_and_quarantine",
         "[settings]\nrealtimeprotection=1\nREALTIMEQUARANTINE=1\n",
         {},
         {},
         {true, true}},
        {"other_section_does_not_count", "[Other]\nRealtimeProtection=0\n", {}, {}, {true, false}},
        {"not_a_number_keeps_default", "[Settings]\nRealtimeProtection=yes\n", {}, {}, {true, false}},
        {"command_line_on", "[Settings]\nRealtimeProtection=0\n", true, {}, {true, false}},
        {"command_line_off", "[Settings]\nRealtimeProtection=1\nRealtimeQuarantine=1\n", false, false, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TempDir dir;
        if (c.file) test_support::write_file(dir.file("vam.ini"), *c.file);
        DaemonOptions options;
        options.realtime = c.realtime;
        options.realtime_quarantine = c.quarantine;
        EXPECT_EQ(choose_realtime(dir.file("vam.ini"), options), c.expected);
    }
}

// The settings page replaces the file by renaming a new one into place; an editor may write it
// in place. Either is seen once, and a file left alone is not seen again.
TEST(FileChangeWatch, SeesEachChangeOnce) {
    const test_support::TempDir dir;
    const std::string path = dir.file("vam.ini");
    FileChangeWatch watch(path);
    EXPECT_FALSE(watch.changed());
    ASSERT_EQ(platform::replace_file(path, "[Settings]\r\nRealtimeProtection=1\r\n"), 0);
    EXPECT_TRUE(watch.changed()) << "created";
    EXPECT_FALSE(watch.changed());
    // Same size, written within the same clock tick perhaps: the new inode still tells.
    ASSERT_EQ(platform::replace_file(path, "[Settings]\r\nRealtimeProtection=0\r\n"), 0);
    EXPECT_TRUE(watch.changed()) << "renamed into place";
    test_support::write_file(path, "[Settings]\r\n");
    EXPECT_TRUE(watch.changed()) << "written in place";
    std::filesystem::remove(path);
    EXPECT_TRUE(watch.changed()) << "removed";
    EXPECT_FALSE(watch.changed());
}

}  // namespace
}  // namespace vams
