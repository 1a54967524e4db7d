// vamscan --scheduled: the schedule of the data root's vam.ini says whether and what it scans,
// the stamp beside it makes one run of each slot, and the history marks the run as scheduled.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/scanning/scan_history.h"
#include "tools/vamscan/tests/vamscan_fixture.h"

namespace {

using test_support::write_file;
using vamscan_test::VamscanInApp;

class VamscanScheduled : public VamscanInApp {
protected:
    // Every day at 00:00: due at the first run of any day, and never again that day.
    void set_schedule(const std::string& action) const {
        write_file(app_ + "/vam.ini", "[Settings]\r\nScanPace=1\r\nScheduleFolders=" + dir_.file("tree") +
                                          ";/no/such/folder\r\nScheduleDays=Mon,Tue,Wed,Thu,Fri,Sat,Sun\r\n"
                                          "ScheduleTime=00:00\r\nScheduleAction=" +
                                          action + "\r\n");
    }
    std::vector<scanning::ScanRecord> history() const {
        return scanning::read_scan_history(app_ + "/scan-history.jsonl");
    }
};

TEST_F(VamscanScheduled, WithoutAScheduleNothingIsScannedOrRecorded) {
    write_file(tree("a.bin"), "abc");
    const auto result = vamscan({"--scheduled"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "No scheduled scan is set in " + app_ + "/vam.ini\n");
    EXPECT_TRUE(history().empty());
    EXPECT_FALSE(std::filesystem::exists(app_ + "/scheduled-scan.stamp"));
}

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
    EXPECT_EQ(records[0].targets, (std::vector<std::string>{dir_.file("tree"), "/no/such/folder"}));
    EXPECT_EQ(records[0].files, 2);
    EXPECT_EQ(records[0].detections,
              (std::vector<scanning::HistoryDetection>{{"Content.Threat", tree("deep/a.bin"), "None"}}));
}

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
