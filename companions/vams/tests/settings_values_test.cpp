// What the settings socket takes: every value the window's pages write passes, so that a change
// an administrator makes is never refused for its form. (The refusals are tested through the
// server's socket, in settings_socket_test.cpp.)
#include "companions/vams/settings_values.h"

#include <gtest/gtest.h>

namespace vams {
namespace {

struct Accepted {
    const char* key;
    const char* value;
};

// Values as the settings page, the schedule editor and ./run.sh write them.
constexpr Accepted kAccepted[] = {
    {"RealtimeProtection", "0"},
    {"realtimeprotection", "1"},  // keys match as the INI module matches them
    {"RealtimeQuarantine", "1"},
    {"RealtimeFolders", ""},
    {"RealtimeOpenFolders", "/home/ann/Downloads;/srv/share%3B1"},
    {"ScheduleFolders", "/home/ann;/srv/trailing blank%20"},
    {"ScheduleDays", "Mon,tue,SUN"},
    {"ScheduleDays", ""},
    {"ScheduleTime", "00:00"},
    {"ScheduleTime", "23:59"},
    {"ScheduleAction", "Report"},
    {"ScheduleAction", "Quarantine"},
    {"UpdateServer", "http://127.0.0.1:8931/"},
    {"UpdateServer", "https://mirror.example/public/update/"},
    {"UpdateServer", ""},
};

TEST(SettingsValues, WhatThePagesWriteIsAccepted) {
    for (const auto& row : kAccepted) EXPECT_EQ(invalid_setting(row.key, row.value), "") << row.key << "=" << row.value;
}

TEST(SettingsValues, BoundariesOfTheRules) {
    EXPECT_NE(invalid_setting("ScheduleTime", "7:30"), "");
    EXPECT_NE(invalid_setting("ScheduleTime", "23:60"), "");
    EXPECT_NE(invalid_setting("RealtimeProtection", ""), "");
    EXPECT_NE(invalid_setting("RealtimeProtection", "1\r"), "");
    EXPECT_NE(invalid_setting("ScheduleFolders", "/" + std::string(4095, 'a')), "");
    EXPECT_EQ(invalid_setting("ScheduleFolders", "/" + std::string(4094, 'a')), "");
    EXPECT_NE(invalid_setting("ScheduleFolders", "/a%7F"), "");
    EXPECT_NE(invalid_setting("UpdateServer", "https://user@host.example/"), "");
    EXPECT_NE(invalid_setting("ScheduleDay", "Mon"), "") << "a near miss of a key";
}

TEST(SettingsValues, ExclusionEntries) {
    for (const char* entry : {"/home/ann/vm", "*.iso", "node_modules", "/", "a b"})
        EXPECT_EQ(invalid_exclusion_entry(entry), "") << entry;
    for (const char* entry : {"", " /lead", "/trail\t", "#x", "a/b", "x\x1b"})
        EXPECT_NE(invalid_exclusion_entry(entry), "") << entry;
    EXPECT_NE(invalid_exclusion_entry("/" + std::string(4095, 'a')), "");
}

}  // namespace
}  // namespace vams
