// When the resident program runs an automatic update and what its tray is told: the schedule
// read anew from "vam.ini" at every check, a failure told once until an update succeeds, a run
// already holding the update lock, and a data root this user may not write. The run itself is
// scripted here; automatic_update_page_test.cpp runs the real one against an HTTP server.
#include "gui/updates/automatic_updates.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/scanning/scan_history.h"
#include "gui/updates/update_error.h"
#include "gui/updates/update_lock.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using updates::AutomaticUpdates;
using updates::TrayNotice;
using Clock = AutomaticUpdates::Clock;
using std::chrono::minutes;

// A scratch data root with a settings file, and a scripted run whose calls, failures and log lines
// the tests read back.
struct Rig {
    Rig() {
        // The update lock needs a folder to be held in; the UpdateLock test below creates the same
        // folder before it takes one.
        fs::create_directories(dir.file("Update"));
        settings("[Settings]\r\nUpdate=1\r\nUpdateInterval=60\r\n");
    }
    void settings(const std::string& text) const { test_support::write_file(dir.file("vam.ini"), text); }

    // The times of the checks, in minutes after the start; the runs they made.
    std::vector<int> runs_at(AutomaticUpdates& updates, const std::vector<int>& checks) {
        std::vector<int> ran;
        for (int minute : checks) {
            // A check ran an update exactly when the run counter moved, whatever the check
            // returned.
            const std::size_t before = runs;
            updates.check(start + minutes(minute));
            if (runs != before) ran.push_back(minute);
        }
        return ran;
    }

    // The scripted run counts itself, calls during_run, logs one line, then throws the set failure
    // or shows one notice. The wait does nothing, so no real time passes.
    AutomaticUpdates make() {
        return AutomaticUpdates(
            {dir.file("vam.ini"), dir.path(),
             [this](updates::RunView& view) {
                 ++runs;
                 if (during_run) during_run();
                 view.append_log("Modules are up to date.");
                 if (!failure.empty()) throw updates::UpdateError(failure);
                 view.show_tray_notice("Varnolex Antivirus", "updated");
             },
             [](std::chrono::milliseconds) {}, [this](const std::string& line) { log.push_back(line); }},
            start);
    }

    test_support::TempDir dir;
    const Clock::time_point start = Clock::now();
    std::size_t runs = 0;
    std::string failure;  // the next runs fail with it when not empty
    // Called inside each run, where it can see what a running check holds, such as the update
    // lock.
    std::function<void()> during_run;
    std::vector<std::string> log;
};

struct ScheduleRow {
    const char* name;
    const char* settings;
    std::vector<int> checks;  // minutes after the start
    std::vector<int> runs;
};
// Lets gtest print a row by its name when a case fails.
void PrintTo(const ScheduleRow& row, std::ostream* out) {
    *out << row.name;
}

// Row one, traced: 0 and 1 fall before the two-minute first delay, and 2 runs. 3 and 61 are under
// 60 minutes after that run, 62 runs, 121 waits and 122 runs. So the interval counts from the last
// run, not from the start.
const ScheduleRow kScheduleRows[] = {
    {"first_after_two_minutes_then_each_interval",
     "[Settings]\r\nUpdate=1\r\nUpdateInterval=60\r\n",
     {0, 1, 2, 3, 61, 62, 121, 122},
     {2, 62, 122}},
    {"on_without_keys_as_the_file_lacks_them", "[Settings]\r\n", {2, 61, 62}, {2, 62}},
    {"off", "[Settings]\r\nUpdate=0\r\nUpdateInterval=1\r\n", {2, 3, 100}, {}},
    {"an_interval_below_one_minute_is_off", "[Settings]\r\nUpdate=1\r\nUpdateInterval=0\r\n", {2, 100}, {}},
    {"a_negative_interval_is_off", "[Settings]\r\nUpdate=1\r\nUpdateInterval=-5\r\n", {2, 100}, {}},
    {"a_short_interval", "[Settings]\r\nUpdate=1\r\nUpdateInterval=1\r\n", {2, 2, 3, 4}, {2, 3, 4}},
};

class AutomaticUpdateSchedule : public ::testing::TestWithParam<ScheduleRow> {};

TEST_P(AutomaticUpdateSchedule, RunsWhenOnAndDue) {
    Rig rig;
    rig.settings(GetParam().settings);
    AutomaticUpdates updates = rig.make();
    EXPECT_EQ(rig.runs_at(updates, GetParam().checks), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(Rows, AutomaticUpdateSchedule, ::testing::ValuesIn(kScheduleRows), test_support::RowName());

// The interval is cut to 5 after the run at 2. At 6 only 4 minutes have passed; at 7 a run is due.
// Once updates are off, nothing runs at 12 or 20.
TEST(AutomaticUpdateSchedule, ASavedChangeCountsAtTheNextCheck) {
    Rig rig;
    AutomaticUpdates updates = rig.make();
    EXPECT_EQ(rig.runs_at(updates, {2}), std::vector<int>{2});
    rig.settings("[Settings]\r\nUpdate=1\r\nUpdateInterval=5\r\n");
    EXPECT_EQ(rig.runs_at(updates, {6, 7}), std::vector<int>{7});
    rig.settings("[Settings]\r\nUpdate=0\r\nUpdateInterval=5\r\n");
    EXPECT_EQ(rig.runs_at(updates, {12, 20}), std::vector<int>{});
}

TEST(AutomaticUpdateNotices, AFailureIsToldOnceUntilAnUpdateSucceeds) {
    Rig rig;
    rig.settings("[Settings]\r\nUpdate=1\r\nUpdateInterval=1\r\n");
    AutomaticUpdates updates = rig.make();
    const auto texts = [&](int minute) {
        std::vector<std::string> shown;
        for (const TrayNotice& notice : updates.check(rig.start + minutes(minute))) shown.push_back(notice.text);
        return shown;
    };
    // The runs at 2 and 3 fail, the second silently. The success at 4 clears the told failure, so
    // the failure at 5 is told again.
    rig.failure = "Could not download \"new.ver\": Connection refused";
    const std::string told = "Automatic update failed: Could not download \"new.ver\": Connection refused";
    EXPECT_EQ(texts(2), std::vector<std::string>{told});
    EXPECT_EQ(texts(3), std::vector<std::string>{});
    rig.failure.clear();
    EXPECT_EQ(texts(4), std::vector<std::string>{"updated"});
    rig.failure = "Could not download \"new.ver\": Connection refused";
    EXPECT_EQ(texts(5), std::vector<std::string>{told});
    EXPECT_EQ(rig.runs, 4u);
    // Each run is in the scan history, the failed ones with an error.
    std::vector<std::int64_t> errors;
    for (const auto& record : scanning::read_scan_history(rig.dir.file("scan-history.jsonl"))) {
        EXPECT_EQ(record.program, updates::kAutomaticUpdateProgram);
        errors.push_back(record.errors);
    }
    // An error count of 1 for each failed run and 0 for the success at 4, in run order.
    EXPECT_EQ(errors, (std::vector<std::int64_t>{1, 1, 0, 1}));
    // Every failure and every line of the run reach the log.
    EXPECT_EQ(std::ranges::count(rig.log, "automatic update failed: " + rig.failure), 3);
    // Each of the four runs logged its line with the run's prefix.
    EXPECT_EQ(std::ranges::count(rig.log, "automatic update: Modules are up to date."), 4);
}

TEST(AutomaticUpdateLock, AnUpdateUnderWaySkipsTheCheckAndHoldsTheLockWhileItRuns) {
    Rig rig;
    AutomaticUpdates updates = rig.make();
    {
        // The test holds the lock, as a run started elsewhere would; the check at 2 then runs
        // nothing and logs why.
        const auto held = updates::UpdateLock::try_take(rig.dir.path());
        ASSERT_TRUE(held.taken());
        EXPECT_TRUE(updates.check(rig.start + minutes(2)).empty());
        EXPECT_EQ(rig.runs, 0u);
        EXPECT_EQ(rig.log, std::vector<std::string>{"automatic update skipped: another update is running"});
    }
    bool held_while_running = false;
    // Inside the run another try_take fails, which shows the check keeps the lock for as long as
    // the run lasts.
    rig.during_run = [&] { held_while_running = !updates::UpdateLock::try_take(rig.dir.path()).taken(); };
    // The skipped check at 2 counts as an attempt. At 61 only 59 minutes have passed, so the first
    // run comes at 62.
    EXPECT_EQ(rig.runs_at(updates, {61, 62}), std::vector<int>{62});
    EXPECT_TRUE(held_while_running);
}

TEST(UpdateLock, OneHolderAtATimeAndNoneWithoutAFolderToHoldItIn) {
    test_support::TempDir dir;
    fs::create_directories(dir.file("Update"));
    {
        const auto first = updates::UpdateLock::try_take(dir.path());
        EXPECT_EQ(first.outcome(), updates::UpdateLock::Outcome::Taken);
        // A second holder is refused with Busy while the first lives; once the first is destroyed,
        // the lock can be taken again.
        EXPECT_EQ(updates::UpdateLock::try_take(dir.path()).outcome(), updates::UpdateLock::Outcome::Busy);
    }
    EXPECT_TRUE(updates::UpdateLock::try_take(dir.path()).taken());
    // A root with no folder to hold the lock gives Unavailable, not Busy.
    EXPECT_EQ(updates::UpdateLock::try_take(dir.file("missing")).outcome(), updates::UpdateLock::Outcome::Unavailable);
}

// An installed data root belongs to the product's administrators: another user's resident
// program leaves the updates to them, says so once, and never shows a notice for it.
TEST(AutomaticUpdateRights, AUserWhoMayNotWriteTheDataRootRunsNothing) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to run the check as another user";
    Rig rig;
    rig.settings("[Settings]\r\nUpdate=1\r\nUpdateInterval=1\r\n");
    // Readable but not writable by another account, as an installed root is.
    fs::permissions(rig.dir.path(), fs::perms(0755));
    // The lambda runs as an unprivileged account and returns a code, so a failure reports which
    // expectation broke.
    const int outcome = test_support::run_as_unprivileged([&] {
        AutomaticUpdates updates = rig.make();
        // Two due checks, at 2 and 3 minutes, must both return no notice.
        const bool quiet =
            updates.check(rig.start + minutes(2)).empty() && updates.check(rig.start + minutes(3)).empty();
        if (rig.runs != 0) return 1;
        if (!quiet) return 2;
        // Exactly one log line over both checks: the refusal is said once.
        return rig.log.size() == 1 &&
                       rig.log.front().starts_with("automatic updates left to the product's administrators")
                   ? 0
                   : 3;
    });
    EXPECT_EQ(outcome, 0) << "1: an update ran, 2: a notice was shown, 3: not one log line saying why";
}

}  // namespace
