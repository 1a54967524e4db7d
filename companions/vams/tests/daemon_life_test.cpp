// The scan server's life around its requests: reloading the databases, starting beside another
// server, and databases that hold nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "engine/src/db_writer.h"
#include "test_support/daemon_harness.h"
#include "test_support/run_program.h"

namespace vams_test {
namespace {

// Matches a file holding the bytes "abc": the reload test writes such a file and expects this
// record's name in its verdict.
const std::string kContentRecord = std::string("Content.Threat=") + kAbcMd5;
// Same hash, different name: if any part of a failed reload were adopted, the verdict would read
// Newer.Threat instead of Content.Threat.
const std::string kNewerRecord = std::string("Newer.Threat=") + kAbcMd5;

// Polls every 20 ms, because the daemon logs after a signal in its own time; returns false once
// kPatience has passed without the text.
bool log_shows(const RunningDaemon& daemon, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (daemon.log().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What a reload is offered: the new signature and names files as bytes.
struct FailedReload {
    const char* name;
    std::string signatures;
    std::string names;
    const char* reason;  // as the log gives it
};

// The three ways a reload can fail: a file bad from its first line, a file that fails only after a
// good record (so a partly read file must not be used), and good signatures with bad names (so one
// good file must not be adopted alone).
const FailedReload kFailedReloads[] = {
    {"signatures_unreadable_from_the_first_line", "not base64!\r\n", engine::encode_database({"Name.Threat=evil.exe"}),
     "Invalid Base64 Character"},
    {"signatures_failing_after_a_good_line", engine::encode_database({kNewerRecord}) + "not base64!\r\n",
     engine::encode_database({"Name.Threat=evil.exe"}), "Invalid Base64 Character"},
    {"names_failing_after_good_signatures", engine::encode_database({kNewerRecord}), "not base64!\r\n",
     "Invalid Base64 Character"},
};

// Makes gtest name a row by its name field instead of printing its bytes.
void PrintTo(const FailedReload& row, std::ostream* out) {
    *out << row.name;
}

class VamsFailedReload : public ::testing::TestWithParam<FailedReload> {};

TEST_P(VamsFailedReload, KeepsServingWithTheDatabasesLoadedBefore) {
    RunningDaemon daemon({kContentRecord}, {"Name.Threat=evil.exe"}, {"--workers", "1"});
    ASSERT_TRUE(daemon.started()) << daemon.log();
    TestUser user(daemon, ::getuid());
    ASSERT_TRUE(user.ready());
    const auto infected = daemon.file("infected.bin", "abc");
    // The files are overwritten in place before SIGHUP, since the reload reads them again from the
    // same paths.
    test_support::write_file(daemon.dir().file("signatures.vdb"), GetParam().signatures);
    test_support::write_file(daemon.dir().file("names.vdb"), GetParam().names);
    ASSERT_EQ(::kill(daemon.pid(), SIGHUP), 0);
    ASSERT_TRUE(log_shows(daemon, "reload failed")) << daemon.log();
    EXPECT_NE(daemon.log().find(GetParam().reason), std::string::npos) << daemon.log();

    ASSERT_TRUE(user.request(infected + "|1"));
    ASSERT_TRUE(user.inbox().wait_for(1));
    // Content.Threat shows the server still scans with the databases from its start.
    EXPECT_EQ(user.inbox().verdicts(), std::vector<std::string>{"Content.Threat=" + infected}) << daemon.log();
}

INSTANTIATE_TEST_SUITE_P(Rows, VamsFailedReload, ::testing::ValuesIn(kFailedReloads), test_support::RowName());

struct EmptyDatabaseRow {
    const char* name;
    std::string signatures;
    std::string names;
    const char* warning;  // logged at start and at every reload
};

// The Ctrl-Z row puts a 0x1A byte before valid encoded records and still expects the no-records
// warning, so nothing after that byte counts as a record.
const EmptyDatabaseRow kEmptyDatabaseRows[] = {
    {"empty_signatures", "", engine::encode_database({"Name.Threat=evil.exe"}),
     "signatures.vdb holds no records: no file will be found by its content"},
    {"signatures_ended_by_ctrl_z", "\x1A" + engine::encode_database({kContentRecord}),
     engine::encode_database({"Name.Threat=evil.exe"}),
     "signatures.vdb holds no records: no file will be found by its content"},
    {"empty_names", engine::encode_database({kContentRecord}), "",
     "names.vdb holds no records: no file will be found by its name"},
};

void PrintTo(const EmptyDatabaseRow& row, std::ostream* out) {
    *out << row.name;
}

class VamsEmptyDatabase : public ::testing::TestWithParam<EmptyDatabaseRow> {};

TEST_P(VamsEmptyDatabase, StartsAndReloadsWithAWarning) {
    RunningDaemon daemon(DatabaseFiles{GetParam().signatures, GetParam().names});
    ASSERT_TRUE(daemon.started()) << daemon.log();
    EXPECT_TRUE(log_shows(daemon, GetParam().warning)) << daemon.log();
    ASSERT_EQ(::kill(daemon.pid(), SIGHUP), 0);
    ASSERT_TRUE(log_shows(daemon, "databases reloaded")) << daemon.log();
    const std::string log = daemon.log();
    // Searching from the position of "databases reloaded" skips the warning logged at start, so
    // only a repeat written by the reload matches.
    EXPECT_NE(log.find(GetParam().warning, log.find("databases reloaded")), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Rows, VamsEmptyDatabase, ::testing::ValuesIn(kEmptyDatabaseRows), test_support::RowName());

// vams started by hand and run to its end, which a server that starts should not reach.
test_support::ProgramResult run_vams(const std::string& instance, const std::string& pid_file,
                                     const RunningDaemon& databases_of) {
    // timeout ends a server that wrongly starts serving after 10 seconds, so the test gets an exit
    // code instead of hanging; the databases are those of the running daemon.
    return test_support::run_program({"/usr/bin/timeout", "10", VAMS_PATH, "--foreground", "--no-realtime",
                                      "--instance", instance, "--pidfile", pid_file, "--sigs",
                                      databases_of.dir().file("signatures.vdb"), "--names",
                                      databases_of.dir().file("names.vdb")});
}

struct SecondServerRow {
    const char* name;
    bool same_instance;
    const char* reason;  // what the second one says
};

// The same instance collides on the request socket; another instance reaches the pid file and
// finds it held.
const SecondServerRow kSecondServerRows[] = {
    {"same_instance", true, "cannot serve the request socket"},
    {"other_instance_same_pid_file", false, "is held by another process"},
};

void PrintTo(const SecondServerRow& row, std::ostream* out) {
    *out << row.name;
}

class VamsSecondServer : public ::testing::TestWithParam<SecondServerRow> {};

TEST_P(VamsSecondServer, LeavesTheRunningServersPidFileAlone) {
    RunningDaemon first({kContentRecord}, {});
    ASSERT_TRUE(first.started()) << first.log();
    // started() alone does not mean the pid file is written, so this waits before the file is
    // used.
    ASSERT_TRUE(first.wait_for_pid_file());
    const std::string pid_file = first.dir().file("vams.pid");
    const auto second =
        run_vams(GetParam().same_instance ? first.instance() : first.instance() + "-other", pid_file, first);
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_NE(second.err.find(GetParam().reason), std::string::npos) << second.err;
    // The pid file still holds the first server's pid and a newline, so the failing second run
    // neither rewrote nor removed it.
    EXPECT_EQ(test_support::read_file(pid_file), std::to_string(first.pid()) + "\n");
    EXPECT_EQ(first.stop(), 0);
    // After the first server stops, the pid file is gone, so the first server still removes its
    // own file.
    EXPECT_NE(::access(pid_file.c_str(), F_OK), 0) << "the first server left its pid file behind";
}

INSTANTIATE_TEST_SUITE_P(Rows, VamsSecondServer, ::testing::ValuesIn(kSecondServerRows), test_support::RowName());

TEST(VamsPidFile, NeverWritesThroughALink) {
    // Runs only to supply database files for run_vams and the second daemon.
    RunningDaemon databases({kContentRecord}, {});
    ASSERT_TRUE(databases.started()) << databases.log();
    test_support::TempDir dir;
    const std::string victim = dir.file("victim"), pid_file = dir.file("vams.pid");
    test_support::write_file(victim, "precious");

    // The pid file's own name is a link: refused.
    ASSERT_EQ(::symlink(victim.c_str(), pid_file.c_str()), 0);
    // A separate instance name avoids the socket clash, so only the linked pid file can make this
    // run fail.
    const auto linked = run_vams(databases.instance() + "-linked", pid_file, databases);
    EXPECT_EQ(linked.exit_code, 1) << linked.err;
    EXPECT_EQ(test_support::read_file(victim), "precious");
    ::unlink(pid_file.c_str());

    // A link where a fixed temporary name would be: never opened.
    ASSERT_EQ(::symlink(victim.c_str(), (pid_file + ".tmp").c_str()), 0);
    // A second daemon using the same pid file path must start and stop normally without touching
    // the link at pid_file + ".tmp".
    RunningDaemon beside({kContentRecord}, {}, {"--pidfile", pid_file});
    ASSERT_TRUE(beside.started()) << beside.log();
    EXPECT_EQ(beside.stop(), 0);
    EXPECT_EQ(test_support::read_file(victim), "precious");
}

}  // namespace
}  // namespace vams_test
