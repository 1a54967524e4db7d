// The staged backend: a real daemon (the staged vams once it has been built, else the
// stand-in) started, watched and stopped in a scratch application folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

#include "platform/staged_service_control.h"
#include "platform/tests/service_test_support.h"
#include "test_support/test_support.h"

namespace {

using platform::StagedServiceControl;
using service_test::eventually;
using test_support::RowName;
namespace state = platform::service_state;

// A scratch application folder holding a "vams"; members are destroyed in reverse order, so
// any daemon still running is killed before the folder goes.
class StagedFolder : public ::testing::Test {
protected:
    // Declared first so it is destroyed last, after the cleanup and the control are gone.
    test_support::TempDir dir;
    std::string program;
    // Destroyed before dir, so a daemon still running is killed while its pid file can still be
    // read.
    std::unique_ptr<service_test::DaemonCleanup> cleanup;
    std::unique_ptr<StagedServiceControl> control;

    // The cleanup is made before the control, so even a test that fails right after start() leaves
    // no daemon. Both work with vams.pid in the scratch folder.
    void use(std::string daemon, std::vector<std::string> extra_arguments = {}) {
        program = std::move(daemon);
        cleanup = std::make_unique<service_test::DaemonCleanup>(dir.file("vams.pid"), program);
        control =
            std::make_unique<StagedServiceControl>(program, std::make_unique<platform::ProcessCommandRunner>(),
                                                   std::make_unique<platform::ProcProbe>(), std::move(extra_arguments));
    }
    void use_standin() { use(service_test::install_standin(dir.path())); }

    // Gives 0 while the pid file is missing or cannot be parsed.
    pid_t daemon_pid() const { return service_test::pid_in(dir.file("vams.pid")); }
    std::string log() const { return test_support::read_file(dir.file("vams.log")); }
    // Polls because stop() only asks the daemon to end; the exit follows later.
    bool becomes_stopped() {
        return eventually([&] { return control->current_state() == state::kStopped; });
    }
};

enum class Daemon { Standin, StagedVams };
struct RoundTripRow {
    const char* name;
    Daemon daemon;
};
void PrintTo(const RoundTripRow& row, std::ostream* out) {
    *out << row.name;
}

// The staged_vams row skips itself when that daemon has not been built.
const RoundTripRow kRoundTripRows[] = {{"standin", Daemon::Standin}, {"staged_vams", Daemon::StagedVams}};

class StagedRoundTrip : public StagedFolder, public ::testing::WithParamInterface<RoundTripRow> {};

TEST_P(StagedRoundTrip, StartReportsRunningAndStopReportsStopped) {
    const bool real = GetParam().daemon == Daemon::StagedVams;
    if (real) {
        if (!std::filesystem::exists(VAM_STAGED_VAMS)) {
            std::cout << "[ skipped  ] " << VAM_STAGED_VAMS << " has not been built\n";
            GTEST_SKIP() << VAM_STAGED_VAMS << " has not been built";
        }
        // A link, so vams still finds its libraries and databases in the staged folder; an
        // instance of its own, so a scan server already running here is never in the way.
        std::filesystem::create_symlink(VAM_STAGED_VAMS, dir.file("vams"));
        // The pid in the instance name keeps concurrent test processes from sharing one instance.
        use(dir.file("vams"), {"--no-realtime", "--instance", "staged-round-trip-" + std::to_string(::getpid())});
    } else {
        use_standin();
    }
    // A fresh folder holds no pid file, so nothing can read as running yet.
    EXPECT_EQ(control->current_state(), state::kStopped);

    ASSERT_TRUE(control->start()) << control->last_error();
    EXPECT_EQ(control->last_error(), "");
    // The daemon names this file itself through --pidfile, so a pid here means the launch went
    // through.
    const pid_t pid = daemon_pid();
    ASSERT_GT(pid, 0);
    // Confirms that the pid runs the program in this folder, not merely that some process holds
    // it.
    EXPECT_TRUE(platform::ProcProbe().runs_program(pid, program));
    EXPECT_EQ(control->current_state(), state::kRunning) << "log:\n" << log();

    // A start while the daemon runs must succeed without launching a second one.
    ASSERT_TRUE(control->start()) << control->last_error();
    EXPECT_EQ(daemon_pid(), pid) << "a second start launched another daemon";
    if (!real) {
        EXPECT_TRUE(service_test::standin_announced(dir.file("vams.log"), pid)) << log();
        // A launched daemon must have no terminal: its standard input and output both point at
        // /dev/null.
        EXPECT_NE(log().find("stdin=/dev/null stdout=/dev/null"), std::string::npos) << log();
    }

    ASSERT_TRUE(control->stop()) << control->last_error();
    // Right after stop() the state may be stop-pending or stopped, but it must not read as
    // running.
    EXPECT_NE(control->current_state(), state::kRunning) << "a daemon told to stop still reads as running";
    EXPECT_TRUE(becomes_stopped()) << "log:\n" << log();
    // A second stop on an already stopped daemon must also succeed.
    EXPECT_TRUE(control->stop()) << "stopping a stopped daemon is no error: " << control->last_error();
}

INSTANTIATE_TEST_SUITE_P(Table, StagedRoundTrip, ::testing::ValuesIn(kRoundTripRows), RowName{});

TEST_F(StagedFolder, StopIsPendingUntilTheDaemonHasExited) {
    use_standin();
    test_support::write_file(dir.file("hold-stop"), "");  // the stand-in lingers after SIGTERM
    ASSERT_TRUE(control->start()) << control->last_error();
    ASSERT_TRUE(service_test::standin_announced(dir.file("vams.log"), daemon_pid())) << log();
    ASSERT_TRUE(control->stop()) << control->last_error();
    EXPECT_EQ(control->current_state(), state::kStopPending);
    // A start during a pending stop must be refused, with a reason that names the stop.
    EXPECT_FALSE(control->start()) << "started while the old daemon was still stopping";
    EXPECT_NE(control->last_error().find("still stopping"), std::string::npos) << control->last_error();

    std::filesystem::remove(dir.file("hold-stop"));
    ASSERT_TRUE(becomes_stopped()) << log();
    ASSERT_TRUE(control->start()) << control->last_error();
    // The state must follow the new daemon, not a stop-pending mark left over from the first.
    EXPECT_EQ(control->current_state(), state::kRunning) << "a new daemon still read as stopping";
    ASSERT_TRUE(control->stop());
    EXPECT_TRUE(becomes_stopped()) << log();
}

// Forks a child that exits at once and reaps it. The result is a pid that did belong to a process
// and is now free.
pid_t reaped_child() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

struct StaleRow {
    const char* name;
    std::function<std::string()> content;
};
void PrintTo(const StaleRow& row, std::ostream* out) {
    *out << row.name;
}

// Each row leaves a pid file that no live vams owns: a reaped pid, this test's own pid, text that
// is no number, and an empty file.
const StaleRow kStaleRows[] = {
    {"dead_process", [] { return std::to_string(reaped_child()) + "\n"; }},
    {"other_program", [] { return std::to_string(::getpid()) + "\n"; }},  // this test, not vams
    {"garbled", [] { return std::string("vams\n"); }},
    {"empty", [] { return std::string(); }},
};

class StagedStalePidFile : public StagedFolder, public ::testing::WithParamInterface<StaleRow> {};

TEST_P(StagedStalePidFile, ReadsAsStoppedAndIsNeitherSignalledNorInTheWay) {
    use_standin();
    // content() runs here, so the dead_process row forks during the test rather than at static
    // initialisation.
    test_support::write_file(dir.file("vams.pid"), GetParam().content());
    EXPECT_EQ(control->current_state(), state::kStopped);
    EXPECT_EQ(control->last_error(), "");
    // Stopping must not signal whatever holds the pid now (this very test, in one row).
    EXPECT_TRUE(control->stop()) << control->last_error();

    // The stale file must not stand in the way of a fresh start.
    ASSERT_TRUE(control->start()) << control->last_error();
    EXPECT_EQ(control->current_state(), state::kRunning);
    ASSERT_TRUE(control->stop());
    EXPECT_TRUE(becomes_stopped()) << log();
}

INSTANTIATE_TEST_SUITE_P(Table, StagedStalePidFile, ::testing::ValuesIn(kStaleRows), RowName{});

TEST_F(StagedFolder, UnreadablePidFileIsAnUnknownStateWithItsReason) {
    if (!test_support::is_root())
        GTEST_SKIP() << "needs root: the check drops to an unprivileged user who may not read the pid file";
    use_standin();
    // The value hardly matters here; the user the check drops to is expected to be refused reading
    // the file.
    test_support::write_file(dir.file("vams.pid"), "1\n");
    // The check runs as another user and reports through its return value: 1 if the state is not
    // unknown, 2 if the reason is missing.
    const int outcome = test_support::run_as_unprivileged([&] {
        if (control->current_state() != state::kUnknown) return 1;
        return control->last_error().find("Permission denied") == std::string::npos ? 2 : 0;
    });
    EXPECT_EQ(outcome, 0);
}

TEST_F(StagedFolder, AStopTheSystemRefusesIsToldWithItsReason) {
    if (!test_support::is_root())
        GTEST_SKIP() << "needs root: the daemon must belong to another user than the one stopping it";
    // 0755 lets the unprivileged user reach the pid file and program inside the scratch folder.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    use_standin();
    ASSERT_TRUE(control->start()) << control->last_error();
    const pid_t pid = daemon_pid();
    ASSERT_TRUE(service_test::standin_announced(dir.file("vams.log"), pid)) << log();
    // stop() runs as another user than the daemon's owner, so the system refuses the signal.
    const int outcome = test_support::run_as_unprivileged([&] {
        const bool stopped = control->stop();
        std::fprintf(stderr, "stop() as nobody: %s\n", control->last_error().c_str());
        if (stopped) return 1;
        // The message must carry the daemon's pid and the system's own error text.
        const std::string expected =
            "Cannot stop the scan server (process " + std::to_string(pid) + "): Operation not permitted";
        return control->last_error() == expected ? 0 : 2;
    });
    EXPECT_EQ(outcome, 0) << "1: reported success, 2: not the system's reason (see above)";
    // Back in the test's own identity, the stop goes through and the daemon exits.
    ASSERT_TRUE(control->stop()) << control->last_error();
    EXPECT_TRUE(becomes_stopped()) << log();
}

TEST_F(StagedFolder, MissingProgramCannotStart) {
    use(dir.file("vams"));
    // The launch itself fails, so no pid file is written and the state stays stopped.
    EXPECT_FALSE(control->start());
    EXPECT_NE(control->last_error().find("cannot run " + dir.file("vams") + ": No such file or directory"),
              std::string::npos)
        << control->last_error();
    EXPECT_FALSE(std::filesystem::exists(dir.file("vams.pid")));
    EXPECT_EQ(control->current_state(), state::kStopped);
}

TEST_F(StagedFolder, DaemonThatExitsAtOnceReadsAsStopped) {
    // start() only knows the program was launched; its early exit shows in the state.
    std::filesystem::copy_file("/bin/false", dir.file("vams"));
    use(dir.file("vams"));
    ASSERT_TRUE(control->start()) << control->last_error();
    // start() still returned true; only the state shows the early exit.
    EXPECT_TRUE(becomes_stopped());
}

TEST(StagedCommand, LaunchesVamsInTheForegroundWithPidFileAndLogBesideIt) {
    test_support::TempDir dir;
    auto runner = std::make_unique<service_test::FakeCommandRunner>();
    auto* calls = &runner->calls;
    // The fake launch returns a pid that has already been reaped, so any signal the control sends
    // reaches no live process.
    runner->launch = {reaped_child(), {}};  // dead at once: nothing real gets signalled
    StagedServiceControl control(dir.file("vams"), std::move(runner), std::make_unique<platform::ProcProbe>());
    ASSERT_TRUE(control.start()) << control.last_error();
    ASSERT_EQ(calls->size(), 1U);
    EXPECT_EQ(calls->front().how, service_test::FakeCommandRunner::How::Detached);
    // The daemon runs with --foreground, and its pid file and log sit beside the program as
    // vams.pid and vams.log.
    EXPECT_EQ(calls->front().argv,
              (std::vector<std::string>{dir.file("vams"), "--foreground", "--pidfile", dir.file("vams.pid")}));
    EXPECT_EQ(calls->front().stderr_path, dir.file("vams.log"));
    EXPECT_EQ(control.pid_file(), dir.file("vams.pid"));
    EXPECT_EQ(control.log_file(), dir.file("vams.log"));
}

TEST(StagedCommand, ADaemonWhosePidFileCannotBeWrittenIsStoppedAgain) {
    // Launch a real stand-in to play the daemon the fake launcher hands back.
    test_support::TempDir dir;
    platform::ProcessCommandRunner real;
    const auto standin = real.launch_detached({service_test::standin_daemon(), "--foreground"}, "");
    ASSERT_GT(standin.pid, 0) << standin.error;
    auto runner = std::make_unique<service_test::FakeCommandRunner>();
    runner->launch = standin;
    StagedServiceControl control("/nonexistent-folder/vams", std::move(runner),
                                 std::make_unique<platform::ProcProbe>());
    EXPECT_FALSE(control.start());
    EXPECT_NE(control.last_error().find("/nonexistent-folder/vams.pid: No such file or directory"), std::string::npos)
        << control.last_error();
    const platform::ProcProbe probe;
    // The control must stop a daemon it could not record in the pid file; the test waits for that
    // process to vanish.
    EXPECT_TRUE(eventually([&] { return !probe.alive(standin.pid); })) << "the unrecorded daemon was left running";
    if (probe.runs_program(standin.pid, service_test::standin_daemon())) ::kill(standin.pid, SIGKILL);
}

struct DisplayRow {
    const char* name;
    const char* display;
    std::optional<std::string> expected;
};
void PrintTo(const DisplayRow& row, std::ostream* out) {
    *out << row.name;
}
// Matching ignores case but needs the whole name: a prefix or an empty name gives no key.
const DisplayRow kDisplayRows[] = {
    {"exact", "Varnolex AM Scan Server", "vams"},
    {"other_case", "varnolex am scan server", "vams"},
    {"other_service", "Cron daemon", std::nullopt},
    {"prefix", "Varnolex AM", std::nullopt},
    {"empty", "", std::nullopt},
};

class StagedKeyName : public ::testing::TestWithParam<DisplayRow> {};

TEST_P(StagedKeyName, KnowsOnlyOurDaemon) {
    // Nothing is scripted in the fakes, so any command would fail. The empty last_error shows the
    // lookup finished without an error.
    StagedServiceControl control("/nowhere/vams", std::make_unique<service_test::FakeCommandRunner>(),
                                 std::make_unique<service_test::FakeProcessProbe>());
    EXPECT_EQ(control.key_name_from_display_name(GetParam().display), GetParam().expected);
    EXPECT_EQ(control.last_error(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, StagedKeyName, ::testing::ValuesIn(kDisplayRows), RowName{});

}  // namespace
