// The tray notice of a scheduled scan that found threats: once per run, only for the newest
// scheduled run, and not for an old one.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "companions/guardian/scheduled_scan_notice.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using scanning::ScanRecord;

// A fixed reference time passed to every check as "now", so run ages, such as 6h old versus 25h
// old, do not depend on the real clock.
const Clock::time_point kNow = Clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 12 / 13)) + 8h;

// Builds a ten-minute run over "/home" with `found` detections, each on its own path ("/home/f0",
// "/home/f1" ...), so the notice's count equals `found`.
ScanRecord run(const std::string& program, Clock::time_point start, std::size_t found) {
    ScanRecord record;
    record.start = start;
    record.end = start + 10min;
    record.program = program;
    record.targets = {"/home"};
    for (std::size_t i = 0; i < found; ++i)
        record.detections.push_back({"Threat", "/home/f" + std::to_string(i), "None"});
    return record;
}

// `told_start` is passed by reference so that consecutive calls share what has already been told,
// as repeated checks of one history do. The title is checked on every notice that appears.
std::optional<std::string> notice_text(const std::vector<ScanRecord>& records,
                                       std::optional<Clock::time_point>& told_start) {
    const auto notice = guardian::scheduled_scan_notice(records, told_start, kNow);
    if (!notice) return std::nullopt;
    EXPECT_EQ(notice->title, "Varnolex Antimalware");
    return notice->text;
}

// One history and the notice text it should give, where nullopt means no notice.
struct NoticeRow {
    const char* name;
    std::vector<ScanRecord> records;
    std::optional<std::string> text;
};

const std::string kScheduled = scanning::kScheduledScanProgram;

// Rows pin the choice of run: a newer scheduled run with nothing found silences an older one with
// 2 threats, and manual runs after a scheduled run do not displace it. The count also picks the
// wording, "1 threat" against "3 threats".
const NoticeRow kNoticeRows[] = {
    {"threats_found", {run(kScheduled, kNow - 6h, 3)}, "Scheduled scan found 3 threats."},
    {"one_threat", {run(kScheduled, kNow - 6h, 1)}, "Scheduled scan found 1 threat."},
    {"nothing_found", {run(kScheduled, kNow - 6h, 0)}, std::nullopt},
    {"only_the_newest_scheduled_run_counts",
     {run(kScheduled, kNow - 8h, 2), run(kScheduled, kNow - 2h, 0)},
     std::nullopt},
    {"other_programs_after_it_are_passed_over",
     {run(kScheduled, kNow - 6h, 2), run("vamscan", kNow - 1h, 5), run("vamgui", kNow - 30min, 1)},
     "Scheduled scan found 2 threats."},
    {"a_manual_scan_is_no_scheduled_scan", {run("vamscan", kNow - 1h, 5)}, std::nullopt},
    {"older_than_a_day", {run(kScheduled, kNow - 25h, 4)}, std::nullopt},
    {"no_record", {}, std::nullopt},
};

class ScheduledNotice : public ::testing::TestWithParam<NoticeRow> {};

TEST_P(ScheduledNotice, TellsOfTheNewestScheduledRun) {
    std::optional<Clock::time_point> told_start;
    EXPECT_EQ(notice_text(GetParam().records, told_start), GetParam().text);
}

// test_support::RowName{} is given as the parameter-name generator for the instances.
INSTANTIATE_TEST_SUITE_P(Histories, ScheduledNotice, ::testing::ValuesIn(kNoticeRows), test_support::RowName{});

// Trace: the 2-threat run is told, then it stays silent. A later manual run changes nothing, a new
// scheduled run 20 minutes old is told once, and then it is silent again.
TEST(ScheduledNoticeOnce, ARunIsToldOnceAndTheNextRunAnew) {
    std::optional<Clock::time_point> told_start;
    std::vector<ScanRecord> records{run(kScheduled, kNow - 6h, 2)};
    EXPECT_TRUE(notice_text(records, told_start));
    EXPECT_FALSE(notice_text(records, told_start));
    records.push_back(run("vamscan", kNow - 1h, 1));
    EXPECT_FALSE(notice_text(records, told_start));
    records.push_back(run(kScheduled, kNow - 20min, 1));
    EXPECT_EQ(notice_text(records, told_start), "Scheduled scan found 1 threat.");
    EXPECT_FALSE(notice_text(records, told_start));
}

TEST(ScheduledNoticeFile, ReadsTheHistoryFileAsItGrows) {
    test_support::TempDir dir;
    const std::string history = dir.file("scan-history.jsonl");
    guardian::ScheduledScanNotices notices(history);
    // Without a history file, check gives nothing rather than failing.
    EXPECT_FALSE(notices.check(kNow));  // no history yet
    ASSERT_EQ(scanning::append_scan_record(history, run(kScheduled, kNow - 6h, 2)), 0);
    const auto first = notices.check(kNow);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "Scheduled scan found 2 threats.");
    EXPECT_FALSE(notices.check(kNow));
    // A second, newer scheduled run appended to the same file is told on the next check.
    ASSERT_EQ(scanning::append_scan_record(history, run(kScheduled, kNow - 1h, 4)), 0);
    const auto second = notices.check(kNow);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, "Scheduled scan found 4 threats.");
}

}  // namespace
