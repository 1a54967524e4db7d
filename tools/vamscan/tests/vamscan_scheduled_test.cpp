// vamscan --scheduled: the schedule of the data root's vam.ini says whether and what it scans,
// the stamp beside it makes one run of each slot, and the history marks the run as scheduled.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/scanning/scan_history.h"
#include "tools/vamscan/tests/vamscan_fixture.h"

namespace {

using test_support::write_file;
using vamscan_test::VamscanInApp;

// Runs vamscan --scheduled from its own data root and checks the vam.ini schedule, the
// scheduled-scan.stamp file and the records in the data root's history.
class VamscanScheduled : public VamscanInApp {
protected:
    // Every day at 00:00: due at the first run of any day, and never again that day.
    void set_schedule(const std::string& action) const {
        // Settings use CRLF line endings. ScheduleFolders holds two entries split by ';', one of
        // them absent, to show that a missing folder is recorded as a target and does not stop the
        // run.
        write_file(app_ + "/vam.ini", "[Settings]\r\nScanPace=1\r\nScheduleFolders=" + dir_.file("tree") +
                                          ";/no/such/folder\r\nScheduleDays=Mon,Tue,Wed,Thu,Fri,Sat,Sun\r\n"
                                          "ScheduleTime=00:00\r\nScheduleAction=" +
                                          action + "\r\n");
    }
    // Reads the history of the data root, where scheduled runs are recorded.
    std::vector<scanning::ScanRecord> history() const {
        return scanning::read_scan_history(app_ + "/scan-history.jsonl");
    }
};

// Without a vam.ini, the run exits 0, prints where it looked, and writes neither a record nor a
// stamp.
TEST_F(VamscanScheduled, WithoutAScheduleNothingIsScannedOrRecorded) {
    write_file(tree("a.bin"), "abc");
    const auto result = vamscan({"--scheduled"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "No scheduled scan is set in " + app_ + "/vam.ini\n");
    EXPECT_TRUE(history().empty());
    EXPECT_FALSE(std::filesystem::exists(app_ + "/scheduled-scan.stamp"));
}

// The first run scans recursively, finds deep/a.bin, and leaves it in place because the action is
// Report. The stamp it writes makes the second run on the same day "not due".
TEST_F(VamscanScheduled, ADueScheduleScansItsFoldersOnceAndIsRecordedAsScheduled) {
    ::mkdir(tree("deep").c_str(), 0755);
    write_file(tree("deep/a.bin"), "abc");
    write_file(tree("clean.txt"), "x");
    set_schedule("Report");
    const auto first = vamscan({"--scheduled"});
    EXPECT_EQ(first.exit_code, 1) << first.err;
    EXPECT_NE(first.out.find(tree("deep/a.bin") + ": Content.Threat FOUND\n"), std::string::npos) << first.out;
    EXPECT_TRUE(std::filesystem::exists(tree("deep/a.bin")));

    const auto second = vamscan({"--scheduled"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, "No scheduled scan is due\n");

    const auto records = history();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].program, "vamscan (scheduled)");
    // Both schedule folders are recorded, including the one that does not exist. The files count
    // is 2: deep/a.bin and clean.txt.
    EXPECT_EQ(records[0].targets, (std::vector<std::string>{dir_.file("tree"), "/no/such/folder"}));
    EXPECT_EQ(records[0].files, 2);
    // The Report action is recorded as "None".
    EXPECT_EQ(records[0].detections,
              (std::vector<scanning::HistoryDetection>{{"Content.Threat", tree("deep/a.bin"), "None"}}));
}

// With Quarantine the file leaves the tree. rfind(..., 0) == 0 checks only that the recorded
// action starts with "Quarantined".
TEST_F(VamscanScheduled, TheQuarantineActionQuarantines) {
    write_file(tree("a.bin"), "abc");
    set_schedule("Quarantine");
    const auto result = vamscan({"--scheduled"});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_FALSE(std::filesystem::exists(tree("a.bin")));
    const auto records = history();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].detections.size(), 1u);
    EXPECT_EQ(records[0].detections[0].action.rfind("Quarantined", 0), 0u) << records[0].detections[0].action;
}

// A folder where the stamp should go makes the stamp unwritable. The run must stop with exit code
// 2 before any scan, so a.bin is neither reported nor recorded.
TEST_F(VamscanScheduled, AStampThatCannotBeWrittenStopsTheRunBeforeItScans) {
    write_file(tree("a.bin"), "abc");
    set_schedule("Report");
    ASSERT_EQ(::mkdir((app_ + "/scheduled-scan.stamp").c_str(), 0755), 0);
    const auto result = vamscan({"--scheduled"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err.rfind(
                  "vamscan: the scheduled scan did not start: cannot write " + app_ + "/scheduled-scan.stamp: ", 0),
              0u)
        << result.err;
    EXPECT_TRUE(history().empty());
}

// The timer runs the scan as root: a schedule that another account could have written (the file,
// or the folder it lies in) is not obeyed, nothing is scanned or stamped, and the run fails
// saying why, so the service's failure shows in the journal.
TEST_F(VamscanScheduled, AScheduleAnotherAccountCouldWriteIsNotObeyed) {
    // chown to other accounts needs root, so without it the test is skipped, not failed.
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to give the file to another account";
    struct Case {
        const char* name;
        std::function<void(const std::string& app, const std::string& settings)> arrange;
        const char* why;
    };
    // Each case breaks one rule on the freshly written vam.ini or on its folder; why is the text
    // the error must contain.
    const Case cases[] = {
        {"group_writable_file", [](const auto&, const auto& settings) { ::chmod(settings.c_str(), 0664); },
         "may be written by other accounts"},
        {"writable_by_everyone", [](const auto&, const auto& settings) { ::chmod(settings.c_str(), 0646); },
         "may be written by other accounts"},
        {"another_accounts_file",
         [](const auto&, const auto& settings) { ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0); },
         "belongs to uid 65534"},
        {"link_to_another_file",
         [](const auto& app, const auto& settings) {
             // The settings become a symbolic link to a file that is still valid, so only the link
             // itself can cause the refusal.
             std::filesystem::rename(settings, app + "/elsewhere.ini");
             std::filesystem::create_symlink(app + "/elsewhere.ini", settings);
         },
         "is a symbolic link"},
        {"second_name_of_the_file",
         [](const auto& app, const auto& settings) { std::filesystem::create_hard_link(settings, app + "/other"); },
         "has more than one name"},
        {"folder_of_another_account",
         [](const auto& app, const auto&) { ASSERT_EQ(::chown(app.c_str(), 65534, 0), 0); }, "belongs to uid 65534"},
        {"folder_every_account_writes", [](const auto& app, const auto&) { ::chmod(app.c_str(), 0777); },
         "may be written by every account"},
        {"folder_another_group_writes",
         [](const auto& app, const auto&) {
             // A group other than root's may write the folder, so another account could replace
             // vam.ini.
             ASSERT_EQ(::chown(app.c_str(), 0, 4242), 0);
             ::chmod(app.c_str(), 0775);
         },
         "may be written by the group 4242"},
    };
    write_file(tree("a.bin"), "abc");
    // set_schedule writes a new vam.ini each time, so every case starts from a regular file that
    // root owns.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_schedule("Quarantine");
        c.arrange(app_, app_ + "/vam.ini");
        const auto result = vamscan({"--scheduled"});
        EXPECT_EQ(result.exit_code, 2) << result.out;
        EXPECT_EQ(result.err.rfind("vamscan: no scheduled scan: \"" + app_ + "/vam.ini\" is not obeyed: ", 0), 0u)
            << result.err;
        // The common prefix is checked above; this checks the reason that belongs to this case.
        EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
        // a.bin remaining shows the Quarantine action never ran.
        EXPECT_TRUE(std::filesystem::exists(tree("a.bin")));
        EXPECT_FALSE(std::filesystem::exists(app_ + "/scheduled-scan.stamp"));
        EXPECT_TRUE(history().empty());
        // As it was for the next case.
        ASSERT_EQ(::chown(app_.c_str(), 0, 0), 0);
        ::chmod(app_.c_str(), 0755);
        // Removes every name a case may have made; std::filesystem::remove returns false for an
        // absent name, so removing one that was never made does not fail.
        std::filesystem::remove(app_ + "/vam.ini");
        std::filesystem::remove(app_ + "/other");
        std::filesystem::remove(app_ + "/elsewhere.ini");
    }
}

// The exclusion list of root's run is obeyed under the same rule: one another account could
// have written stops the run before it scans rather than leaving out what that account chose.
TEST_F(VamscanScheduled, AnExclusionListAnotherAccountCouldWriteStopsTheRun) {
    // chown to uid 65534 needs root.
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to give the file to another account";
    write_file(tree("a.bin"), "abc");
    set_schedule("Report");
    write_file(app_ + "/exclude.lst", "a.bin\n");
    // The list is valid and would leave out a.bin, but another account owns it, so the run must
    // stop instead of obeying it.
    ASSERT_EQ(::chown((app_ + "/exclude.lst").c_str(), 65534, 65534), 0);
    const auto result = vamscan({"--scheduled"});
    EXPECT_EQ(result.exit_code, 2) << result.out;
    EXPECT_NE(result.err.find("Cannot open file \"" + app_ + "/exclude.lst\". \"" + app_ +
                              "/exclude.lst\" is not obeyed: it belongs to uid 65534"),
              std::string::npos)
        << result.err;
    // a.bin is not mentioned, so the run stopped before scanning.
    EXPECT_EQ(result.out.find("a.bin"), std::string::npos) << result.out;
}

// Each of these must be refused with exit code 2: a scan path, an action or --history given with
// --scheduled.
TEST_F(VamscanScheduled, TheScheduleAloneSaysWhatToScanAndDo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--scheduled", tree("x")}, std::vector<std::string>{"--scheduled", "--remove"},
          std::vector<std::string>{"--scheduled", "--history"}}) {
        const auto result = vamscan(args);
        EXPECT_EQ(result.exit_code, 2) << args[1];
        EXPECT_NE(result.err.find("--scheduled takes its folders and action from the schedule"), std::string::npos)
            << result.err;
    }
}

}  // namespace
