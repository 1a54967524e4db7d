// Real-time protection of the real scan server, on the real kernel: a bind mount of a scratch
// folder is watched, so the test reaches nothing else on the machine.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "companions/vams/realtime/realtime_protection.h"
#include "engine/src/md5.h"
#include "platform/blocked_notice.h"
#include "test_support/daemon_harness.h"
#include "test_support/run_program.h"

namespace vams_test {
namespace {

using namespace std::chrono_literals;

// Why this kernel or account cannot run these tests, or empty when it can.
std::string missing_fanotify(const std::string& folder) {
    if (::geteuid() != 0) return "real-time protection needs root";
    const int group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (group < 0) return std::string("fanotify_init: ") + std::strerror(errno);
    const int marked = ::fanotify_mark(group, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_EXEC_PERM | FAN_CLOSE_WRITE,
                                       AT_FDCWD, folder.c_str());
    const int error_number = errno;
    ::close(group);
    if (marked != 0)
        return std::string("no FAN_OPEN_EXEC_PERM mount marks (Linux 5.0+): ") + std::strerror(error_number);
    return {};
}

// Mounts a small memory file system on folder; empty, or why it could not.
std::string mount_tmpfs(const std::string& folder) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16m,mode=0755") == 0) return {};
    return std::string("tmpfs mount: ") + std::strerror(errno);
}

// A scratch mount of its own: a bind mount of a scratch folder (a mount mark on it watches only
// that folder), or a small memory file system (another file system than the scratch folders').
class ScratchMount {
public:
    enum class Kind { BoundFolder, Tmpfs };
    explicit ScratchMount(Kind kind) {
        if (kind == Kind::Tmpfs)
            error_ = mount_tmpfs(mount_point_.path());
        else if (::mount(source_.path().c_str(), mount_point_.path().c_str(), nullptr, MS_BIND, nullptr) != 0)
            error_ = std::string("bind mount: ") + std::strerror(errno);
        mounted_ = error_.empty();
    }
    ~ScratchMount() {
        if (mounted_) ::umount2(mount_point_.path().c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    const std::string& error() const { return error_; }
    std::string file(const std::string& name) const { return mount_point_.file(name); }
    // The same file reached around a bound folder's mount: writing it there raises no event.
    std::string unwatched_file(const std::string& name) const { return source_.file(name); }
    const std::string& path() const { return mount_point_.path(); }

private:
    test_support::TempDir source_, mount_point_;
    bool mounted_ = false;
    std::string error_;
};

// A small memory file system mounted on an existing folder, until it goes.
class TmpfsOn {
public:
    explicit TmpfsOn(std::string folder) : folder_(std::move(folder)), error_(mount_tmpfs(folder_)) {}
    ~TmpfsOn() {
        if (error_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    TmpfsOn(const TmpfsOn&) = delete;
    TmpfsOn& operator=(const TmpfsOn&) = delete;
    const std::string& error() const { return error_; }

private:
    std::string folder_;
    std::string error_;
};

// /bin/true with bytes of our own after it: still runs, and has a content key of its own.
std::string program_bytes(const std::string& tail) {
    return test_support::read_file("/bin/true") + tail;
}

std::string key_of(const std::string& bytes) {
    return engine::content_key(engine::md5(bytes));
}

void write_program(const std::string& path, const std::string& bytes) {
    test_support::write_file(path, bytes);
    ::chmod(path.c_str(), 0755);
}

// What became of running a program.
struct ProgramRun {
    bool exited = false;
    int exit_code = -1;  // when it ran
    int exec_error = 0;  // errno of a failed execve
    bool operator==(const ProgramRun&) const = default;
};
constexpr int kExecFailed = 100;  // a child's exit code kExecFailed + errno: execve failed

pid_t start_program(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(kExecFailed + errno);
    }
    return child;
}

ProgramRun finish(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {};
    const int code = WEXITSTATUS(status);
    if (code > kExecFailed) return {true, -1, code - kExecFailed};
    return {true, code, 0};
}

ProgramRun run_program(const std::string& path) {
    return finish(start_program(path));
}

// True once every thread of pid is stopped (state T), so none can answer an event.
bool all_threads_stopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string stat = test_support::read_file(task.path().string() + "/stat");
        const auto end_of_name = stat.rfind(')');
        if (end_of_name == std::string::npos || stat.compare(end_of_name, 3, ") T") != 0) return false;
    }
    return !error;
}

const ProgramRun kRan{true, 0, 0};
const ProgramRun kRefused{true, -1, EPERM};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const std::string kThreatProgram = program_bytes("threat");
const std::string kCleanProgram = program_bytes("clean");
const std::string kThreatScript = "#!/bin/sh\nexit 0\n# threat\n";  // the kernel opens it to run it, too

class RealtimeProtection : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "real-time protection needs root";
        mount_.emplace(ScratchMount::Kind::BoundFolder);
        if (!mount_->error().empty()) GTEST_SKIP() << mount_->error();
        if (const auto missing = missing_fanotify(mount_->path()); !missing.empty()) GTEST_SKIP() << missing;
    }

    // Every server stops cleanly, whatever it went through (and the sanitizers find nothing).
    void TearDown() override {
        if (daemon_ && !killed_) {
            EXPECT_EQ(daemon_->stop(), 0) << daemon_->log();
        }
    }

    // Starts the server watching the scratch mount, with the wait for an execution's answer.
    void start(unsigned wait_ms = 5000, const std::vector<std::string>& more_args = {}) {
        std::vector<std::string> args{"--realtime"};
        args.insert(args.end(), more_args.begin(), more_args.end());
        start_as_settings_say(wait_ms, args);
        ASSERT_TRUE(wait_until([&] { return daemon_->log().find("real-time protection on") != std::string::npos; }))
            << daemon_->log();
    }

    // Starts the server with the scratch mount to watch, on or off as its vam.ini says.
    void start_as_settings_say(unsigned wait_ms = 5000, const std::vector<std::string>& more_args = {}) {
        std::vector<std::string> args{"--realtime-path", mount_->path(), "--realtime-wait", std::to_string(wait_ms)};
        args.insert(args.end(), more_args.begin(), more_args.end());
        daemon_.emplace(signatures_, std::vector<std::string>{"Name.Threat=named_threat"}, args);
        ASSERT_TRUE(daemon_->started()) << daemon_->log();
    }

    // Starts the server as its vam.ini says, protection off, then writes the file: the server
    // follows it, watching what it names.
    void start_with_settings(const std::string& settings) {
        daemon_.emplace(signatures_, std::vector<std::string>{"Name.Threat=named_threat"},
                        std::vector<std::string>{"--realtime-wait", "5000"});
        ASSERT_TRUE(daemon_->started()) << daemon_->log();
        ASSERT_TRUE(logged("serving scan requests")) << daemon_->log();
        daemon_->write_settings(settings);
        ASSERT_TRUE(logged("real-time protection on")) << daemon_->log();
    }

    bool logged(const std::string& part) const {
        return wait_until([&] { return daemon_->log().find(part) != std::string::npos; });
    }

    std::vector<std::string> signatures_{"Program.Threat=" + key_of(kThreatProgram),
                                         "Script.Threat=" + key_of(kThreatScript),
                                         std::string("Content.Threat=") + kAbcMd5};
    std::optional<ScratchMount> mount_;
    std::optional<RunningDaemon> daemon_;
    bool killed_ = false;
};

TEST_F(RealtimeProtection, RefusesToRunThreatsAndRunsCleanPrograms) {
    start();
    struct Case {
        const char* name;
        std::string bytes;
        ProgramRun expected;
        const char* logged;  // the finding's log line, or null
    };
    const Case cases[] = {
        {"threat", kThreatProgram, kRefused, "refused to run PATH: Program.Threat"},
        {"clean", kCleanProgram, kRan, nullptr},
        {"named_threat", kCleanProgram, kRefused, "refused to run PATH: Name.Threat"},
        {"script_threat", kThreatScript, kRefused, "refused to run PATH: Script.Threat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = mount_->file(c.name);
        write_program(path, c.bytes);
        EXPECT_EQ(run_program(path), c.expected) << daemon_->log();
        if (c.logged != nullptr) {
            std::string line = c.logged;
            line.replace(line.find("PATH"), 4, path);
            EXPECT_TRUE(logged(line)) << daemon_->log();
        }
    }
    // Run again, each finds the verdict of its first run in the cache.
    for (const auto& c : cases) EXPECT_EQ(run_program(mount_->file(c.name)), c.expected) << c.name;
}

TEST_F(RealtimeProtection, FindsAThreatOnceItsWritingEnded) {
    start();
    const std::string first = mount_->file("dropped.bin");
    test_support::write_file(first, "abc");
    ASSERT_TRUE(logged("found Content.Threat in written file " + first)) << daemon_->log();
    // A second file's finding comes after anything the first could still cause: the server's
    // own reading of the first raised no event of its own.
    const std::string second = mount_->file("dropped_again.bin");
    test_support::write_file(second, "abc");
    ASSERT_TRUE(logged("found Content.Threat in written file " + second)) << daemon_->log();
    EXPECT_EQ(count(daemon_->log(), "written file " + first + " "), 1u) << daemon_->log();
    EXPECT_EQ(test_support::read_file(first), "abc");  // reported, not moved
    // A threat rewritten clean runs.
    write_program(first, kCleanProgram);
    EXPECT_EQ(run_program(first), kRan) << daemon_->log();
}

TEST_F(RealtimeProtection, QuarantinesAWrittenThreatWhenAsked) {
    // The data folder lies on another watched file system, so the quarantine writes the copy
    // there: the server's own writes (copy, index, records) must raise no scan of their own,
    // or it would find and quarantine its own copy.
    const ScratchMount other(ScratchMount::Kind::Tmpfs);
    if (!other.error().empty()) GTEST_SKIP() << other.error();
    const std::string data = other.path() + "/data";
    ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
    start(5000, {"--realtime-quarantine", "--data", data, "--realtime-path", other.path()});
    const std::string dropped = mount_->file("dropped.bin");
    test_support::write_file(dropped, "abc");
    const std::string copy = data + "/Quarantine/dropped.bin";
    ASSERT_TRUE(logged("found Content.Threat in written file " + dropped + " (pid " + std::to_string(::getpid()) +
                       "): quarantined as " + copy))
        << daemon_->log();
    EXPECT_NE(::access(dropped.c_str(), F_OK), 0);
    EXPECT_EQ(test_support::read_file(copy), "abc");
    // The index the quarantine page reads lists it.
    EXPECT_EQ(test_support::read_file(data + "/Quarantine/check_in.txt"), dropped + "\r\n");
    const std::string barrier = mount_->file("barrier.bin");
    test_support::write_file(barrier, "abc");
    ASSERT_TRUE(logged("written file " + barrier + " ")) << daemon_->log();
    EXPECT_EQ(count(daemon_->log(), "found Content.Threat"), 2u) << daemon_->log();
}

// The folder key narrows protection to the folders it lists, and a disk mounted into one of them
// after the server started is watched from then on.
TEST_F(RealtimeProtection, WatchesTheListedFoldersAndDisksMountedIntoThemLater) {
    const ScratchMount disk(ScratchMount::Kind::Tmpfs);
    if (!disk.error().empty()) GTEST_SKIP() << disk.error();
    for (const char* folder : {"watched", "other", "later"}) ASSERT_EQ(::mkdir(disk.file(folder).c_str(), 0755), 0);
    start_with_settings("[Settings]\nRealtimeProtection=1\nRealtimeFolders=" + disk.file("watched") + ";" +
                        disk.file("later") + "\n");
    for (const char* path : {"watched/threat", "other/threat"}) write_program(disk.file(path), kThreatProgram);
    EXPECT_EQ(run_program(disk.file("watched/threat")), kRefused) << daemon_->log();
    EXPECT_EQ(run_program(disk.file("other/threat")), kRan) << "not a listed folder\n" << daemon_->log();

    const TmpfsOn later(disk.file("later"));
    ASSERT_TRUE(later.error().empty()) << later.error();
    ASSERT_TRUE(logged("real-time protection watches " + disk.file("later") + " too")) << daemon_->log();
    write_program(disk.file("later/threat"), kThreatProgram);
    EXPECT_EQ(run_program(disk.file("later/threat")), kRefused) << daemon_->log();
}

// A changed exclusion list is followed without a restart: the new watch starts before the old
// one ends, so nothing runs unscanned in between.
TEST_F(RealtimeProtection, LeavesOutWhatTheExclusionListNames) {
    start();
    ASSERT_EQ(::mkdir(mount_->file("trusted").c_str(), 0755), 0);
    const std::string trusted = mount_->file("trusted/tool");
    const std::string elsewhere = mount_->file("threat");
    write_program(trusted, kThreatProgram);
    write_program(elsewhere, kThreatProgram);
    EXPECT_EQ(run_program(trusted), kRefused) << daemon_->log();

    daemon_->file("exclude.lst", mount_->file("trusted") + "\n");
    ASSERT_TRUE(logged("real-time protection follows the changed folders or exclusions")) << daemon_->log();
    EXPECT_EQ(run_program(trusted), kRan) << daemon_->log();
    EXPECT_EQ(run_program(elsewhere), kRefused) << daemon_->log();
}

// The errno of opening path for reading, 0 when it opened.
int open_error(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// Files in a folder listed for it are scanned before they open: a threat cannot be opened there
// (in a folder below, made before or after the server started, or moved in), a clean file can,
// and so can a threat elsewhere; the user is told. The product's own programs still open it, to
// scan it.
TEST_F(RealtimeProtection, RefusesToOpenThreatsInTheListedFolders) {
    const ScratchMount disk(ScratchMount::Kind::Tmpfs);
    if (!disk.error().empty()) GTEST_SKIP() << disk.error();
    for (const char* folder : {"downloads", "downloads/old", "elsewhere", "elsewhere/to_move"})
        ASSERT_EQ(::mkdir(disk.file(folder).c_str(), 0755), 0);
    for (const char* path :
         {"downloads/threat.bin", "downloads/old/threat.bin", "elsewhere/threat.bin", "elsewhere/to_move/threat.bin"})
        test_support::write_file(disk.file(path), "abc");
    test_support::write_file(disk.file("downloads/clean.txt"), "clean");
    start_with_settings("[Settings]\nRealtimeProtection=1\nRealtimeFolders=" + disk.file("elsewhere") +
                        "\nRealtimeOpenFolders=" + disk.file("downloads") + "\n");
    ASSERT_TRUE(logged("scanning files opened below " + disk.file("downloads"))) << daemon_->log();
    test_support::Inbox notices;
    platform::MessageServer socket(platform::blocked_notice_socket_name(::getuid(), daemon_->instance()),
                                   [&](const auto&, std::string message) { notices.add(std::move(message)); });
    ASSERT_TRUE(socket.listen());

    EXPECT_EQ(open_error(disk.file("downloads/threat.bin")), EPERM) << daemon_->log();
    EXPECT_EQ(open_error(disk.file("downloads/old/threat.bin")), EPERM) << daemon_->log();
    EXPECT_EQ(open_error(disk.file("downloads/clean.txt")), 0) << daemon_->log();
    EXPECT_EQ(open_error(disk.file("elsewhere/threat.bin")), 0) << "not listed for opening\n" << daemon_->log();
    ASSERT_TRUE(logged("refused to open " + disk.file("downloads/threat.bin") + ": Content.Threat")) << daemon_->log();
    // One notice per refused open; the two refusals are scanned on separate workers, so their
    // notices may arrive in either order.
    ASSERT_TRUE(notices.wait_for(2)) << daemon_->log();
    const auto told = notices.messages();
    for (const char* refused : {"downloads/threat.bin", "downloads/old/threat.bin"}) {
        const std::string notice =
            platform::format_blocked_notice({disk.file(refused), "Content.Threat", platform::BlockedAccess::Opening});
        EXPECT_NE(std::find(told.begin(), told.end(), notice), told.end()) << refused;
    }

    // Folders made or moved in later are marked as the server hears of them.
    ASSERT_EQ(::mkdir(disk.file("downloads/new").c_str(), 0755), 0);
    test_support::write_file(disk.file("downloads/new/threat.bin"), "abc");
    EXPECT_TRUE(wait_until([&] { return open_error(disk.file("downloads/new/threat.bin")) == EPERM; }))
        << daemon_->log();
    ASSERT_EQ(::rename(disk.file("elsewhere/to_move").c_str(), disk.file("downloads/moved").c_str()), 0);
    EXPECT_TRUE(wait_until([&] { return open_error(disk.file("downloads/moved/threat.bin")) == EPERM; }))
        << daemon_->log();

    const auto scan =
        test_support::run_program({VAMSCAN_PATH, "--no-history", "--sigs", daemon_->dir().file("signatures.vdb"),
                                   "--names", daemon_->dir().file("names.vdb"), disk.file("downloads/threat.bin")});
    EXPECT_EQ(scan.exit_code, 1) << scan.out << scan.err << daemon_->log();
    EXPECT_NE(scan.out.find("Content.Threat"), std::string::npos) << scan.out << scan.err;
}

TEST_F(RealtimeProtection, ReloadForgetsCleanVerdicts) {
    start();
    const std::string path = mount_->file("later_listed");
    write_program(path, kCleanProgram);
    ASSERT_EQ(run_program(path), kRan);  // now cached as clean
    signatures_.push_back("Later.Threat=" + key_of(kCleanProgram));
    daemon_->rewrite_signatures(signatures_);
    ::kill(daemon_->pid(), SIGHUP);
    ASSERT_TRUE(logged("databases reloaded")) << daemon_->log();
    EXPECT_EQ(run_program(path), kRefused) << daemon_->log();
}

// The user who started a refused program hears of it on their own notice socket, which their
// resident program serves; a program that ran is no news.
TEST_F(RealtimeProtection, TellsTheUserWhoStartedARefusedProgram) {
    start();
    test_support::Inbox notices;
    platform::MessageServer socket(platform::blocked_notice_socket_name(::getuid(), daemon_->instance()),
                                   [&](const auto&, std::string message) { notices.add(std::move(message)); });
    ASSERT_TRUE(socket.listen());
    const std::string clean = mount_->file("clean");
    const std::string threat = mount_->file("threat");
    write_program(clean, kCleanProgram);
    write_program(threat, kThreatProgram);
    EXPECT_EQ(run_program(clean), kRan);
    EXPECT_EQ(run_program(threat), kRefused);
    ASSERT_TRUE(notices.wait_for(1)) << daemon_->log();
    EXPECT_EQ(notices.messages(),
              std::vector<std::string>{platform::format_blocked_notice({threat, "Program.Threat"})});
}

// The settings page writes vam.ini; the server sees the change by itself, with no signal (which
// only root could send it), and turns protection on and off without a restart.
TEST_F(RealtimeProtection, FollowsTheSettingWithoutARestart) {
    start_as_settings_say();
    const std::string path = mount_->file("threat");
    write_program(path, kThreatProgram);
    ASSERT_TRUE(logged("serving scan requests")) << daemon_->log();
    EXPECT_EQ(run_program(path), kRan) << "vam.ini turns protection off\n" << daemon_->log();

    daemon_->write_settings("[Settings]\r\nRealtimeProtection=1\r\n");
    ASSERT_TRUE(logged("real-time protection on")) << daemon_->log();
    EXPECT_EQ(run_program(path), kRefused) << daemon_->log();

    daemon_->write_settings("[Settings]\r\nRealtimeProtection=0\r\n");
    ASSERT_TRUE(logged("real-time protection off")) << daemon_->log();
    EXPECT_EQ(run_program(path), kRan) << daemon_->log();

    // SIGHUP reads it at once, too.
    daemon_->write_settings("[Settings]\r\nRealtimeProtection=1\r\n");
    ::kill(daemon_->pid(), SIGHUP);
    ASSERT_TRUE(logged("databases reloaded")) << daemon_->log();
    ASSERT_TRUE(wait_until([&] { return count(daemon_->log(), "real-time protection on") == 2; })) << daemon_->log();
    EXPECT_EQ(run_program(path), kRefused) << daemon_->log();
}

// The command line outranks vam.ini, whatever the file later says.
TEST_F(RealtimeProtection, TheCommandLineOutranksTheSetting) {
    start_as_settings_say(5000, {"--no-realtime"});
    daemon_->write_settings("[Settings]\r\nRealtimeProtection=1\r\n");
    ::kill(daemon_->pid(), SIGHUP);
    ASSERT_TRUE(logged("databases reloaded")) << daemon_->log();
    const std::string path = mount_->file("threat");
    write_program(path, kThreatProgram);
    EXPECT_EQ(run_program(path), kRan) << daemon_->log();
    EXPECT_EQ(daemon_->log().find("real-time protection on"), std::string::npos) << daemon_->log();
}

TEST_F(RealtimeProtection, AnswersInTimeWhenAScanCannotFinish) {
    // Hashing 64 MiB takes far longer than 10 ms: the listed program runs unscanned, and it is
    // logged. The scan goes on, so it is reported and its next run refused.
    const std::string huge = program_bytes(std::string(64u << 20, '\0'));
    signatures_.push_back("Huge.Threat=" + key_of(huge));
    start(10);
    write_program(mount_->unwatched_file("huge"), huge);
    const std::string path = mount_->file("huge");
    EXPECT_EQ(run_program(path), kRan) << daemon_->log();
    EXPECT_TRUE(logged("no verdict within 10 ms, execution allowed: " + path)) << daemon_->log();
    ASSERT_TRUE(logged("found Huge.Threat in " + path + " after it ran: its scan outlasted the wait"))
        << daemon_->log();
    EXPECT_EQ(run_program(path), kRefused) << daemon_->log();
}

TEST_F(RealtimeProtection, AFloodOfExecutionsNeitherWaitsLongNorStarvesScanRequests) {
    start();
    // Held while the server is stopped, the executions reach it all at once, more than its queue
    // takes: the surplus runs unscanned at once instead of waiting its turn.
    const int flood = static_cast<int>(vams::RealtimeProtection::kWaitingExecutions) + 72;
    for (int i = 0; i < flood; ++i)
        write_program(mount_->unwatched_file("flood" + std::to_string(i)), program_bytes(std::to_string(i)));
    ::kill(daemon_->pid(), SIGSTOP);
    ASSERT_TRUE(wait_until([&] { return all_threads_stopped(daemon_->pid()); }));
    std::vector<pid_t> children;
    children.reserve(flood);
    for (int i = 0; i < flood; ++i) children.push_back(start_program(mount_->file("flood" + std::to_string(i))));
    std::this_thread::sleep_for(200ms);  // every child reaches its execve
    ::kill(daemon_->pid(), SIGCONT);
    TestUser user(*daemon_, ::getuid());
    ASSERT_TRUE(user.ready());
    ASSERT_TRUE(user.request(daemon_->file("requested.bin", "abc") + "|1"));
    int ran = 0;
    for (const pid_t child : children) ran += finish(child) == kRan ? 1 : 0;
    EXPECT_EQ(ran, flood) << daemon_->log();
    EXPECT_TRUE(logged("too many executions waiting, an execution allowed unscanned")) << daemon_->log();
    ASSERT_TRUE(user.inbox().wait_for(1)) << daemon_->log();
    EXPECT_EQ(user.inbox().verdicts().front().rfind("Content.Threat=", 0), 0u);
}

TEST_F(RealtimeProtection, AServerThatDiesLeavesNothingBlocked) {
    start();
    const std::string path = mount_->file("waits");
    write_program(path, kCleanProgram);
    ::kill(daemon_->pid(), SIGSTOP);
    ASSERT_TRUE(wait_until([&] { return all_threads_stopped(daemon_->pid()); }));
    const pid_t child = start_program(path);
    std::this_thread::sleep_for(200ms);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0)
        << "the execution did not wait for the server: status " << status << "\n"
        << daemon_->log();
    ::kill(daemon_->pid(), SIGKILL);
    killed_ = true;
    EXPECT_EQ(finish(child), kRan);
}

// Without root, without fanotify or with nothing it may watch, the server says why and serves
// scan requests on.
TEST(RealtimeProtectionOff, TheServerSaysWhyAndServesOn) {
    const test_support::TempDir scratch;
    const std::string missing = scratch.file("no-such-folder");
    RunningDaemon daemon({std::string("Content.Threat=") + kAbcMd5}, {}, {"--realtime", "--realtime-path", missing});
    ASSERT_TRUE(daemon.started()) << daemon.log();
    EXPECT_TRUE(wait_until([&] { return daemon.log().find("real-time protection is off: ") != std::string::npos; }))
        << daemon.log();
    if (::geteuid() == 0) {
        EXPECT_NE(daemon.log().find("does not watch " + missing), std::string::npos) << daemon.log();
    }
    TestUser user(daemon, ::getuid());
    ASSERT_TRUE(user.ready());
    const std::string infected = daemon.file("infected.bin", "abc");
    ASSERT_TRUE(user.request(infected + "|1"));
    ASSERT_TRUE(user.inbox().wait_for(1)) << daemon.log();
    EXPECT_EQ(user.inbox().verdicts(), std::vector<std::string>{"Content.Threat=" + infected});
    EXPECT_EQ(daemon.stop(), 0) << daemon.log();
}

}  // namespace
}  // namespace vams_test
