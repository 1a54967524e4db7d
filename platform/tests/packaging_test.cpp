// The init script and systemd unit we ship: static checks everywhere, and, where the machine
// allows it, the init script installed for real and driven through `service`.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "platform/init_script_header.h"
#include "platform/process_probe.h"
#include "platform/system_service_control.h"
#include "platform/tests/service_test_support.h"
#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace {

using service_test::eventually;
using test_support::RowName;
using test_support::run_program;
namespace state = platform::service_state;

// VAM_PACKAGING_DIR is set at build time, so these tests read the packaging sources and not an
// installed copy.
const std::string kPackagedScript = std::string(VAM_PACKAGING_DIR) + "/init.d/vams";
const std::string kPackagedUnit = std::string(VAM_PACKAGING_DIR) + "/systemd/vams.service";

// Returns the first path that exists and is executable. nullopt lets a caller skip when the tool
// is absent.
std::optional<std::string> first_existing(std::initializer_list<const char*> paths) {
    for (const char* path : paths)
        if (::access(path, X_OK) == 0) return path;
    return std::nullopt;
}

TEST(PackagedInitScript, PassesTheShellSyntaxCheck) {
    // sh -n parses the script without running it. A nonzero exit means a syntax error, and its
    // stderr is shown.
    const auto result = run_program({"/bin/sh", "-n", kPackagedScript});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Masking with owner_exec leaves either that bit or nothing, so only the owner's execute bit
    // is compared.
    EXPECT_EQ(std::filesystem::status(kPackagedScript).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec)
        << "the script must be executable for `service` to run it";
}

TEST(PackagedInitScript, PassesShellcheck) {
    const auto shellcheck = first_existing({"/usr/bin/shellcheck", "/usr/local/bin/shellcheck"});
    // GTEST_SKIP returns from the test, so the dereference below always has a tool.
    if (!shellcheck) GTEST_SKIP() << "shellcheck is not installed";
    const auto result = run_program({*shellcheck, "-s", "sh", kPackagedScript});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

// Each expected word is searched for as a substring, so "2 3 4 5" must appear with exactly those
// single spaces.
struct HeaderRow {
    const char* name;
    const char* keyword;
    std::vector<std::string> expected_words;  // all must appear in the value
};
void PrintTo(const HeaderRow& row, std::ostream* out) {
    *out << row.name;
}

const HeaderRow kHeaderRows[] = {
    {"provides", "Provides", {"vams"}},
    {"short_description", "Short-Description", {"Varnolex AM Scan Server"}},
    {"default_start", "Default-Start", {"2 3 4 5"}},
    {"default_stop", "Default-Stop", {"0 1 6"}},
    {"required_start", "Required-Start", {"$local_fs", "$syslog"}},
    {"required_stop", "Required-Stop", {"$local_fs", "$syslog"}},
};

class PackagedInitScriptHeader : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(PackagedInitScriptHeader, HasTheField) {
    // The field comes back as an optional. The ASSERT stops the test before a missing value is
    // dereferenced.
    const auto value = platform::lsb_header_field(test_support::read_file(kPackagedScript), GetParam().keyword);
    ASSERT_TRUE(value) << GetParam().keyword << " is missing";
    for (const auto& word : GetParam().expected_words)
        EXPECT_NE(value->find(word), std::string::npos) << *value << " lacks " << word;
}

INSTANTIATE_TEST_SUITE_P(Table, PackagedInitScriptHeader, ::testing::ValuesIn(kHeaderRows), RowName{});

TEST(PackagedInitScript, IsFoundByItsDisplayName) {
    test_support::TempDir dir;
    // A .dpkg-old copy sits beside the script, and the lookup must still answer the plain name
    // vams.
    std::filesystem::copy_file(kPackagedScript, dir.file("vams"));
    std::filesystem::copy_file(kPackagedScript, dir.file("vams.dpkg-old"));
    platform::SystemServiceSettings settings;
    settings.init_dir = dir.path();
    // Only init_dir is set; every other setting keeps its default.
    platform::SystemServiceControl control(settings, std::make_unique<service_test::FakeCommandRunner>(),
                                           std::make_unique<service_test::FakeProcessProbe>());
    EXPECT_EQ(control.key_name_from_display_name(platform::kServiceDisplayName), "vams");
}

// The package's maintainer scripts run as root on every install and remove: a syntax slip
// would leave the package half configured.
class MaintainerScript : public ::testing::TestWithParam<const char*> {};

TEST_P(MaintainerScript, PassesTheShellChecksAndIsExecutable) {
    // GetParam() names one of the three maintainer scripts listed below.
    const std::string script = std::string(VAM_PACKAGING_DIR) + "/debian/" + GetParam();
    const auto syntax = run_program({"/bin/sh", "-n", script});
    EXPECT_EQ(syntax.exit_code, 0) << syntax.err;
    EXPECT_EQ(std::filesystem::status(script).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec);
    // Here shellcheck is optional: when it is absent, the syntax and mode checks still run and
    // nothing is skipped.
    if (const auto shellcheck = first_existing({"/usr/bin/shellcheck", "/usr/local/bin/shellcheck"})) {
        const auto result = run_program({*shellcheck, "-s", "sh", script});
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Debian, MaintainerScript, ::testing::Values("postinst", "prerm", "postrm"));

// sudo ignores the whole drop-in when one line of it is wrong, and the administrators' restart
// then fails.
TEST(PackagedSudoersRule, PassesVisudo) {
    const auto visudo = first_existing({"/usr/sbin/visudo", "/sbin/visudo"});
    if (!visudo) GTEST_SKIP() << "sudo is not installed";
    // visudo -c -f checks the syntax of the given file without installing it.
    const auto result = run_program({*visudo, "-c", "-f", std::string(VAM_PACKAGING_DIR) + "/sudoers/varnolex"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

// Gives the text after "key=" on the first line that starts with it; rfind(..., 0) matches only at
// position 0. For key "Type" and the line "Type=exec" this gives "exec". A missing key gives "",
// so the comparison fails and shows the difference.
std::string unit_line(const std::string& unit, const std::string& key) {
    std::istringstream lines(unit);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

TEST(PackagedSystemdUnit, RunsTheInstalledDaemonInTheForeground) {
    const std::string unit = test_support::read_file(kPackagedUnit);
    EXPECT_EQ(unit_line(unit, "Description"), platform::kServiceDisplayName);
    EXPECT_EQ(unit_line(unit, "Type"), "exec");
    // The pidfile path is the same /run/vams.pid that the init-script tests read.
    EXPECT_EQ(unit_line(unit, "ExecStart"), "/opt/varnolex/vams --foreground --pidfile /run/vams.pid");
}

TEST(PackagedSystemdUnit, PassesSystemdVerification) {
    const auto analyze = first_existing({"/usr/bin/systemd-analyze", "/bin/systemd-analyze"});
    if (!analyze) GTEST_SKIP() << "systemd-analyze is not installed";
    // verify insists the program exists, so the copy runs the stand-in instead.
    test_support::TempDir dir;
    std::string unit = test_support::read_file(kPackagedUnit);
    const std::string installed = "/opt/varnolex/vams";
    // Only the first occurrence of the installed path is replaced. If the unit lacked it, find
    // would give npos and replace would throw out_of_range.
    unit.replace(unit.find(installed), installed.size(), service_test::standin_daemon());
    test_support::write_file(dir.file("vams.service"), unit);
    const auto result = run_program({*analyze, "verify", dir.file("vams.service")});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Any output from verify, even with exit code 0, counts as a warning and fails the test.
    EXPECT_EQ(result.out + result.err, "") << "systemd warned about the unit";
}

// --- The init script installed for real ------------------------------------------------

constexpr const char* kInitScript = "/etc/init.d/vams";
constexpr const char* kDefaults = "/etc/default/vams";
constexpr const char* kPidFile = "/run/vams.pid";
constexpr const char* kLock = "/run/lock/varnolex-service-test.lock";
// Appended to every file this test writes under /etc. carries_marker and the cleanup use it to
// tell these copies from a real installation.
constexpr const char* kMarker = "# Temporary copy installed by service_control_tests; safe to delete.\n";

bool carries_marker(const std::string& path) {
    return test_support::read_file(path).find(kMarker) != std::string::npos;
}

// Returns the first reason the real init script cannot be tried, or nullopt when nothing stands in
// the way. It checks in this order: root and writable folders, then the init system and the tools,
// then any real installation or live daemon that would be disturbed.
std::optional<std::string> machine_refuses(const std::string& service_tool) {
    namespace fs = std::filesystem;
    if (!test_support::is_root()) return "needs root to install /etc/init.d/vams";
    if (::access("/etc/init.d", W_OK) != 0 || ::access("/etc/default", W_OK) != 0)
        return "/etc/init.d or /etc/default is not writable";
    // /run/systemd/system exists only while systemd is the running init system.
    if (fs::exists("/run/systemd/system"))
        return "systemd runs this machine: `service` would hand the script to systemd";
    if (service_tool.empty()) return "the service command is not installed";
    if (!first_existing({"/sbin/start-stop-daemon", "/usr/sbin/start-stop-daemon"}))
        return "start-stop-daemon is not installed";
    if (!fs::exists("/lib/lsb/init-functions")) return "/lib/lsb/init-functions is missing";
    if (fs::exists(kInitScript) && !carries_marker(kInitScript))
        return "a real /etc/init.d/vams is installed and is left alone";
    if (fs::exists(kDefaults) && !carries_marker(kDefaults)) return "a real /etc/default/vams exists and is left alone";
    if (fs::exists("/opt/varnolex/vams")) return "a real installation exists in /opt/varnolex";
    // A pid of 0 or less means there is no usable pid file, so liveness is checked only for a
    // positive pid.
    if (service_test::pid_in(kPidFile) > 0 && platform::ProcProbe().alive(service_test::pid_in(kPidFile)))
        return "/run/vams.pid names a running process";
    return std::nullopt;
}

// Puts the packaged script at /etc/init.d/vams, with /etc/default/vams running a copy of the
// stand-in; takes both away again (and any daemon left) when destroyed. Only files carrying
// our marker are ever removed.
class TemporaryInstallation {
public:
    // Member initialisers run first, so daemon_ and log_ are set before write_defaults() uses
    // them. The defaults file is written before the script, with empty DAEMON_ARGS.
    explicit TemporaryInstallation(const std::string& folder)
        : daemon_(service_test::install_standin(folder)), log_(folder + "/vams.log") {
        write_defaults("");
        test_support::write_file(kInitScript, test_support::read_file(kPackagedScript) + "\n" + kMarker);
        // 0755 lets the owner write the script and everyone run it.
        std::filesystem::permissions(kInitScript, std::filesystem::perms(0755));
    }
    void write_defaults(const std::string& daemon_args) {
        // DAEMON_ARGS is wrapped in double quotes, so a value with spaces stays one shell
        // assignment.
        test_support::write_file(
            kDefaults, "DAEMON=" + daemon_ + "\nLOGFILE=" + log_ + "\nDAEMON_ARGS=\"" + daemon_args + "\"\n" + kMarker);
    }
    ~TemporaryInstallation() {
        const platform::ProcProbe probe;
        const pid_t pid = service_test::pid_in(kPidFile);
        // Only a process running this installation's daemon program is killed, so a pid now used
        // by another program is left alone. After SIGKILL it waits up to 10 s for the process to
        // vanish.
        if (pid > 0 && probe.runs_program(pid, daemon_)) {
            ::kill(pid, SIGKILL);
            eventually([&] { return !probe.alive(pid); }, std::chrono::seconds(10));
        }
        // The pid file is removed only once its process is gone, whether it was killed above or
        // had already died.
        if (pid > 0 && !probe.alive(pid)) std::filesystem::remove(kPidFile);
        for (const char* path : {kInitScript, kDefaults})
            if (std::filesystem::exists(path) && carries_marker(path)) std::filesystem::remove(path);
    }
    TemporaryInstallation(const TemporaryInstallation&) = delete;
    TemporaryInstallation& operator=(const TemporaryInstallation&) = delete;

    const std::string& daemon() const { return daemon_; }
    const std::string& log() const { return log_; }

private:
    std::string daemon_;
    std::string log_;
};

class InstalledInitScript : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty path here makes machine_refuses() give a reason and the test skip.
        service_tool_ = first_existing({"/usr/sbin/service", "/sbin/service"}).value_or("");
        // Checked under the lock: a sibling test's installation must not look like a real one.
        // ctest runs tests side by side, and the plain and sanitizer builds may run at once.
        if (test_support::is_root()) {
            // Taken before machine_refuses(), so a sibling test's marked installation is never
            // judged while it is half written. The lock is held until the fixture is destroyed.
            lock_ = std::make_unique<service_test::FileLock>(kLock);
            ASSERT_TRUE(lock_->held()) << lock_->problem();
        }
        if (const auto reason = machine_refuses(service_tool_)) {
            std::cout << "[ skipped  ] the real init script cannot be tried here: " << *reason << "\n";
            GTEST_SKIP() << *reason;
        }
        // The installation is created only after every check has passed, so a skipped test leaves
        // /etc untouched.
        installation_ = std::make_unique<TemporaryInstallation>(dir_.path());
    }

    test_support::ProgramResult service(const std::string& action) {
        // Runs `service vams <action>` directly, without SystemServiceControl, so the script's own
        // exit codes are checked.
        return run_program({service_tool_, "vams", action});
    }
    // Each call builds a new control with the real command runner and process probe, pointed at
    // this installation's daemon path.
    std::unique_ptr<platform::SystemServiceControl> control() {
        platform::SystemServiceSettings settings;
        settings.service_tool = service_tool_;
        settings.daemon = installation_->daemon();
        return std::make_unique<platform::SystemServiceControl>(
            settings, std::make_unique<platform::ProcessCommandRunner>(), std::make_unique<platform::ProcProbe>());
    }

    // Declared first, so it is destroyed last, after the installation whose daemon and log live in
    // it.
    test_support::TempDir dir_;
    std::string service_tool_;
    std::unique_ptr<service_test::FileLock> lock_;
    std::unique_ptr<TemporaryInstallation> installation_;  // destroyed first, under the lock
};

TEST_F(InstalledInitScript, ServiceControlStartsAndStopsTheDaemon) {
    const auto control = this->control();
    EXPECT_EQ(control->key_name_from_display_name(platform::kServiceDisplayName), "vams") << control->last_error();
    EXPECT_EQ(control->current_state(), state::kStopped) << control->last_error();

    ASSERT_TRUE(control->start()) << control->last_error();
    EXPECT_EQ(control->current_state(), state::kRunning) << control->last_error();
    // pid_in gives 0 when there is no pid file, which the checks after the stop rely on.
    const pid_t pid = service_test::pid_in(kPidFile);
    const platform::ProcProbe probe;
    ASSERT_TRUE(probe.runs_program(pid, installation_->daemon()));
    ASSERT_TRUE(service_test::standin_announced(installation_->log(), pid));
    // Only the permission bits are compared: the owner may read and write, the group may read, and
    // others get nothing.
    EXPECT_EQ(std::filesystem::status(installation_->log()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640))
        << "the log names other accounts' files";
    // A second start while the daemon runs must succeed and keep the same pid.
    ASSERT_TRUE(control->start()) << control->last_error();
    EXPECT_EQ(service_test::pid_in(kPidFile), pid) << "a second start launched another daemon";

    // The stand-in lingers after SIGTERM while the hold file exists, and the init script's
    // stop waits for it: stop() must come back regardless.
    test_support::write_file(dir_.file("hold-stop"), "");
    ASSERT_TRUE(control->stop()) << control->last_error();
    EXPECT_TRUE(probe.alive(pid));
    // stop() returned while the daemon still lingers, so the state reads StopPending and not
    // Stopped.
    EXPECT_EQ(control->current_state(), state::kStopPending);

    std::filesystem::remove(dir_.file("hold-stop"));
    // Stopped only once the stop command has finished too: nothing of it outlives the test.
    EXPECT_TRUE(eventually([&] { return control->current_state() == state::kStopped; }))
        << test_support::read_file(installation_->log());
    EXPECT_FALSE(probe.alive(pid));
    EXPECT_EQ(service_test::pid_in(kPidFile), 0) << "the stop left the pid file behind";
}

TEST_F(InstalledInitScript, ADaemonThatDiesAtOnceEndsUpStopped) {
    // With this option the daemon writes "unknown option" to the log and exits; the last check
    // reads that line.
    installation_->write_defaults("--no-such-option");  // the stand-in exits at once
    const auto control = this->control();
    // Whether the script still saw the daemon alive depends on when it died: both answers are
    // right, but a failure must point at the log.
    if (!control->start()) {
        EXPECT_NE(control->last_error().find("service vams start exited with 1"), std::string::npos)
            << control->last_error();
        EXPECT_NE(control->last_error().find("see " + installation_->log()), std::string::npos)
            << control->last_error();
    }
    // Whichever way start() answered, the state must settle at Stopped within the patience.
    EXPECT_TRUE(eventually([&] { return control->current_state() == state::kStopped; }));
    EXPECT_NE(test_support::read_file(installation_->log()).find("unknown option --no-such-option"), std::string::npos);
}

TEST_F(InstalledInitScript, AnUnprivilegedUserIsToldWhyTheStartFailed) {
    // The windowed program runs as an ordinary user; the daemon must be visible to that user.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
    const auto control = this->control();
    // The lambda's return value comes back as outcome, with 0 meaning the start failed and the
    // error carries the system's "Permission denied". The stderr line puts the error in the test
    // log whatever the outcome.
    const int outcome = test_support::run_as_unprivileged([&] {
        const bool started = control->start();
        std::fprintf(stderr, "start() as nobody: %s\n", control->last_error().c_str());
        if (started) return 1;
        return control->last_error().find("Permission denied") == std::string::npos ? 2 : 0;
    });
    EXPECT_EQ(outcome, 0) << "1: reported success, 2: no reason from the system (see above)";
    // Back as root, the refused start must not have left the service running.
    EXPECT_EQ(control->current_state(), state::kStopped);
}

TEST_F(InstalledInitScript, AnUnprivilegedUserIsToldThatTheStopWasRefused) {
    // 0755 on the temporary folder lets the unprivileged user reach the daemon and the log inside
    // it.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
    const auto control = this->control();
    ASSERT_TRUE(control->start()) << control->last_error();
    const pid_t pid = service_test::pid_in(kPidFile);
    ASSERT_TRUE(service_test::standin_announced(installation_->log(), pid));

    // The refusal is told by stop() or, once the stop command has ended, by the next start().
    const int outcome = test_support::run_as_unprivileged([&] {
        // There are two ways to pass. Either stop() reports the refusal itself, or it returns true
        // and, once the stop command has ended, the next start() fails with the stop's error. Code
        // 3 means the state stayed StopPending past the patience.
        if (control->stop()) {
            if (!eventually([&] { return control->current_state() != state::kStopPending; })) return 3;
            if (control->start()) return 1;
        }
        std::fprintf(stderr, "refused stop as nobody: %s\n", control->last_error().c_str());
        // find(...) == 0 requires the error to start with this text, not just contain it.
        return control->last_error().find("Cannot stop the scan server: service vams stop exited with ") == 0 ? 0 : 2;
    });
    EXPECT_EQ(outcome, 0) << "1: reported a restart, 2: not the stop command's answer (see above), 3: never ended";
    EXPECT_TRUE(platform::ProcProbe().runs_program(pid, installation_->daemon())) << "nobody stopped the daemon";

    // As root, the stop succeeds, and the daemon is gone before the fixture tears down.
    ASSERT_TRUE(control->stop()) << control->last_error();
    EXPECT_TRUE(eventually([&] { return control->current_state() == state::kStopped; }));
}

// What the pid file must show after a step: no pid, a pid other than the previous step's, or the
// previous step's pid.
enum class Pid { None, New, Same };

struct ScriptStep {
    const char* action;
    int exit_code;
    // Under LSB, status gives 0 while running and 3 while not running.
    int status_after;  // exit code of "status" afterwards
    Pid pid;
};

// One life of the service, in order; each step is checked against the one before.
const ScriptStep kScriptSteps[] = {
    {"status", 3, 3, Pid::None}, {"stop", 0, 3, Pid::None},   {"start", 0, 0, Pid::New},
    {"start", 0, 0, Pid::Same},  {"restart", 0, 0, Pid::New}, {"force-reload", 0, 0, Pid::New},
    {"stop", 0, 3, Pid::None},   {"restart", 0, 0, Pid::New}, {"stop", 0, 3, Pid::None},
    {"reload", 3, 3, Pid::None},
};

TEST_F(InstalledInitScript, AnswersEachActionWithLsbExitCodes) {
    const platform::ProcProbe probe;
    pid_t previous = 0;
    // Under LSB, stop on a stopped service exits 0, and reload, which the script does not
    // implement, exits 3 and prints its usage.
    for (const ScriptStep& step : kScriptSteps) {
        SCOPED_TRACE(std::string("service vams ") + step.action);
        const auto result = service(step.action);
        EXPECT_EQ(result.exit_code, step.exit_code) << result.out << result.err;
        // status is run after every step, including after "status" itself.
        EXPECT_EQ(service("status").exit_code, step.status_after);
        const pid_t pid = service_test::pid_in(kPidFile);
        switch (step.pid) {
            case Pid::None:
                EXPECT_EQ(pid, 0) << "pid file left behind";
                // The script's own stop waits, so the daemon is gone when it returns.
                if (previous > 0) {
                    EXPECT_FALSE(probe.alive(previous)) << "the daemon outlived stop";
                }
                break;
            case Pid::New:
                EXPECT_TRUE(probe.runs_program(pid, installation_->daemon()));
                // restart and force-reload must each give a pid other than the previous step's, so
                // the old daemon was replaced.
                EXPECT_NE(pid, previous);
                // Its output reaches LOGFILE, and it is ready before the next step stops it.
                EXPECT_TRUE(service_test::standin_announced(installation_->log(), pid));
                break;
            case Pid::Same:
                EXPECT_EQ(pid, previous);
                break;
        }
        if (std::string(step.action) == "reload") {
            EXPECT_NE((result.out + result.err).find("Usage:"), std::string::npos);
        }
        // The pid, or 0 when there is none, is carried into the next step's checks.
        previous = pid;
    }
}

TEST_F(InstalledInitScript, StatusReportsADeadDaemonWhosePidFileRemains) {
    pid_t dead = 0;
    {
        // Uses the pid of a shell that has already exited: echo $$ prints the shell's own pid.
        platform::ProcessCommandRunner runner;
        const auto finished = runner.run({"/bin/sh", "-c", "echo $$"});
        ASSERT_TRUE(finished.ran) << finished.error;
        // atoi stops at the trailing newline of the output.
        dead = static_cast<pid_t>(std::atoi(finished.output.c_str()));
    }
    test_support::write_file(kPidFile, std::to_string(dead) + "\n");
    // LSB status 1 means the program is dead but its pid file remains.
    EXPECT_EQ(service("status").exit_code, 1);
    // SystemServiceControl reports that case as plain Stopped.
    EXPECT_EQ(control()->current_state(), state::kStopped);
    std::filesystem::remove(kPidFile);
}

}  // namespace
