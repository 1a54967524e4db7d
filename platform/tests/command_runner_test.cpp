// The real command runner, against real programs (/bin/sh and the stand-in daemon).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/command_runner.h"
#include "platform/process_probe.h"
#include "platform/tests/service_test_support.h"
#include "test_support/test_support.h"

namespace {

using platform::CommandResult;
using platform::ProcessCommandRunner;
using service_test::eventually;
using test_support::RowName;

// One run() case: argv, whether it should run to an exit, the exit code and combined output then,
// and otherwise a fragment the error must contain.
struct RunRow {
    const char* name;
    std::vector<std::string> argv;
    bool ran;
    int exit_code;
    const char* output;          // exact, when ran
    const char* error_mentions;  // when not ran
};
// Lets gtest name a failing row by its name field instead of dumping the struct's bytes.
void PrintTo(const RunRow& row, std::ostream* out) {
    *out << row.name;
}

// stdout and stderr arrive interleaved in one output. stdin reads as empty, so cat ends at once.
// "$1" arrives as one argument with no expansion. Death by signal counts as not ran. argv[0] is
// taken as a path, not looked up on PATH. An empty argv is refused.
const RunRow kRunRows[] = {
    {"exit_code_and_both_streams_in_order",
     {"/bin/sh", "-c", "echo out; echo err >&2; echo more; exit 3"},
     true,
     3,
     "out\nerr\nmore\n",
     ""},
    {"silent_success", {"/bin/true"}, true, 0, "", ""},
    {"stdin_is_empty", {"/bin/sh", "-c", "cat; echo done"}, true, 0, "done\n", ""},
    {"arguments_pass_unsplit",
     {"/bin/sh", "-c", "printf '[%s]' \"$1\"", "sh", "two words; $HOME"},
     true,
     0,
     "[two words; $HOME]",
     ""},
    {"death_by_signal", {"/bin/sh", "-c", "kill -TERM $$"}, false, -1, "", "signal 15"},
    {"missing_program", {"/nonexistent/program"}, false, -1, "", "/nonexistent/program: No such file"},
    {"no_path_search", {"true"}, false, -1, "", "cannot run true"},
    {"nothing_to_run", {}, false, -1, "", "no program"},
};

class RunCommand : public ::testing::TestWithParam<RunRow> {};

TEST_P(RunCommand, ReportsWhatHappened) {
    const RunRow& row = GetParam();
    ProcessCommandRunner runner;
    const CommandResult result = runner.run(row.argv);
    // ASSERT, so exit code and output are never compared for a command that did not run.
    ASSERT_EQ(result.ran, row.ran) << result.error;
    if (row.ran) {
        EXPECT_EQ(result.exit_code, row.exit_code);
        EXPECT_EQ(result.output, row.output);
        EXPECT_EQ(result.error, "");
    } else {
        // Only a fragment is matched, leaving the rest of the error's wording free.
        EXPECT_NE(result.error.find(row.error_mentions), std::string::npos) << result.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RunCommand, ::testing::ValuesIn(kRunRows), RowName{});

TEST(StartCommand, AnswersNothingWhileTheProgramRunsThenItsOutcome) {
    test_support::TempDir dir;
    // The script polls for this path, and until it exists the script cannot finish. An empty first
    // outcome therefore proves start() did not wait.
    const std::string gate = dir.file("gate");
    ProcessCommandRunner runner;
    // Cannot end before the gate exists, so the first answer is known.
    const auto command =
        runner.start({"/bin/sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.02; done; echo refused; exit 4", gate});
    EXPECT_FALSE(command->outcome().has_value()) << "start() waited for the program, or it never ran";

    test_support::write_file(gate, "");
    std::optional<CommandResult> outcome;
    // eventually() re-reads outcome() until the program has seen the gate and exited.
    ASSERT_TRUE(eventually([&] { return (outcome = command->outcome()).has_value(); }));
    ASSERT_TRUE(outcome->ran) << outcome->error;
    EXPECT_EQ(outcome->exit_code, 4);
    EXPECT_EQ(outcome->output, "refused\n");
    // A second outcome() must give the same result again, not an empty optional.
    const auto again = command->outcome();
    ASSERT_TRUE(again.has_value()) << "the outcome was given only once";
    EXPECT_EQ(again->exit_code, 4);
    EXPECT_EQ(again->output, "refused\n");
}

TEST(StartCommand, AProgramThatCannotRunAnswersAtOnce) {
    ProcessCommandRunner runner;
    const auto outcome = runner.start({"/nonexistent/program"})->outcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ran);
    EXPECT_NE(outcome->error.find("cannot run /nonexistent/program: No such file"), std::string::npos)
        << outcome->error;
}

// Reads the pid the script echoed. atoi stops at the newline and gives 0 for empty or non-numeric
// output, which the ASSERT_GT checks catch.
pid_t first_number(const std::string& text) {
    return static_cast<pid_t>(std::atoi(text.c_str()));
}

// Kills the stand-in a test started, however the test ends; never a process that has taken
// over its pid since.
struct KillStandinAtEnd {
    explicit KillStandinAtEnd(pid_t started) : pid(started) {}
    ~KillStandinAtEnd() {
        if (pid > 0 && platform::ProcProbe().runs_program(pid, service_test::standin_daemon())) ::kill(pid, SIGKILL);
    }
    KillStandinAtEnd(const KillStandinAtEnd&) = delete;  // one kill per stand-in
    KillStandinAtEnd& operator=(const KillStandinAtEnd&) = delete;

    // Zero or less means there is nothing to kill.
    pid_t pid = 0;
};

// run() must return when the shell exits, even though the background daemon still holds the
// shell's stdout open.
TEST(RunCommandWithDaemons, ReturnsWhileABackgroundProcessKeepsTheOutputOpen) {
    // Like an init script that leaves its daemon holding the script's standard output.
    ProcessCommandRunner runner;
    const CommandResult result =
        runner.run({"/bin/sh", "-c", "\"$0\" --foreground 2>/dev/null & echo $!", service_test::standin_daemon()});
    // Built before the asserts, so the daemon is killed even when one of them fails.
    const KillStandinAtEnd cleanup{first_number(result.output)};
    ASSERT_TRUE(result.ran) << result.error;
    ASSERT_GT(cleanup.pid, 0) << result.output;
    EXPECT_TRUE(platform::ProcProbe().alive(cleanup.pid)) << "run() waited for the background daemon to end";
}

// The shell waits for its background child, so only the timeout can end this run. Killing the
// group must reach the daemon as well as the shell.
TEST(RunCommandWithDaemons, TimeoutKillsTheWholeProcessGroup) {
    ProcessCommandRunner runner(std::chrono::milliseconds(300));
    const CommandResult result = runner.run(
        {"/bin/sh", "-c", "\"$0\" --foreground 2>/dev/null & echo $!; wait", service_test::standin_daemon()});
    const KillStandinAtEnd cleanup{first_number(result.output)};
    EXPECT_FALSE(result.ran);
    EXPECT_NE(result.error.find("did not finish within 1 s"), std::string::npos) << result.error;
    ASSERT_GT(cleanup.pid, 0) << result.output;
    const platform::ProcProbe probe;
    // The daemon may take a moment to die after the group kill, so its death is polled.
    EXPECT_TRUE(eventually([&] { return !probe.alive(cleanup.pid); })) << "the command's child survived";
}

// The caller's signal set-up must not leak into the programs it runs: a GUI toolkit may
// ignore or block signals, and an init script that cannot be terminated is a hung button.
struct SignalRow {
    const char* name;
    // True: the caller sets SIGTERM to SIG_IGN. False: the caller blocks SIGTERM in its mask.
    bool ignore;  // else block
};
void PrintTo(const SignalRow& row, std::ostream* out) {
    *out << row.name;
}
const SignalRow kSignalRows[] = {{"ignored_by_caller", true}, {"blocked_by_caller", false}};

class RunCommandSignals : public ::testing::TestWithParam<SignalRow> {};

TEST_P(RunCommandSignals, ReachTheProgramAtTheirDefaults) {
    // Saved so the test process's own SIGTERM handling can be put back after the run.
    struct sigaction previous_action {};
    sigset_t previous_mask;
    sigset_t term;
    ::sigemptyset(&term);
    ::sigaddset(&term, SIGTERM);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (GetParam().ignore) {
        ::sigaction(SIGTERM, &ignore, &previous_action);
    } else {
        ::sigprocmask(SIG_BLOCK, &term, &previous_mask);
    }
    ProcessCommandRunner runner;
    // The shell sends SIGTERM to itself. If the caller's ignore or block had reached it, it would
    // print "survived" and exit 0.
    const CommandResult result = runner.run({"/bin/sh", "-c", "kill -TERM $$; echo survived"});
    // Restored before the EXPECTs, so a failing check cannot leave the test binary ignoring or
    // blocking SIGTERM.
    if (GetParam().ignore) {
        ::sigaction(SIGTERM, &previous_action, nullptr);
    } else {
        ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    }
    EXPECT_FALSE(result.ran) << result.output;
    EXPECT_NE(result.error.find("signal 15"), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P(Table, RunCommandSignals, ::testing::ValuesIn(kSignalRows), RowName{});

// A descriptor the caller forgot to mark close-on-exec.
class LeakedDescriptor {
public:
    // The same number is written out as 57 in the shell check and in the /proc fd check below, so
    // change all three together.
    static constexpr int kNumber = 57;
    // dup2 places a /dev/null descriptor at kNumber, and the new descriptor lacks close-on-exec
    // because dup2 clears that flag.
    LeakedDescriptor() {
        const int fd = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, kNumber);
        ::close(fd);
    }
    ~LeakedDescriptor() { ::close(kNumber); }
    LeakedDescriptor(const LeakedDescriptor&) = delete;  // one close per descriptor
    LeakedDescriptor& operator=(const LeakedDescriptor&) = delete;
};

TEST(RunCommandDescriptors, ProgramsDoNotInheritOpenDescriptors) {
    const LeakedDescriptor leaked;
    ProcessCommandRunner runner;
    // $$ is the shell's own pid, so /proc/$$/fd/57 shows whether descriptor 57 survived into the
    // program.
    const CommandResult result = runner.run({"/bin/sh", "-c", "[ -e /proc/$$/fd/57 ] && echo leaked || echo clean"});
    ASSERT_TRUE(result.ran) << result.error;
    EXPECT_EQ(result.output, "clean\n");
}

// /proc/PID/stat fields after the command name: state, ppid, pgrp, session.
struct StatFields {
    // Defaults stay when the stat file cannot be read or parsed.
    char state = '?';
    pid_t parent = 0;
    pid_t session = 0;
};
// Parses after the last ") " because the command name in parentheses may itself hold spaces or
// ")". The process group is read and dropped. For "12 (a) b) S 1 12 12" it gives state 'S', parent
// 1 and session 12.
StatFields stat_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    StatFields fields;
    const auto close = line.rfind(") ");
    if (close == std::string::npos) return fields;
    std::istringstream rest(line.substr(close + 2));
    pid_t group = 0;
    rest >> fields.state >> fields.parent >> group >> fields.session;
    return fields;
}

// Uses the error_code form, so a missing link gives an empty string instead of throwing, and the
// EXPECT reports a mismatch.
std::string link_of(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

// Members are built in declaration order, and pid_file and cleanup depend on the ones above them,
// so keep this order.
class LaunchDetached : public ::testing::Test {
protected:
    test_support::TempDir dir;
    ProcessCommandRunner runner;
    const platform::ProcProbe probe;
    std::string pid_file = dir.file("daemon.pid");
    // Declared after pid_file because it is built from it.
    service_test::DaemonCleanup cleanup{pid_file, service_test::standin_daemon()};
};

TEST_F(LaunchDetached, ReturnsAtOnceWithAProcessThatIsNotOurChild) {
    const std::string log = dir.file("daemon.log");
    test_support::write_file(log, "earlier line\n");
    const LeakedDescriptor leaked;
    const auto launched =
        runner.launch_detached({service_test::standin_daemon(), "--foreground", "--pidfile", pid_file}, log);
    ASSERT_GT(launched.pid, 0) << launched.error;
    EXPECT_TRUE(probe.alive(launched.pid)) << "launch_detached waited for the program";
    // The daemon writes this file itself. A matching pid shows the returned pid is the daemon, not
    // some process that started it.
    ASSERT_TRUE(eventually([&] { return service_test::pid_in(pid_file) == launched.pid; }));

    const StatFields fields = stat_of(launched.pid);
    // Neither our child nor in our session: the launch detached the daemon from the test process.
    EXPECT_NE(fields.parent, ::getpid());
    EXPECT_NE(fields.session, ::getsid(0));
    const std::string proc = "/proc/" + std::to_string(launched.pid);
    // Working directory "/", stdin and stdout /dev/null, stderr the log file.
    EXPECT_EQ(link_of(proc + "/cwd"), "/");
    EXPECT_EQ(link_of(proc + "/fd/0"), "/dev/null");
    EXPECT_EQ(link_of(proc + "/fd/1"), "/dev/null");
    EXPECT_EQ(link_of(proc + "/fd/2"), log);
    EXPECT_FALSE(std::filesystem::exists(proc + "/fd/57")) << "a caller's descriptor leaked into the daemon";

    ::kill(launched.pid, SIGTERM);
    ASSERT_TRUE(eventually([&] { return !probe.alive(launched.pid); }));
    const std::string text = test_support::read_file(log);
    // rfind at position 0 tests for a prefix. The earlier line must still lead the file, so the
    // log was appended to, not truncated.
    EXPECT_EQ(text.rfind("earlier line\n", 0), 0U) << "the log was not appended to:\n" << text;
    EXPECT_NE(text.find("stand-in vams " + std::to_string(launched.pid) + " stopping"), std::string::npos) << text;
}

TEST_F(LaunchDetached, WithoutALogStandardErrorIsDiscarded) {
    const auto launched =
        runner.launch_detached({service_test::standin_daemon(), "--foreground", "--pidfile", pid_file}, "");
    ASSERT_GT(launched.pid, 0) << launched.error;
    // With an empty log name, descriptor 2 must point at /dev/null.
    EXPECT_EQ(link_of("/proc/" + std::to_string(launched.pid) + "/fd/2"), "/dev/null");
    ::kill(launched.pid, SIGTERM);
}

struct LaunchFailureRow {
    const char* name;
    std::vector<std::string> argv;  // "@/" at the front stands for the scratch folder
    const char* log_name;           // inside the scratch folder
    const char* error_mentions;
};
void PrintTo(const LaunchFailureRow& row, std::ostream* out) {
    *out << row.name;
}
// Failures to launch: a missing program, a file without the execute bit, a log whose folder does
// not exist, and an empty argv.
const LaunchFailureRow kLaunchFailureRows[] = {
    {"missing_program", {"/nonexistent/vams"}, "log", "cannot run /nonexistent/vams: No such file"},
    {"not_executable", {"@/plain-file"}, "log", "/plain-file: Permission denied"},
    {"log_in_missing_folder", {"/bin/true"}, "missing/log", "cannot open the log file"},
    {"nothing_to_run", {}, "log", "no program"},
};

class LaunchDetachedFailure : public ::testing::TestWithParam<LaunchFailureRow> {};

TEST_P(LaunchDetachedFailure, IsReportedWithTheReason) {
    test_support::TempDir dir;
    test_support::write_file(dir.file("plain-file"), "#!/bin/sh\n");  // no execute bit, even for root
    std::vector<std::string> argv = GetParam().argv;
    // Swaps the "@" for the scratch folder and keeps the slash, so "@/plain-file" becomes
    // dir.path() + "/plain-file".
    for (auto& arg : argv)
        if (arg.rfind("@/", 0) == 0) arg = dir.path() + arg.substr(1);
    ProcessCommandRunner runner;
    const auto launched = runner.launch_detached(argv, dir.file(GetParam().log_name));
    // A pid of -1 marks a launch that did not happen.
    EXPECT_EQ(launched.pid, -1);
    EXPECT_NE(launched.error.find(GetParam().error_mentions), std::string::npos) << launched.error;
}

INSTANTIATE_TEST_SUITE_P(Table, LaunchDetachedFailure, ::testing::ValuesIn(kLaunchFailureRows), RowName{});

}  // namespace
