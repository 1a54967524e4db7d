// The system backend with a fake command runner and process probe: which commands it runs and
// how it reads their answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/system_service_control.h"
#include "platform/tests/service_test_support.h"
#include "test_support/test_support.h"

namespace {

using platform::CommandResult;
using platform::SystemServiceControl;
using service_test::exited;
using service_test::FakeCommandRunner;
using How = service_test::FakeCommandRunner::How;
using service_test::FakeProcessProbe;
using service_test::not_run;
using test_support::RowName;
namespace state = platform::service_state;

// The daemon path in the settings. The probe's process at kDaemonPid runs exactly this path, so
// runs_program matches only that pid.
constexpr const char* kDaemon = "/opt/varnolex/vams";
constexpr const char* kTool = "/usr/sbin/service";
// The pids below are the ones the fake probe is seeded with in SystemBackend.
constexpr pid_t kDaemonPid = 4242;  // alive, runs the daemon
constexpr pid_t kOtherPid = 5151;   // alive, runs another program
constexpr pid_t kDeadPid = 6000;    // not alive

// A system backend over a scratch init.d folder and pid file, with fakes it owns and the test
// can still reach.
class SystemBackend {
public:
    // Each backend gets its own scratch init.d folder, holding a one-line vams script unless told
    // otherwise. Its pid file path stays absent until the test writes it.
    explicit SystemBackend(bool with_init_script = true, std::vector<std::string> privilege_command = {}) {
        std::filesystem::create_directory(dir.file("init.d"));
        if (with_init_script) test_support::write_file(dir.file("init.d/vams"), "#!/bin/sh\n");
        auto runner_owned = std::make_unique<FakeCommandRunner>();
        auto probe_owned = std::make_unique<FakeProcessProbe>();
        // Raw pointers are taken before ownership moves into the control. They stay valid as long
        // as `control` lives, and let the test script and inspect the fakes.
        runner = runner_owned.get();
        probe = probe_owned.get();
        // One live daemon and one live unrelated program; every other pid reads as dead.
        probe->processes = {{kDaemonPid, kDaemon}, {kOtherPid, "/usr/bin/bash"}};
        platform::SystemServiceSettings settings;
        settings.service_tool = kTool;
        settings.init_dir = dir.file("init.d");
        settings.pid_file = dir.file("vams.pid");
        settings.daemon = kDaemon;
        // Empty by default, so commands go out with no prefix.
        settings.privilege_command = std::move(privilege_command);
        // The control sits in std::optional so it can be built here, after the settings and the
        // fakes it takes over are ready.
        control.emplace(std::move(settings), std::move(runner_owned), std::move(probe_owned));
    }
    void write_pid_file(const std::string& text) { test_support::write_file(dir.file("vams.pid"), text); }

    test_support::TempDir dir;
    FakeCommandRunner* runner = nullptr;
    FakeProcessProbe* probe = nullptr;
    // Declared after dir, so the control and its fakes are destroyed before the scratch folder.
    std::optional<SystemServiceControl> control;
};

// For 4242 this gives "4242\n", the form the rows use as a readable pid file.
std::string pid_text(pid_t pid) {
    return std::to_string(pid) + "\n";
}

// Whether a stop was asked for before the state is read, and if so whether its command is still
// running.
enum class Stop { NotRequested, CommandRunning, CommandEnded };

struct StateRow {
    const char* name;
    CommandResult status;
    std::optional<std::string> pid_file;
    bool init_script;
    Stop stop;
    int expected;
};
void PrintTo(const StateRow& row, std::ostream* out) {
    *out << row.name;
}

// LSB status codes: 0 running, 1 dead with pid file, 2 dead with lock file, 3 not running,
// 4 unknown.
const StateRow kStateRows[] = {
    {"running_confirmed_by_pid_file", exited(0), pid_text(kDaemonPid), true, Stop::NotRequested, state::kRunning},
    {"running_without_pid_file", exited(0), std::nullopt, true, Stop::NotRequested, state::kRunning},
    {"running_claimed_but_daemon_has_exited", exited(0), pid_text(kDeadPid), true, Stop::NotRequested, state::kStopped},
    {"running_garbled_pid_file", exited(0), std::string("vams\n"), true, Stop::NotRequested, state::kRunning},
    {"running_claimed_but_pid_reused", exited(0), pid_text(kOtherPid), true, Stop::NotRequested, state::kStopped},
    {"not_running_overrules_pid_file", exited(3), pid_text(kDaemonPid), true, Stop::NotRequested, state::kStopped},
    {"dead_with_pid_file", exited(1), pid_text(kDeadPid), true, Stop::NotRequested, state::kStopped},
    {"dead_with_lock_file", exited(2), std::nullopt, true, Stop::NotRequested, state::kStopped},
    {"unrecognized_service_no_pid_file", exited(1, "vams: unrecognized service"), std::nullopt, false,
     Stop::NotRequested, state::kUnknown},
    {"unrecognized_service_daemon_alive", exited(1, "vams: unrecognized service"), pid_text(kDaemonPid), false,
     Stop::NotRequested, state::kRunning},
    {"unknown_daemon_alive", exited(4), pid_text(kDaemonPid), true, Stop::NotRequested, state::kRunning},
    {"unknown_pid_dead", exited(4), pid_text(kDeadPid), true, Stop::NotRequested, state::kStopped},
    {"unknown_pid_reused", exited(4), pid_text(kOtherPid), true, Stop::NotRequested, state::kStopped},
    {"unknown_no_pid_file", exited(4), std::nullopt, true, Stop::NotRequested, state::kUnknown},
    {"unknown_garbled_pid_file", exited(4), std::string("vams\n"), true, Stop::NotRequested, state::kUnknown},
    {"odd_exit_code_no_pid_file", exited(150), std::nullopt, true, Stop::NotRequested, state::kUnknown},
    {"service_tool_missing_daemon_alive", not_run("cannot run /usr/sbin/service: No such file or directory"),
     pid_text(kDaemonPid), true, Stop::NotRequested, state::kRunning},
    {"service_tool_missing_no_pid_file", not_run("cannot run /usr/sbin/service: No such file or directory"),
     std::nullopt, true, Stop::NotRequested, state::kUnknown},
    {"stop_under_way", exited(0), pid_text(kDaemonPid), true, Stop::CommandRunning, state::kStopPending},
    {"stop_under_way_daemon_already_gone", exited(3), std::nullopt, true, Stop::CommandRunning, state::kStopPending},
    {"stop_under_way_state_unreadable", exited(4), std::nullopt, true, Stop::CommandRunning, state::kUnknown},
    {"stop_command_ended_daemon_gone", exited(3), std::nullopt, true, Stop::CommandEnded, state::kStopped},
    {"stop_command_ended_daemon_still_up", exited(0), pid_text(kDaemonPid), true, Stop::CommandEnded, state::kRunning},
};

class SystemState : public ::testing::TestWithParam<StateRow> {};

// Exit 0 reads as running unless the pid file names a dead process or another program. Exits 1, 2
// and 3 read as stopped. Exit 4, another code, a missing tool or an unrecognised service fall back
// to the pid file: a live daemon means running, a dead or reused pid means stopped, and no usable
// pid means unknown. While a stop is running, the state reads stop-pending unless it is unknown.
TEST_P(SystemState, CombinesStatusAnswerAndPidFile) {
    const StateRow& row = GetParam();
    SystemBackend backend(row.init_script);
    if (row.pid_file) backend.write_pid_file(*row.pid_file);
    if (row.stop != Stop::NotRequested) {
        // The stop is scripted to succeed but listed as running, so stop() returns while its
        // command is still under way.
        backend.runner->results["stop"] = exited(0);
        backend.runner->running.insert("stop");
        ASSERT_TRUE(backend.control->stop());
        // Clearing `running` ends the stop command, so the next state read sees it finished.
        if (row.stop == Stop::CommandEnded) backend.runner->running.clear();
    }
    // Scripted after the stop so the status command is the last call recorded.
    backend.runner->results["status"] = row.status;

    EXPECT_EQ(backend.control->current_state(), row.expected);
    const std::string& error = backend.control->last_error();
    // An unknown state must name both sources it tried, such as "exited with 4" and the pid file
    // path; every other state leaves no error.
    if (row.expected == state::kUnknown) {
        // The user is told what was tried: the status command's problem and the pid file's.
        const std::string status_problem =
            row.status.ran ? "exited with " + std::to_string(row.status.exit_code) : row.status.error;
        EXPECT_NE(error.find(status_problem), std::string::npos) << error;
        EXPECT_NE(error.find(backend.dir.file("vams.pid")), std::string::npos) << error;
    } else {
        EXPECT_EQ(error, "");
    }
    // Even during a pending stop, the state read runs the status command and waits for it.
    const auto& status_call = backend.runner->calls.back();
    EXPECT_EQ(status_call.argv, (std::vector<std::string>{kTool, "vams", "status"}));
    EXPECT_EQ(status_call.how, How::Run);
}

INSTANTIATE_TEST_SUITE_P(Table, SystemState, ::testing::ValuesIn(kStateRows), RowName{});

TEST(SystemStop, StartsTheStopCommandAndDoesNotWaitForIt) {
    SystemBackend backend;
    backend.runner->results["stop"] = exited(0);
    // Kept running so the second stop() finds the first still under way.
    backend.runner->running.insert("stop");
    ASSERT_TRUE(backend.control->stop()) << backend.control->last_error();
    EXPECT_EQ(backend.control->last_error(), "");
    // The second stop sends no command, because one is already in progress.
    EXPECT_TRUE(backend.control->stop()) << "a second stop during the first is no error";
    ASSERT_EQ(backend.runner->calls.size(), 1U) << "the stop command went out twice";
    const auto& call = backend.runner->calls.front();
    EXPECT_EQ(call.argv, (std::vector<std::string>{kTool, "vams", "stop"}));
    // Start, not Run: stop() returns at once and leaves the command to finish on its own.
    EXPECT_EQ(call.how, How::Start);
}

TEST(SystemStop, AStopCommandThatCannotRunIsReportedWithItsReason) {
    SystemBackend backend;
    // The stop command cannot be launched at all.
    backend.runner->results["stop"] = not_run("cannot run /usr/sbin/service: No such file or directory");
    EXPECT_FALSE(backend.control->stop());
    EXPECT_EQ(backend.control->last_error(),
              "Cannot stop the scan server: cannot run /usr/sbin/service: No such file or directory");
    // A stop that never went out leaves no stop pending behind, and the next start is not
    // refused a second time for it.
    backend.runner->results["status"] = exited(0);
    backend.write_pid_file(pid_text(kDaemonPid));
    // Running, not stop-pending: a stop that never went out leaves no pending mark.
    EXPECT_EQ(backend.control->current_state(), state::kRunning);
    backend.runner->results["start"] = exited(0);
    // The start goes out normally; the failed stop was already reported by stop() itself.
    EXPECT_TRUE(backend.control->start()) << backend.control->last_error();
}

// The service manager refuses the stop (an ordinary user may not stop a system service):
// either before stop() returns or once the command has run, the refusal must reach the user
// instead of a restart that reports the old daemon as started.
enum class Refused { BeforeStopReturns, AfterStopReturned };

struct RefusalRow {
    const char* name;
    CommandResult stop_answer;
    Refused when;
    const char* error;  // exact last_error() of the call that tells
};
void PrintTo(const RefusalRow& row, std::ostream* out) {
    *out << row.name;
}

// The command's output, without its trailing newline, follows the command, written as "service
// vams stop" with the tool's directory cut off. A command that never ran is reported by its error
// text alone.
const RefusalRow kRefusalRows[] = {
    {"refused_at_once", exited(1, "Failed to stop vams.service: Access denied.\n"), Refused::BeforeStopReturns,
     "Cannot stop the scan server: service vams stop exited with 1: Failed to stop vams.service: Access denied."},
    {"refused_once_it_ran", exited(1, "Failed to stop vams.service: Access denied.\n"), Refused::AfterStopReturned,
     "Cannot stop the scan server: service vams stop exited with 1: Failed to stop vams.service: Access denied."},
    {"refused_without_output", exited(4), Refused::AfterStopReturned,
     "Cannot stop the scan server: service vams stop exited with 4"},
    {"hung_and_stopped", not_run("/usr/sbin/service did not finish within 90 s and was stopped"),
     Refused::AfterStopReturned,
     "Cannot stop the scan server: /usr/sbin/service did not finish within 90 s and was stopped"},
};

class SystemStopRefused : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(SystemStopRefused, IsToldWithTheCommandsAnswerAndNoStartGoesOut) {
    const RefusalRow& row = GetParam();
    SystemBackend backend;
    backend.write_pid_file(pid_text(kDaemonPid));
    // Status keeps reporting running throughout, so only the stop's own answer shows the refusal.
    backend.runner->results = {{"stop", row.stop_answer}, {"status", exited(0)}, {"start", exited(0)}};
    // For the later refusal, the stop stays running so stop() returns before its answer is known.
    if (row.when == Refused::AfterStopReturned) backend.runner->running.insert("stop");

    if (row.when == Refused::BeforeStopReturns) {
        EXPECT_FALSE(backend.control->stop());
        EXPECT_EQ(backend.control->last_error(), row.error);
    } else {
        ASSERT_TRUE(backend.control->stop());
        // While the refused stop is still running, the state reads stop-pending.
        EXPECT_EQ(backend.control->current_state(), state::kStopPending);
        backend.runner->running.clear();
        // Once the stop command ends with its refusal, the status read still finds the daemon up.
        EXPECT_EQ(backend.control->current_state(), state::kRunning) << "the refused stop left the daemon running";
        EXPECT_EQ(backend.control->last_error(), "") << "reading the state succeeded";
        // The state read does not report the refusal. The next start does, and fails instead of
        // running the start command.
        EXPECT_FALSE(backend.control->start()) << "a start after a refused stop restarted nothing";
        EXPECT_EQ(backend.control->last_error(), row.error);
    }
    // In neither case may a start command have gone out.
    for (const auto& call : backend.runner->calls) EXPECT_NE(call.argv.back(), "start");

    // Told once: a start asked for again is the start command's to answer.
    EXPECT_TRUE(backend.control->start()) << backend.control->last_error();
    EXPECT_EQ(backend.runner->calls.back().argv, (std::vector<std::string>{kTool, "vams", "start"}));
}

INSTANTIATE_TEST_SUITE_P(Table, SystemStopRefused, ::testing::ValuesIn(kRefusalRows), RowName{});

struct StartRow {
    const char* name;
    CommandResult answer;
    bool succeeds;
    const char* error;  // exact last_error()
};
void PrintTo(const StartRow& row, std::ostream* out) {
    *out << row.name;
}

// A start succeeds only on exit 0. Any other exit, or a command that never ran, fails with a
// message that names the command and adds its trimmed output or error.
const StartRow kStartRows[] = {
    {"started", exited(0, "Starting Varnolex AM Scan Server: vams.\n"), true, ""},
    {"init_script_failed", exited(1, "Starting Varnolex AM Scan Server: vams failed!\n"), false,
     "Cannot start the scan server: service vams start exited with 1: "
     "Starting Varnolex AM Scan Server: vams failed!"},
    {"refused_without_output", exited(4), false, "Cannot start the scan server: service vams start exited with 4"},
    {"service_tool_missing", not_run("cannot run /usr/sbin/service: No such file or directory"), false,
     "Cannot start the scan server: cannot run /usr/sbin/service: No such file or directory"},
    {"hung_and_stopped", not_run("/usr/sbin/service did not finish within 90 s and was stopped"), false,
     "Cannot start the scan server: /usr/sbin/service did not finish within 90 s and was stopped"},
};

class SystemStart : public ::testing::TestWithParam<StartRow> {};

TEST_P(SystemStart, RunsTheStartCommandAndReportsItsAnswer) {
    SystemBackend backend;
    backend.runner->results["start"] = GetParam().answer;
    EXPECT_EQ(backend.control->start(), GetParam().succeeds);
    EXPECT_EQ(backend.control->last_error(), GetParam().error);
    ASSERT_EQ(backend.runner->calls.size(), 1U);
    EXPECT_EQ(backend.runner->calls.front().argv, (std::vector<std::string>{kTool, "vams", "start"}));
    // Run rather than Start, so the start command's answer is known before start() returns.
    EXPECT_EQ(backend.runner->calls.front().how, How::Run) << "start() must wait for the init system's answer";
}

INSTANTIATE_TEST_SUITE_P(Table, SystemStart, ::testing::ValuesIn(kStartRows), RowName{});

// An administrator who is not root starts and stops through sudo; the state is read without it,
// and sudo's refusal (no rule for this user, or a password wanted) names the command run.
TEST(SystemPrivileged, StartAndStopGoThroughThePrivilegeCommandAndStatusDoesNot) {
    // sudo -n never prompts: with no rule or a password wanted, it exits with a message instead of
    // waiting for input.
    SystemBackend backend(true, {"/usr/bin/sudo", "-n"});
    backend.write_pid_file(pid_text(kDaemonPid));
    backend.runner->results = {{"status", exited(0)}, {"start", exited(0)}, {"stop", exited(0)}};

    EXPECT_EQ(backend.control->current_state(), state::kRunning);
    ASSERT_TRUE(backend.control->stop()) << backend.control->last_error();
    ASSERT_TRUE(backend.control->start()) << backend.control->last_error();

    // Only stop and start carry the privilege prefix; the status read runs without it.
    const std::vector<std::vector<std::string>> expected = {
        {kTool, "vams", "status"},
        {"/usr/bin/sudo", "-n", kTool, "vams", "stop"},
        {"/usr/bin/sudo", "-n", kTool, "vams", "start"},
    };
    std::vector<std::vector<std::string>> commands;
    for (const auto& call : backend.runner->calls) commands.push_back(call.argv);
    EXPECT_EQ(commands, expected);
}

TEST(SystemPrivileged, ARefusalOfSudoNamesTheCommandItRan) {
    SystemBackend backend(true, {"/usr/bin/sudo", "-n"});
    // sudo refuses both commands with exit 1 and its own message.
    backend.runner->results = {{"start", exited(1, "sudo: a password is required\n")},
                               {"stop", exited(1, "sudo: a password is required\n")}};
    EXPECT_FALSE(backend.control->start());
    // The command named in the message keeps the sudo prefix and -n, with each path cut to its
    // last component.
    EXPECT_EQ(backend.control->last_error(),
              "Cannot start the scan server: sudo -n service vams start exited with 1: sudo: a password is required");
    EXPECT_FALSE(backend.control->stop());
    EXPECT_EQ(backend.control->last_error(),
              "Cannot stop the scan server: sudo -n service vams stop exited with 1: sudo: a password is required");
}

TEST(SystemStart, WaitsForItsOwnStopToFinishFirst) {
    // Starting while the stop still runs would find the daemon up, do nothing, and the stop
    // would then end it: the user would see "started" and get a stopped server.
    SystemBackend backend;
    backend.runner->results["stop"] = exited(0);
    backend.runner->results["start"] = exited(0);
    backend.runner->running.insert("stop");
    ASSERT_TRUE(backend.control->stop());
    // Refused before any start command is sent, because the stop command is still in `running`.
    EXPECT_FALSE(backend.control->start());
    EXPECT_NE(backend.control->last_error().find("still stopping"), std::string::npos);
    // The one recorded call is the stop; no start went out.
    EXPECT_EQ(backend.runner->calls.size(), 1U) << "a start command went out during the stop";

    // Ending the stop lets the next start through.
    backend.runner->running.clear();
    EXPECT_TRUE(backend.control->start());
    EXPECT_EQ(backend.control->last_error(), "") << "a success must clear the earlier error";
    EXPECT_EQ(backend.runner->calls.back().argv, (std::vector<std::string>{kTool, "vams", "start"}));
}

struct KeyRow {
    const char* name;
    std::vector<std::pair<std::string, std::string>> scripts;  // file name, content
    const char* display;
    std::optional<std::string> expected;
};
void PrintTo(const KeyRow& row, std::ostream* out) {
    *out << row.name;
}

// Builds an init script whose INIT INFO block carries the given Short-Description, which is the
// field the lookup compares.
std::string script_described_as(const std::string& description) {
    return "#!/bin/sh\n### BEGIN INIT INFO\n# Provides: x\n# Short-Description: " + description +
           "\n### END INIT INFO\necho \"$1\"\n";
}

// The script the rows use to stand for this daemon's own init script.
const std::string kOurs = script_described_as("Varnolex AM Scan Server");

// The key is the script's file name. Case is ignored in the description, a partial description
// does not match, and among several matches the first in name order wins. Names such as
// vams.dpkg-old, vams~ and .vams are passed over, and so is a description outside the INIT INFO
// block.
const KeyRow kKeyRows[] = {
    {"among_other_services",
     {{"cron", script_described_as("Regular background program processing daemon")},
      {"vams", kOurs},
      {"ssh", script_described_as("OpenBSD Secure Shell server")}},
     "Varnolex AM Scan Server",
     "vams"},
    {"display_name_case_ignored", {{"vams", kOurs}}, "VARNOLEX am scan SERVER", "vams"},
    {"key_is_the_file_name", {{"varnolex-scan", kOurs}}, "Varnolex AM Scan Server", "varnolex-scan"},
    {"first_in_name_order", {{"zeta", kOurs}, {"alpha", kOurs}}, "Varnolex AM Scan Server", "alpha"},
    {"none_matches",
     {{"cron", script_described_as("Regular background program processing daemon")}},
     "Varnolex AM Scan Server",
     std::nullopt},
    {"prefix_is_no_match", {{"vams", kOurs}}, "Varnolex AM Scan", std::nullopt},
    {"packaging_leftovers_passed_over",
     {{"vams.dpkg-old", kOurs}, {"vams~", kOurs}, {".vams", kOurs}},
     "Varnolex AM Scan Server",
     std::nullopt},
    {"description_outside_the_block",
     {{"vams", "#!/bin/sh\n# Short-Description: Varnolex AM Scan Server\n"}},
     "Varnolex AM Scan Server",
     std::nullopt},
    {"empty_folder", {}, "Varnolex AM Scan Server", std::nullopt},
};

class SystemKeyName : public ::testing::TestWithParam<KeyRow> {};

TEST_P(SystemKeyName, IsTheScriptWhoseShortDescriptionMatches) {
    // false: no default vams script, so the folder holds only the row's scripts.
    SystemBackend backend(false);
    for (const auto& [name, content] : GetParam().scripts)
        test_support::write_file(backend.dir.file("init.d/" + name), content);
    // Every row also gets a subfolder, which the lookup must pass over without error.
    std::filesystem::create_directory(backend.dir.file("init.d/a-folder"));
    EXPECT_EQ(backend.control->key_name_from_display_name(GetParam().display), GetParam().expected);
    EXPECT_EQ(backend.control->last_error(), "") << "not finding a name is no error";
    EXPECT_TRUE(backend.runner->calls.empty()) << "the lookup ran a command";
}

INSTANTIATE_TEST_SUITE_P(Table, SystemKeyName, ::testing::ValuesIn(kKeyRows), RowName{});

TEST(SystemKeyName, AMissingFolderIsAnErrorWithItsReason) {
    SystemBackend backend;
    // With the folder gone, the lookup returns no key, and the error names the folder and the
    // system's reason.
    std::filesystem::remove_all(backend.dir.file("init.d"));
    EXPECT_EQ(backend.control->key_name_from_display_name("Varnolex AM Scan Server"), std::nullopt);
    EXPECT_NE(backend.control->last_error().find(backend.dir.file("init.d")), std::string::npos);
    EXPECT_NE(backend.control->last_error().find("No such file or directory"), std::string::npos)
        << backend.control->last_error();
}

}  // namespace
