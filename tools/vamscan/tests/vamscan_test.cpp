// vamscan as a user runs it: output lines, summary, exit status, and what it never follows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/vamscan/tests/vamscan_fixture.h"

namespace {

using test_support::run_program;
using test_support::write_file;
using vamscan_test::file_lines;
using vamscan_test::Vamscan;

// Three files in two folders, scanned with -r: one line per file in path order, then a blank line
// and the summary. Any detection makes the exit status 1, even beside a clean file. The expected
// lines show that the fixture's databases flag the content "abc" and the name evil.exe.
TEST_F(Vamscan, ReportsEachFileSortedWithSummaryAndExitStatus) {
    ::mkdir(tree("sub").c_str(), 0755);
    write_file(tree("b-clean.txt"), "nothing");
    write_file(tree("a-infected.bin"), "abc");
    write_file(tree("sub/evil.exe"), "harmless");
    const auto result = vamscan({"-r", dir_.file("tree")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(file_lines(result.out), tree("a-infected.bin") + ": Content.Threat FOUND\n" + tree("b-clean.txt") +
                                          ": OK\n" + tree("sub/evil.exe") + ": Name.Threat FOUND\n" + "\n");
    // Matched with find rather than compared whole, because the Time figure that follows changes
    // from run to run.
    EXPECT_NE(result.out.find("Scanned files: 3\nDetections: 2\nErrors: 0\nTime: "), std::string::npos);

    // A clean file given on its own ends with status 0.
    const auto clean = vamscan({tree("b-clean.txt")});
    EXPECT_EQ(clean.exit_code, 0);
    EXPECT_TRUE(clean.out.starts_with(tree("b-clean.txt") + ": OK\n"));
}

// Without -r, sub/evil.exe is never reported, though its name would match. The trailing slash in
// "tree/" is not doubled: the walk joins "tree/" and "top.txt" into "tree/top.txt".
TEST_F(Vamscan, WithoutRecursionOnlyTheFolderItselfIsScanned) {
    ::mkdir(tree("sub").c_str(), 0755);
    write_file(tree("top.txt"), "x");
    write_file(tree("sub/evil.exe"), "x");
    const auto result = vamscan({dir_.file("tree/")});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(file_lines(result.out), tree("top.txt") + ": OK\n\n");
}

// A link to an infected file outside the tree, a link back to the tree itself, and a FIFO. Inside
// the tree all three are passed over without a line. The link named on the command line is
// reported as skipped. The exit status stays 0 because outside.bin is never read.
TEST_F(Vamscan, NeverFollowsLinksNorOpensSpecialFiles) {
    write_file(dir_.file("outside.bin"), "abc");
    ::symlink(dir_.file("outside.bin").c_str(), tree("link-to-infected").c_str());
    ::symlink(dir_.file("tree").c_str(), tree("loop").c_str());
    ::mkfifo(tree("evil.exe").c_str(), 0644);  // a FIFO named like a threat: neither read nor listed
    write_file(tree("plain.txt"), "x");
    const auto result = vamscan({"-r", dir_.file("tree"), tree("link-to-infected")});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(file_lines(result.out),
              tree("plain.txt") + ": OK\n" + tree("link-to-infected") + ": Skipped (symbolic link not followed)\n\n");
}

// The walk keeps each folder open while its files wait to be scanned: a tree of many small
// folders must not run out of descriptors under a low limit.
TEST_F(Vamscan, ManyFoldersStayWithinALowDescriptorLimit) {
    // 1500 folders each holding one file, plus d700/evil.exe, make 1501 scanned files and one
    // detection.
    constexpr int kFolders = 1500;
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = tree("d" + std::to_string(i));
        ::mkdir(folder.c_str(), 0755);
        write_file(folder + "/f", "x");
    }
    write_file(tree("d700/evil.exe"), "x");
    // The shell lowers the descriptor limit to 300 and then execs the scanner with "sh" as $0, so
    // the limit applies only to the scanner.
    const auto result =
        run_program({"/bin/sh", "-c", "ulimit -n 300 && exec \"$@\"", "sh", program_, "--sigs", dir_.file("db/s.vdb"),
                     "--names", dir_.file("db/n.vdb"), "--no-history", "-r", dir_.file("tree")});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.out.find("Scanned files: 1501\nDetections: 1\nErrors: 0\n"), std::string::npos) << result.out;
}

// A missing path gives status 2, but a detection elsewhere in the same run gives 1 instead.
TEST_F(Vamscan, ErrorsExitTwoUnlessAThreatWasFound) {
    const auto missing = vamscan({tree("missing")});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(file_lines(missing.out), tree("missing") + ": No such file or directory ERROR\n\n");
    write_file(tree("infected"), "abc");
    EXPECT_EQ(vamscan({tree("missing"), tree("infected")}).exit_code, 1);
}

// Both files are readable only by their owner, so the unprivileged child cannot open them.
TEST_F(Vamscan, UnreadableFilesAreErrorsNotClean) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to drop to another uid";
    write_file(tree("secret.txt"), "abc");
    write_file(tree("evil.exe"), "x");
    ::chmod(tree("secret.txt").c_str(), 0600);
    ::chmod(tree("evil.exe").c_str(), 0600);
    // The folders and databases stay reachable by the other uid, so only the two 0600 files fail.
    for (const auto& p : {dir_.path(), dir_.file("db"), dir_.file("tree")}) ::chmod(p.c_str(), 0755);
    ::chmod(dir_.file("db/s.vdb").c_str(), 0644);
    ::chmod(dir_.file("db/n.vdb").c_str(), 0644);
    const int status = test_support::run_as_unprivileged([&] {
        const auto result = vamscan({"-r", dir_.file("tree")});
        // evil.exe is listed before secret.txt because names are sorted.
        const bool ok = result.exit_code == 1 &&  // the name match still counts as found
                        file_lines(result.out) == tree("evil.exe") + ": Name.Threat FOUND\n" + tree("secret.txt") +
                                                      ": Can't read file: Permission denied ERROR\n\n";
        // Only the status comes back from the child, so its output is printed there for diagnosis.
        if (!ok) std::fprintf(stderr, "%s%s", result.out.c_str(), result.err.c_str());
        return ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// Control characters and backslashes in names are printed escaped. "y\r\x1b[2K\\z" appears as
// y\x0D\x1B[2K\\\\z, and a newline becomes \x0A, so a name cannot start a line of its own.
TEST_F(Vamscan, PrintedNamesCannotFakeAResultLine) {
    write_file(tree("x\nforged.exe: Fake.Threat FOUND"), "x");
    write_file(tree("y\r\x1b[2K\\z"), "abc");
    const auto result = vamscan({"-r", dir_.file("tree")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(file_lines(result.out), tree("x\\x0Aforged.exe: Fake.Threat FOUND") + ": OK\n" +
                                          tree("y\\x0D\\x1B[2K\\\\z") + ": Content.Threat FOUND\n\n");
}

// Files whose reading means nothing, blocks or never ends (pagemap spans 256 GiB, kmsg waits
// for the kernel's next message), and files that cannot be read even by root.
struct SystemPathRow {
    const char* name;
    std::vector<std::string> args;
    std::string lines;  // {} stands for the path that comes last in args
    // The status the scanner must end with.
    int exit_code;
    bool needs_root = false;  // a file only root may open
};

const SystemPathRow kSystemPathRows[] = {
    {"proc_pagemap", {"/proc/self/pagemap"}, "{}: Skipped (kernel file system)\n", 0},
    {"kernel_messages", {"/proc/kmsg"}, "{}: Skipped (kernel file system)\n", 0, true},
    {"proc_memory", {"/proc/self/mem"}, "{}: Skipped (kernel file system)\n", 0},
    {"proc_tree", {"-r", "/proc/self/"}, "{}: Skipped (kernel file system)\n", 0},
    {"sysfs_tree", {"-r", "/sys/kernel/mm"}, "{}: Skipped (kernel file system)\n", 0},
    {"sysfs_write_only_file", {"/sys/bus/pci/drivers_probe"}, "{}: Can't read file: Permission denied ERROR\n", 2},
};

// Makes gtest name each instance and each failure by the row name alone.
void PrintTo(const SystemPathRow& row, std::ostream* out) {
    *out << row.name;
}

class VamscanSystemPath : public Vamscan, public ::testing::WithParamInterface<SystemPathRow> {};

// The timeout of 20 seconds turns a read that blocks or never ends into a failure: timeout's own
// status 124 matches no row's expected status.
TEST_P(VamscanSystemPath, EndsAndNeverCallsItOk) {
    const std::string& path = GetParam().args.back();
    if (::access(path.c_str(), F_OK) != 0) GTEST_SKIP() << path << " is not on this system";
    if (GetParam().needs_root && !test_support::is_root()) GTEST_SKIP() << "only root may open " << path;
    std::vector<std::string> args{"/usr/bin/timeout",    "20",      VAMSCAN_PATH,         "--sigs",
                                  dir_.file("db/s.vdb"), "--names", dir_.file("db/n.vdb")};
    args.insert(args.end(), history_.begin(), history_.end());
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto result = run_program(args);
    std::string lines = GetParam().lines;
    // Puts the last argument in place of {}. For proc_tree, the expected line becomes
    // "/proc/self/: Skipped (kernel file system)".
    lines.replace(lines.find("{}"), 2, path);
    EXPECT_EQ(result.exit_code, GetParam().exit_code) << result.out << result.err;
    EXPECT_EQ(file_lines(result.out), lines + "\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, VamscanSystemPath, ::testing::ValuesIn(kSystemPathRows), test_support::RowName());

// A database that does not decode stops the run before any path is scanned: status 2, the reason
// on stderr, nothing on stdout. A missing database does the same.
TEST_F(Vamscan, DatabaseErrorsStopTheScan) {
    write_file(dir_.file("db/bad.vdb"), "not base64!\r\n");
    const auto bad =
        run_program({VAMSCAN_PATH, "--sigs", dir_.file("db/bad.vdb"), "--names", dir_.file("db/n.vdb"), dir_.path()});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.err, "vamscan: cannot load " + dir_.file("db/bad.vdb") + ": Invalid Base64 Character\n");
    EXPECT_EQ(bad.out, "");
    const auto missing =
        run_program({VAMSCAN_PATH, "--sigs", dir_.file("db/s.vdb"), "--names", dir_.file("none.vdb"), dir_.path()});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("File not found"), std::string::npos);
}

// With no --sigs or --names, the databases of DEMO_DIR are used. The history goes to a temporary
// folder.
TEST(VamscanDefaults, UsesTheDemonstrationDatabasesOfTheApplicationFolder) {
    const test_support::TempDir dir;  // for the history: the staged folder's own is left alone
    const auto result = run_program({VAMSCAN_PATH, "--history-file", dir.file("history.jsonl"), "-r", DEMO_DIR});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.out.find("varnolex-demo-threat.doc: Varnolex.Demo.ContentMatch FOUND"), std::string::npos);
    EXPECT_NE(result.out.find("varnolex-demo-dropper.exe: Varnolex.Demo.NameMatch FOUND"), std::string::npos);
}

// --help prints to stdout with status 0. An unknown option, or no path at all, gives status 2.
TEST(VamscanUsage, HelpAndBadOptions) {
    const auto help = run_program({VAMSCAN_PATH, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("Usage: vamscan"), std::string::npos);
    EXPECT_EQ(run_program({VAMSCAN_PATH, "--frobnicate", "."}).exit_code, 2);
    EXPECT_EQ(run_program({VAMSCAN_PATH}).exit_code, 2);
}

}  // namespace
