// What a user of the staged product sees: the window (window_driver, copied into a scratch
// application folder with the real libraries, vams, demonstration databases and remediation
// database) starts its scan server through the show step, scans a tree holding the two
// demonstration files with "My Computer", and acts on both detections with the chosen action, at
// either scan pace.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Going by the rows checked below, the first sample is found by its content and the second by its
// name.
constexpr const char* kContentSample = "varnolex-demo-threat.doc";
constexpr const char* kNameSample = "varnolex-demo-dropper.exe";
// An autostart entry of the kind the threats would leave behind; the cleaner's remedies are
// expected to remove it.
constexpr const char* kAutostartEntry = "varnolex-demo-dropper.desktop";

// symlink_status makes a dangling link still count as present, and the error_code overload makes
// an unreachable path read as absent instead of throwing.
bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// One run: the Action number written to vam.ini, the text expected in each result row, the
// expected cured count and the ScanPace value.
struct DemoCase {
    std::string name;
    int action;
    std::string actionText;
    int cured;
    int pace = 0;  // ScanPace
    // gtest prints a case by its name instead of dumping its bytes.
    friend void PrintTo(const DemoCase& c, std::ostream* os) { *os << c.name; }
};

class DemoScan : public ::testing::TestWithParam<DemoCase> {
protected:
    // Stages an application folder from the WINDOW_DRIVER, APP_DIR and DEMO_DIR paths, a tree of
    // two samples and one plain file, and a home holding what the threats would leave; the scratch
    // folder is fresh, so copy_file never meets an existing target.
    void SetUp() override {
        fs::create_directories(app_);
        fs::copy_file(WINDOW_DRIVER, app_ + "/window_driver");
        for (const char* file : {"vams", "libengine.so", "libcleaner.so", "libquarantine.so", "libupdate.so",
                                 "signatures.vdb", "names.vdb", "cleaner.db", "installed.txt"})
            fs::copy_file(std::string(APP_DIR) + "/" + file, app_ + "/" + file);
        fs::create_directories(tree_);
        fs::copy_file(std::string(DEMO_DIR) + "/" + kContentSample, tree_ + "/" + kContentSample);
        fs::copy_file(std::string(DEMO_DIR) + "/" + kNameSample, tree_ + "/" + kNameSample);
        // A harmless third file, so the scan counts three and the test can show it is left alone.
        write_file(tree_ + "/notes.txt", "nothing to see");
        // What the demonstration threats would have left behind in the user's home.
        fs::create_directories(home_ + "/.config/autostart");
        fs::copy_file(std::string(DEMO_DIR) + "/" + kAutostartEntry, home_ + "/.config/autostart/" + kAutostartEntry);
        fs::create_directories(home_ + "/.cache");
        write_file(home_ + "/.cache/varnolex-demo-threat.log", "left behind");
    }

    void TearDown() override {
        // The driver stops its server; a driver that crashed may have left it running.
        const std::string pid = exists(app_ + "/vams.pid") ? read_file(app_ + "/vams.pid") : "";
        // The signal goes only to a pid that vams.pid names and that /proc still lists.
        if (!pid.empty() && fs::exists("/proc/" + std::to_string(std::stoi(pid)))) ::kill(std::stoi(pid), SIGTERM);
    }

    test_support::ProgramResult drive(int action, int pace) const {
        // A fresh vam.ini for each run carries the case's action for detections and its scan pace.
        write_file(app_ + "/vam.ini", "[Settings]\r\nScanFiles=0\r\nAction=" + std::to_string(action) +
                                          "\r\nMaxFileSize=1\r\nScanPace=" + std::to_string(pace) + "\r\n");
        // The process id in the instance name keeps runs from different test processes apart.
        const std::string instance = "vamgui-demo-" + std::to_string(::getpid());
        const char* home = ::getenv("HOME");
        const std::string saved = home ? home : "";
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The driver is told to expect 2, the number of samples in the tree it scans.
        auto result =
            test_support::run_program({app_ + "/window_driver", "--instance", instance, "--expect", "2", tree_});
        // HOME goes back to what it was, or is unset again if it was unset, so later tests see the
        // original environment.
        if (home)
            ::setenv("HOME", saved.c_str(), 1);
        else
            ::unsetenv("HOME");
        return result;
    }

    TempDir scratch_;
    // Members initialise in declaration order, so scratch_ exists before the three paths are taken
    // from it.
    const std::string app_ = scratch_.file("app");
    const std::string tree_ = scratch_.file("tree");
    const std::string home_ = scratch_.file("home");
};

TEST_P(DemoScan, BothDemonstrationDetectionsAreActedOn) {
    const DemoCase& c = GetParam();
    const auto result = drive(c.action, c.pace);
    // A nonzero exit prints the driver's output and errors and stops here, since every later check
    // reads that output.
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    const std::string& out = result.out;

    // The server was not running: the show step asked, started it and said so.
    EXPECT_NE(out.find("outcome=2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("dialog: Scan server is not responding."), std::string::npos) << out;
    EXPECT_NE(out.find("dialog: Scan server successfully started\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("dialog: Cannot"), std::string::npos) << out;  // the version list was read
    EXPECT_NE(out.find("message: Information | Scan finished!\n"), std::string::npos) << out;
    const std::string content = tree_ + "/" + kContentSample;
    const std::string named = tree_ + "/" + kNameSample;
    // A row is name, full path, threat name and action text, e.g. for Delete "row:
    // varnolex-demo-threat.doc | <tree>/varnolex-demo-threat.doc | Varnolex.Demo.ContentMatch |
    // Deleted".
    EXPECT_NE(out.find("row: " + std::string(kContentSample) + " | " + content + " | Varnolex.Demo.ContentMatch | " +
                       c.actionText + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("row: " + std::string(kNameSample) + " | " + named + " | Varnolex.Demo.NameMatch | " +
                       c.actionText + "\n"),
              std::string::npos)
        << out;
    // Three files scanned, notes.txt included; the cured count is 2 for every action but Ignore,
    // which leaves it at 0.
    EXPECT_NE(out.find("scanned=3 detections=2 cured=" + std::to_string(c.cured) + "\n"), std::string::npos) << out;
    EXPECT_TRUE(exists(tree_ + "/notes.txt"));

    // Disinfect (0) and Ignore (4) leave both samples at their paths; Delete, Quarantine and
    // Rename take them away.
    const bool stays = c.action == 0 || c.action == 4;
    EXPECT_EQ(exists(content), stays);
    EXPECT_EQ(exists(named), stays);
    // Rename alone leaves each sample under its name with ".blocked" appended.
    EXPECT_EQ(exists(content + ".blocked") && exists(named + ".blocked"), c.action == 3);
    if (c.action == 2) {
        // The quarantine keeps the dropper byte for byte under its own name, and its index lists
        // both original paths, each ended by CR LF.
        EXPECT_EQ(read_file(app_ + "/Quarantine/" + kNameSample), read_file(std::string(DEMO_DIR) + "/" + kNameSample));
        const std::string index = read_file(app_ + "/Quarantine/check_in.txt");
        // canonical resolves any link in the scratch path, since the index is checked against the
        // resolved path.
        const std::string real_tree = fs::canonical(tree_).string();
        EXPECT_NE(index.find(real_tree + "/" + kContentSample + "\r\n"), std::string::npos) << index;
        EXPECT_NE(index.find(real_tree + "/" + kNameSample + "\r\n"), std::string::npos) << index;
    }
    // Only the cleaner's remedies touch what the threats left in the home folder.
    EXPECT_EQ(exists(home_ + "/.config/autostart/" + kAutostartEntry), c.action != 0);
    EXPECT_EQ(exists(home_ + "/.cache/varnolex-demo-threat.log"), c.action != 0);
}

// The fast-pace case repeats quarantine with ScanPace=1 and expects the same outcome as the
// default pace.
INSTANTIATE_TEST_SUITE_P(Actions, DemoScan,
                         ::testing::Values(DemoCase{"Disinfect", 0, "Disinfected", 2},
                                           DemoCase{"Delete", 1, "Deleted", 2},
                                           DemoCase{"MoveToQuarantine", 2, "Quarantined", 2},
                                           DemoCase{"MoveToQuarantineAtTheFastPace", 2, "Quarantined", 2, 1},
                                           DemoCase{"Rename", 3, "Renamed", 2}, DemoCase{"Ignore", 4, "Ignored", 0}),
                         test_support::RowName{});

}  // namespace
