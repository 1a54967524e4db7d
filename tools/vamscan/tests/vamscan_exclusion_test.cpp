// What vamscan leaves out: --exclude entries and the list file of its data root. An excluded
// folder is never opened, not read and then dropped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_support/open_watch.h"
#include "tools/vamscan/tests/vamscan_fixture.h"

namespace {

using test_support::write_file;
using vamscan_test::file_lines;
using vamscan_test::VamscanInApp;

// tree/ a.bin  disc.iso  cache/ b.bin  keep/ c.bin  keep/cache/ d.bin
class VamscanExclusions : public VamscanInApp {
protected:
    // Every file holds "abc", whose MD5 is the fixture's Content.Threat signature, so each file
    // that is scanned gives one FOUND line and each one left out gives none.
    void SetUp() override {
        VamscanInApp::SetUp();
        for (const char* folder : {"cache", "keep", "keep/cache"}) ::mkdir(tree(folder).c_str(), 0755);
        for (const char* file : {"a.bin", "disc.iso", "cache/b.bin", "keep/c.bin", "keep/cache/d.bin"})
            write_file(tree(file), "abc");
    }
    // Builds the expected per-file lines in the order given. The trailing blank line matches what
    // file_lines keeps: the text up to and including the newline just before the summary's dashes.
    std::string lines(const std::vector<const char*>& files) const {
        std::string text;
        for (const char* file : files) text += tree(file) + ": Content.Threat FOUND\n";
        return text + "\n";
    }
};

TEST_F(VamscanExclusions, AnExcludedFolderIsNeverOpened) {
    test_support::OpenWatch cache(tree("cache"));
    // The absolute cache path leaves out tree/cache only, so keep/cache/d.bin is still reported.
    // "*.ISO" also leaves out disc.iso, so patterns match without regard to case. Exit code 1
    // means detections were made.
    const auto result = vamscan({"-r", "--exclude", tree("cache"), "--exclude", "*.ISO", dir_.file("tree")});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(file_lines(result.out), lines({"a.bin", "keep/c.bin", "keep/cache/d.bin"}));
    EXPECT_FALSE(cache.touched());

    // This run has no exclusions, so the watch must see the folder opened; that shows the false
    // result above comes from the exclusion and not from a watch that sees nothing.
    vamscan({"-r", dir_.file("tree")});
    EXPECT_TRUE(cache.touched());  // the watch does see a scan of the folder
}

TEST_F(VamscanExclusions, ANamePatternLeavesOutFoldersOfThatNameAnywhere) {
    // A bare name with no slash matches a folder of that name at any depth, so both cache/ and
    // keep/cache/ are left out.
    const auto result = vamscan({"-r", "--exclude", "cache", dir_.file("tree")});
    EXPECT_EQ(file_lines(result.out), lines({"a.bin", "disc.iso", "keep/c.bin"}));
}

TEST_F(VamscanExclusions, TheListFileOfTheDataRootAppliesToEveryRun) {
    // The list's "#" line is a comment. The absolute keep path and *.iso apply with no --exclude
    // given, and a later --exclude adds to the list instead of replacing it.
    write_file(app_ + "/exclude.lst", "# not scanned\n" + tree("keep") + "\n*.iso\n");
    const auto listed = vamscan({"-r", dir_.file("tree")});
    EXPECT_EQ(file_lines(listed.out), lines({"a.bin", "cache/b.bin"}));
    const auto added = vamscan({"-r", "--exclude", "a.bin", dir_.file("tree")});
    EXPECT_EQ(file_lines(added.out), lines({"cache/b.bin"}));
}

TEST_F(VamscanExclusions, AnExcludedPathNamedOnTheCommandLineIsReportedAsSkipped) {
    // Targets named directly, even with a trailing slash, are reported as skipped rather than
    // dropped silently, and exit code 0 follows because nothing was found.
    const auto result = vamscan({"--exclude", tree("cache"), "--exclude", "*.iso", tree("cache/"), tree("disc.iso")});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(file_lines(result.out),
              tree("cache/") + ": Skipped (excluded)\n" + tree("disc.iso") + ": Skipped (excluded)\n\n");
}

// A folder in place of the list file fails the run with exit code 2 before anything is scanned or
// printed.
TEST_F(VamscanExclusions, AListFileThatCannotBeReadStopsTheRun) {
    ::mkdir((app_ + "/exclude.lst").c_str(), 0755);
    const auto result = vamscan({"-r", dir_.file("tree")});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vamscan: Cannot open file \"" + app_ + "/exclude.lst\". Not a regular file\n");
}

}  // namespace
