// The /proc probe (on a fabricated /proc tree and on the real one) and pid files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/daemon_pid.h"
#include "platform/process_probe.h"
#include "platform/tests/service_test_support.h"
#include "test_support/test_support.h"

namespace {

using platform::PidFileContents;
using platform::ProcProbe;
using test_support::RowName;

// One process in a fabricated /proc: stat line, exe link target (empty: no link, as when the
// link cannot be read) and comm.
struct ProbeRow {
    const char* name;
    const char* stat;
    const char* exe;
    const char* comm;
    const char* program;  // asked about
    bool alive;
    bool runs_program;
};
// Only the row name is printed, so a failing case is reported by its row name instead of a dump of
// every field.
void PrintTo(const ProbeRow& row, std::ostream* out) {
    *out << row.name;
}

// stat lines follow proc(5): "PID (COMM) STATE PPID ...".
const ProbeRow kProbeRows[] = {
    {"running_matching_exe", "321 (vams) S 1 321", "/opt/varnolex/vams", "vams", "/opt/varnolex/vams", true, true},
    {"running_other_exe", "321 (vams) S 1 321", "/usr/bin/bash", "vams", "/opt/varnolex/vams", true, false},
    {"replaced_while_running", "321 (vams) S 1 321", "/opt/varnolex/vams (deleted)", "vams", "/opt/varnolex/vams", true,
     true},
    {"zombie", "321 (vams) Z 1 321", "/opt/varnolex/vams", "vams", "/opt/varnolex/vams", false, false},
    {"dead", "321 (vams) X 1 321", "/opt/varnolex/vams", "vams", "/opt/varnolex/vams", false, false},
    {"parenthesis_in_command_name", "321 (a) Z) S 1 321", "/opt/varnolex/vams", "a) Z", "/opt/varnolex/vams", true,
     true},
    {"truncated_stat", "321 (vams)", "/opt/varnolex/vams", "vams", "/opt/varnolex/vams", false, false},
    {"unreadable_exe_command_name_matches", "321 (vams) S 1 321", "", "vams", "/opt/varnolex/vams", true, true},
    {"unreadable_exe_other_command", "321 (bash) S 1 321", "", "bash", "/opt/varnolex/vams", true, false},
    {"unreadable_exe_name_cut_to_15", "321 (service_control) S 1 321", "", "service_control",
     "/x/service_control_tests", true, true},
    {"unreadable_exe_no_comm", "321 (vams) S 1 321", "", "", "/opt/varnolex/vams", true, false},
};

// The rows exercise the expected rules. An exe link ending in " (deleted)" still matches the
// program. States Z and X, and a stat line with no state, count as neither alive nor running. The
// state is taken after the last closing parenthesis, so "(a) Z)" with S is alive. With no exe
// link, the comm name is compared with the program's base name cut to 15 characters, as
// "service_control" against "service_control_tests". No comm file means no match.
class ProcProbeOnFakeTree : public ::testing::TestWithParam<ProbeRow> {};

// Builds a one-process /proc under a temporary folder: the stat file always, and the comm file and
// exe link only when the row gives them.
TEST_P(ProcProbeOnFakeTree, ReadsStateAndProgram) {
    const ProbeRow& row = GetParam();
    test_support::TempDir proc;
    const std::string folder = proc.file("321");
    std::filesystem::create_directory(folder);
    test_support::write_file(folder + "/stat", std::string(row.stat) + "\n");
    if (*row.comm) test_support::write_file(folder + "/comm", std::string(row.comm) + "\n");
    // An empty exe means no link is made, which is how the fallback to the command name is reached
    // on the fake tree.
    if (*row.exe) std::filesystem::create_symlink(row.exe, folder + "/exe");

    // The probe reads from the temporary folder instead of the system /proc.
    const ProcProbe probe(proc.path());
    EXPECT_EQ(probe.alive(321), row.alive);
    EXPECT_EQ(probe.runs_program(321, row.program), row.runs_program);
    // Pids without a folder, zero and negative pids must all read as not alive, whatever the row.
    EXPECT_FALSE(probe.alive(322)) << "a pid without a folder is not alive";
    EXPECT_FALSE(probe.alive(0));
    EXPECT_FALSE(probe.alive(-1));
}

INSTANTIATE_TEST_SUITE_P(Table, ProcProbeOnFakeTree, ::testing::ValuesIn(kProbeRows), RowName{});

// /proc/self/exe resolves to the running test binary, giving a path that a live process is known
// to run.
std::string own_executable() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

TEST(ProcProbeOnThisMachine, KnowsThisProcessAndItsProgram) {
    const ProcProbe probe;
    EXPECT_TRUE(probe.alive(::getpid()));
    EXPECT_TRUE(probe.runs_program(::getpid(), own_executable()));
    // The test process does not run /bin/true, so a different path must be refused.
    EXPECT_FALSE(probe.runs_program(::getpid(), "/bin/true"));
}

TEST(ProcProbeOnThisMachine, ProgramPathsAreComparedAfterResolvingLinks) {
    test_support::TempDir dir;
    // The asked path is a symlink to the test binary, so runs_program must resolve it before
    // comparing with the process's exe.
    std::filesystem::create_symlink(own_executable(), dir.file("link-to-tests"));
    const ProcProbe probe;
    EXPECT_TRUE(probe.runs_program(::getpid(), dir.file("link-to-tests")));
}

TEST(ProcProbeOnThisMachine, ZombiesAndReapedChildrenAreNotAlive) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child at once, without running the parent's atexit handlers or flushing its
    // copied stdio buffers.
    if (child == 0) ::_exit(0);
    const ProcProbe probe;
    // Not reaped yet: a zombie once it has exited.
    EXPECT_TRUE(service_test::eventually([&] { return !probe.alive(child); }));
    // The /proc entry still standing shows that the zombie state, not a reap, made alive() false.
    EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(child))) << "the zombie was reaped early";
    // After waitpid reaps the child its entry disappears, and the probe must still answer false.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(probe.alive(child));
}

TEST(ProcProbeOnThisMachine, AnotherUsersDaemonIsRecognisedByItsCommandName) {
    if (!test_support::is_root())
        GTEST_SKIP() << "needs root: the check drops to an unprivileged user to look at a root process";
    const pid_t root_process = ::getpid();
    const std::string program = own_executable();
    // Exit codes: 0 recognised as expected, 1 own program not recognised, 2 another program
    // taken for it, 3 the link was readable after all (no fallback to test).
    const int outcome = test_support::run_as_unprivileged([&] {
        char buffer[PATH_MAX];
        const std::string exe = "/proc/" + std::to_string(root_process) + "/exe";
        // If the root process's exe link can be read, the command-name fallback would never run,
        // so the case is reported as outcome 3 and skipped.
        if (::readlink(exe.c_str(), buffer, sizeof buffer) >= 0) return 3;
        const ProcProbe probe;
        if (!probe.runs_program(root_process, program)) return 1;
        // The other program's base name differs from the test binary's command name, so the
        // fallback must not accept it.
        if (probe.runs_program(root_process, "/usr/sbin/other-daemon")) return 2;
        return 0;
    });
    if (outcome == 3) GTEST_SKIP() << "an unprivileged user can read a root process's exe link here";
    EXPECT_EQ(outcome, 0);
}

struct ParseRow {
    const char* name;
    const char* text;
    pid_t expected;  // 0: rejected
};
void PrintTo(const ParseRow& row, std::ostream* out) {
    *out << row.name;
}

// Surrounding blanks and a CR LF ending are accepted. Leading zeros read as decimal, so "0042" is
// 42. Signs, hex, inner blanks, trailing letters and values above INT_MAX are refused.
const ParseRow kParseRows[] = {
    {"with_line_end", "1234\n", 1234},
    {"bare", "1234", 1234},
    {"surrounding_blanks", "  77 \r\n", 77},
    {"largest", "2147483647", INT_MAX},
    {"leading_zero", "0042", 42},
    {"empty", "", 0},
    {"only_line_end", "\n", 0},
    {"zero", "0", 0},
    {"negative", "-5", 0},
    {"plus_sign", "+5", 0},
    {"trailing_garbage", "12a", 0},
    {"two_numbers", "1 2", 0},
    {"hex", "0x10", 0},
    {"one_past_largest", "2147483648", 0},
    {"far_too_large", "99999999999999999999", 0},
};

class ParsePid : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParsePid, AcceptsOnlyAPositiveDecimalNumber) {
    const auto pid = platform::parse_pid(GetParam().text);
    // value_or(0) turns a refusal into 0. This is unambiguous because the "zero" row shows that 0
    // itself is refused.
    EXPECT_EQ(pid.value_or(0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ParsePid, ::testing::ValuesIn(kParseRows), RowName{});

TEST(PidFile, WrittenFileReadsBackAndLeavesNoTemporaryFile) {
    test_support::TempDir dir;
    const std::string path = dir.file("vams.pid");
    // An older pid file already exists, so write_pid_file must replace its contents rather than
    // append to them.
    test_support::write_file(path, "999\n");
    ASSERT_EQ(platform::write_pid_file(path, 4321), "");
    EXPECT_EQ(test_support::read_file(path), "4321\n");
    const PidFileContents contents = platform::read_pid_file(path);
    EXPECT_EQ(contents.status, PidFileContents::Status::Ok);
    EXPECT_EQ(contents.pid, 4321);
    // A single directory entry proves that any temporary file used for the write was renamed away
    // or removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // Only the permission bits are compared: owner read-write, all others read.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, std::filesystem::perms(0644));
}

TEST(PidFile, WritingIntoAMissingFolderSaysWhy) {
    const std::string problem = platform::write_pid_file("/nonexistent/folder/vams.pid", 1);
    // The message must carry both the path and the system's reason text.
    EXPECT_NE(problem.find("/nonexistent/folder/vams.pid: No such file or directory"), std::string::npos) << problem;
}

TEST(PidFile, ReadingTellsMissingFromGarbled) {
    test_support::TempDir dir;
    test_support::write_file(dir.file("garbled"), "vams\n");
    // Sixty-four spaces and then "1" would parse as pid 1, so the Invalid status here comes from
    // the file's size, not its text.
    test_support::write_file(dir.file("oversized"), std::string(64, ' ') + "1");
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_EQ(platform::read_pid_file(dir.file("missing")).status, PidFileContents::Status::Missing);
    EXPECT_EQ(platform::read_pid_file(dir.file("missing/below")).status, PidFileContents::Status::Missing);
    EXPECT_EQ(platform::read_pid_file(dir.file("garbled")).status, PidFileContents::Status::Invalid);
    EXPECT_EQ(platform::read_pid_file(dir.file("oversized")).status, PidFileContents::Status::Invalid);
    // A directory at the path counts as Invalid, not Missing or Unreadable.
    EXPECT_EQ(platform::read_pid_file(dir.file("folder")).status, PidFileContents::Status::Invalid);
}

TEST(PidFile, UnreadableFileCarriesTheReason) {
    if (!test_support::is_root())
        GTEST_SKIP() << "needs root: the check drops to an unprivileged user who may not read the file";
    test_support::TempDir dir;
    const std::string path = dir.file("vams.pid");
    test_support::write_file(path, "1\n");
    const int outcome = test_support::run_as_unprivileged([&] {
        const PidFileContents contents = platform::read_pid_file(path);
        if (contents.status != PidFileContents::Status::Unreadable) return 1;
        // Outcome 1 means the wrong status and 2 means the error text lacks the path and reason.
        return contents.error.find(path + ": Permission denied") == std::string::npos ? 2 : 0;
    });
    EXPECT_EQ(outcome, 0);
}

}  // namespace
