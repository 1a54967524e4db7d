// vamscan records every scan in the history of its data root, and lists it with --history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/scanning/scan_history.h"
#include "tools/vamscan/tests/vamscan_fixture.h"

namespace {

using test_support::run_program;
using test_support::write_file;
using vamscan_test::VamscanInApp;

// Three runs are made, and only the first two are recorded: --no-history leaves the history
// unchanged, so the file ends with exactly two records.
TEST_F(VamscanInApp, EveryScanIsRecordedInTheHistoryOfTheDataRoot) {
    write_file(tree("a.bin"), "abc");
    write_file(tree("clean.txt"), "x");
    write_file(tree("evil.exe"), "x");
    // The folder is given with a trailing slash and recorded without one. The missing path becomes
    // a target that counts as an error, not as a file.
    const auto first = vamscan({"--remove", dir_.file("tree/"), tree("missing")});
    EXPECT_EQ(first.exit_code, 1) << first.err;
    const auto second = vamscan({tree("clean.txt")});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(vamscan({"--no-history", tree("clean.txt")}).exit_code, 0);

    const auto records = scanning::read_scan_history(app_ + "/scan-history.jsonl");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].program, "vamscan");
    EXPECT_EQ(records[0].targets, (std::vector<std::string>{dir_.file("tree"), tree("missing")}));
    // The three files are a.bin, clean.txt and evil.exe; "missing" adds to errors only.
    EXPECT_EQ(records[0].files, 3);
    EXPECT_EQ(records[0].errors, 1);
    // a.bin is caught by its content hash and evil.exe by its name alone. Both are listed with the
    // action taken, in path order.
    EXPECT_EQ(records[0].detections,
              (std::vector<scanning::HistoryDetection>{{"Content.Threat", tree("a.bin"), "Removed"},
                                                       {"Name.Threat", tree("evil.exe"), "Removed"}}));
    EXPECT_LE(records[0].start, records[0].end);
    // Records follow run order, so the first run ends no later than the second starts.
    EXPECT_LE(records[0].end, records[1].start);
    EXPECT_EQ(records[1].files, 1);
    EXPECT_TRUE(records[1].detections.empty());

    // Runs without the fixture's arguments: VamscanInApp cleared history_, so --history reads the
    // data root's scan-history.jsonl.
    const auto listed = run_program({program_, "--history"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    const std::string first_entry = " vamscan: 3 files, 2 detections, 1 errors, ";
    ASSERT_NE(listed.out.find(first_entry), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(" s\n  scanned " + dir_.file("tree") + "\n  scanned " + tree("missing") + "\n  " +
                              tree("a.bin") + ": Content.Threat FOUND, Removed\n  " + tree("evil.exe") +
                              ": Name.Threat FOUND, Removed\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find(" vamscan: 1 files, 0 detections, 0 errors, "), std::string::npos) << listed.out;
}

// A history file in a folder that does not exist only adds a message on standard error; the exit
// code still reports the detection, as 1.
TEST_F(VamscanInApp, AHistoryThatCannotBeWrittenIsToldButChangesNoResult) {
    write_file(tree("a.bin"), "abc");
    const std::string unwritable = dir_.file("missing/history.jsonl");
    const auto result = vamscan({"--history-file", unwritable, tree("a.bin")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "vamscan: the scan was not recorded in " + unwritable + ": No such file or directory\n");
}

// A history file that does not exist lists as empty with exit code 0. A scan path next to
// --history is refused with 2, and so is a folder where the file should be.
TEST_F(VamscanInApp, HistoryListsAnEmptyHistoryAndRefusesPaths) {
    const std::string history = dir_.file("history.jsonl");
    const auto empty = run_program({program_, "--history", "--history-file", history});
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.out, "No scan recorded in " + history + "\n");
    EXPECT_EQ(run_program({program_, "--history", tree("x")}).exit_code, 2);
    ::mkdir(history.c_str(), 0755);
    const auto unreadable = run_program({program_, "--history", "--history-file", history});
    EXPECT_EQ(unreadable.exit_code, 2);
    EXPECT_EQ(unreadable.err, "vamscan: Cannot open file \"" + history + "\". Not a regular file\n");
}

}  // namespace
