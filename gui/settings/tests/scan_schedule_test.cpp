// The scheduled scan's keys in vam.ini and the decision whether a scheduled scan is due.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/settings/ini_file.h"
#include "gui/settings/scan_schedule.h"
#include "gui/settings/schedule_slot.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono;
using settings::IniFile;
using settings::LocalMinute;
using settings::ScanSchedule;
using settings::ScheduleAction;
using test_support::RowName;

TEST(ScheduleFolders, AnyFolderNameSurvivesTheListAndTheIniFile) {
    // The names contain the list separator ';', '%' and text that looks like an escape, leading
    // and trailing blanks, CR LF and control bytes, and bytes that are not valid UTF-8; all of
    // them must come back byte for byte.
    const std::vector<std::string> folders{"/home/ann/My Documents", "/srv/a;b",
                                           "/tmp/100%25 done %",     " lead and trail\t",
                                           "/odd\r\nline\x01\x7f",   "/\xc3\xa9t\xc3\xa9/\xff"};
    IniFile file = IniFile::parse("[Settings]\r\nKeepMe=1\r\n");
    settings::write_scan_schedule(file, {folders, settings::kEveryDay, 90, ScheduleAction::Quarantine});
    const auto text = file.text();
    const auto reread = settings::read_scan_schedule(IniFile::parse(text));
    ASSERT_TRUE(reread) << text;
    EXPECT_EQ(reread->folders, folders);
    EXPECT_EQ(reread->action, ScheduleAction::Quarantine);
    EXPECT_EQ(reread->minute_of_day, 90);
    EXPECT_NE(text.find("KeepMe=1\r\n"), std::string::npos);
    // Minute 90 is written as zero-padded 01:30, and kEveryDay as all seven day names from Monday.
    EXPECT_NE(text.find("ScheduleTime=01:30\r\n"), std::string::npos);
    EXPECT_NE(text.find("ScheduleDays=Mon,Tue,Wed,Thu,Fri,Sat,Sun\r\n"), std::string::npos);
}

TEST(ScheduleFolders, EmptyPartsAndStrayPercentSignsRead) {
    // Empty parts between separators are skipped, %3B reads as ';', and a '%' with no valid escape
    // after it stays literal, as in %zz.
    EXPECT_EQ(settings::decode_folder_list(";/a;;/b%3B%;%zz;"), (std::vector<std::string>{"/a", "/b;%", "%zz"}));
    EXPECT_TRUE(settings::decode_folder_list("").empty());
}

struct ReadRow {
    const char* name;
    const char* text;
    bool set;
    // Bit 0 is Monday through bit 6 for Sunday, so Mon,Wed is 0b101 and Sat,Sun is 0x60.
    unsigned days;
    // Minutes since midnight, so 02:05 is 2*60+5 = 125.
    int minute;
    ScheduleAction action;
};

// No folders, no day or no readable time is no schedule; anything but "Quarantine" only reports.
const ReadRow kReadRows[] = {
    {"complete", "ScheduleFolders=/a\nScheduleDays=Mon,Wed\nScheduleTime=02:05\nScheduleAction=quarantine", true, 0b101,
     125, ScheduleAction::Quarantine},
    {"days_in_any_case_and_blanks", "ScheduleFolders=/a\nScheduleDays= sun , SAT,xyz\nScheduleTime=23:59", true, 0x60,
     1439, ScheduleAction::Report},
    {"unknown_action_reports", "ScheduleFolders=/a\nScheduleDays=Fri\nScheduleTime=00:00\nScheduleAction=Delete", true,
     0x10, 0, ScheduleAction::Report},
    {"no_folders", "ScheduleFolders=\nScheduleDays=Mon\nScheduleTime=02:00", false, 0, 0, ScheduleAction::Report},
    {"no_keys", "ScanPace=1", false, 0, 0, ScheduleAction::Report},
    {"no_known_day", "ScheduleFolders=/a\nScheduleDays=Funday\nScheduleTime=02:00", false, 0, 0,
     ScheduleAction::Report},
    {"hour_24", "ScheduleFolders=/a\nScheduleDays=Mon\nScheduleTime=24:00", false, 0, 0, ScheduleAction::Report},
    {"minute_60", "ScheduleFolders=/a\nScheduleDays=Mon\nScheduleTime=12:60", false, 0, 0, ScheduleAction::Report},
    {"one_digit_hour", "ScheduleFolders=/a\nScheduleDays=Mon\nScheduleTime=2:00", false, 0, 0, ScheduleAction::Report},
    {"signed_time", "ScheduleFolders=/a\nScheduleDays=Mon\nScheduleTime=+2:00", false, 0, 0, ScheduleAction::Report},
};

class ScheduleRead : public ::testing::TestWithParam<ReadRow> {};

TEST_P(ScheduleRead, ReadsTheKeysOfTheSettingsSection) {
    const auto& row = GetParam();
    // Each row's text is wrapped in a [Settings] section, which is where read_scan_schedule looks.
    const auto schedule = settings::read_scan_schedule(IniFile::parse(std::string("[Settings]\n") + row.text + "\n"));
    ASSERT_EQ(schedule.has_value(), row.set);
    // An unset schedule has no fields to compare, so the row's days, minute and action are
    // ignored.
    if (!row.set) return;
    EXPECT_EQ(schedule->days, row.days);
    EXPECT_EQ(schedule->minute_of_day, row.minute);
    EXPECT_EQ(schedule->action, row.action);
}

INSTANTIATE_TEST_SUITE_P(Files, ScheduleRead, ::testing::ValuesIn(kReadRows), RowName{});

// 2026-12-14 is a Monday.
constexpr LocalMinute at(unsigned day_of_december, int hours, int minutes) {
    // Builds a local minute from a December day and a clock time; at(14, 2, 0) is minute 120 of
    // the 14th.
    return {sys_days(year(2026) / December / day(day_of_december)), hours * 60 + minutes};
}

struct DueRow {
    const char* name;
    unsigned days;
    LocalMinute now;
    // nullopt means the schedule has never run.
    std::optional<LocalMinute> last_run;
    bool due;
};

// A Monday and Wednesday schedule at 02:00.
const DueRow kDueRows[] = {
    {"at_the_slot_never_run", 0b101, at(14, 2, 0), std::nullopt, true},
    {"before_the_slot", 0b101, at(14, 1, 59), std::nullopt, false},
    {"day_not_scheduled", 0b101, at(15, 2, 0), std::nullopt, false},
    {"sunday_bit", 0x40, at(13, 2, 0), std::nullopt, true},
    {"run_in_this_slot", 0b101, at(14, 2, 15), at(14, 2, 0), false},
    {"run_later_in_this_slot", 0b101, at(14, 23, 45), at(14, 2, 30), false},
    {"last_run_in_the_slot_before", 0b101, at(16, 2, 0), at(14, 2, 0), true},
    {"missed_slot_runs_the_same_day", 0b101, at(14, 9, 30), at(10, 2, 0), true},
    {"missed_slot_of_a_day_gone_by_is_not_made_up", 0b101, at(15, 9, 30), at(10, 2, 0), false},
    {"run_before_the_slot_the_same_day", 0b101, at(14, 2, 0), at(14, 1, 0), true},
    {"clock_moved_back_within_the_slot", 0b101, at(14, 2, 5), at(14, 2, 30), false},
    {"clock_moved_back_days", 0b101, at(14, 2, 0), at(21, 2, 0), true},
    {"no_day", 0, at(14, 2, 0), std::nullopt, false},
};

class ScheduleDue : public ::testing::TestWithParam<DueRow> {};

TEST_P(ScheduleDue, RunsOncePerSlot) {
    const auto& row = GetParam();
    // With the 02:00 slot (minute 120), a scan is due on a scheduled day from 02:00 on, unless the
    // last run already falls on that day at or after 02:00; a last run on a later day, as after
    // the clock is set back by days, does not block it.
    const ScanSchedule schedule{{"/home"}, row.days, 120, ScheduleAction::Report};
    EXPECT_EQ(settings::scheduled_scan_due(schedule, row.now, row.last_run), row.due);
}

INSTANTIATE_TEST_SUITE_P(Slots, ScheduleDue, ::testing::ValuesIn(kDueRows), RowName{});

TEST(ScheduleDue, NoFoldersIsOff) {
    // Even with every day set, an empty folder list is never due.
    EXPECT_FALSE(settings::scheduled_scan_due({{}, settings::kEveryDay, 0, ScheduleAction::Report}, at(14, 12, 0),
                                              std::nullopt));
}

TEST(ScheduleStamp, ReadsBackAndRefusesOtherText) {
    EXPECT_EQ(settings::stamp_text(at(3, 7, 5)), "2026-12-03 07:05");
    EXPECT_EQ(settings::parse_stamp("2026-12-03 07:05\n"), at(3, 7, 5));
    // Only the exact "year-month-day hour:minute" form of a real date and time is accepted, with a
    // trailing newline allowed; a T separator, seconds, a missing time or an impossible day such
    // as February 30 are refused.
    for (const char* text : {"", "2026-12-03", "2026-02-30 07:05", "2026-12-03 25:00", "2026-12-03T07:05",
                             "x026-12-03 07:05", "2026-12-03 07:05:00"})
        EXPECT_FALSE(settings::parse_stamp(text)) << text;
}

TEST(ScheduleStamp, LocalMinuteKeepsTheLocalClock) {
    const auto now = system_clock::now();
    const auto minute = settings::local_minute(now);
    EXPECT_EQ(settings::parse_stamp(settings::stamp_text(minute)), minute);
    // The local day may differ by one from the UTC day count of floor<days>, because local_minute
    // uses the local time zone.
    EXPECT_LT(abs(minute.day.time_since_epoch().count() - floor<days>(now).time_since_epoch().count()), 2);
}

}  // namespace
