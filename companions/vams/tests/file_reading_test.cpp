// What a request may make the scan server read: regular files on file systems that store
// content, up to a size bound, and nothing that keeps a worker or a stop waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "test_support/daemon_harness.h"

namespace vams_test {
namespace {

// The content record matches a file holding "abc"; the name record matches a file called evil.exe,
// whatever it holds.
const std::vector<std::string> kSigs{std::string("Content.Threat=") + kAbcMd5};
const std::vector<std::string> kNames{"Name.Threat=evil.exe"};

// Truncating the empty file extends it to size without writing data, so a file of 8 or 64 GiB
// costs no disk space; a failed truncate is recorded by EXPECT_EQ without ending the test.
std::string sparse_file(const RunningDaemon& daemon, const std::string& name, off_t size) {
    std::string path = daemon.file(name, "");
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
}

struct RefusedRow {
    const char* name;
    std::function<std::string(const RunningDaemon&)> path;
    const char* logged;       // the log line's reason
    bool needs_root = false;  // a file only root may open
};

// The first three rows lie on kernel file systems; the sparse row is 8 << 30 = 8,589,934,592
// bytes, above the 1000 MiB bound the log names, with no --max-file-size given; the last sends the
// daemon's own folder.
const RefusedRow kRefusedRows[] = {
    {"own_pagemap", [](const RunningDaemon&) { return std::string("/proc/self/pagemap"); }, "kernel file system"},
    {"kernel_messages", [](const RunningDaemon&) { return std::string("/proc/kmsg"); }, "kernel file system", true},
    {"sysfs_file", [](const RunningDaemon&) { return std::string("/sys/kernel/uevent_seqnum"); }, "kernel file system"},
    {"sparse_8_gib", [](const RunningDaemon& d) { return sparse_file(d, "sparse.bin", off_t{8} << 30); },
     "too large (over 1000 MiB)"},
    {"folder", [](const RunningDaemon& d) { return d.dir().path(); }, "not a regular file"},
};

void PrintTo(const RefusedRow& row, std::ostream* out) {
    *out << row.name;
}

class VamsRefusedFile : public ::testing::TestWithParam<RefusedRow> {};

// With one worker, the clean file is answered only after the refused path has been dealt with, so
// getting exactly one "ok" shows the refused request produced no verdict and did not hold the
// worker.
TEST_P(VamsRefusedFile, GetsNoVerdictAndHoldsNoWorker) {
    if (GetParam().needs_root && !test_support::is_root()) GTEST_SKIP() << "only root may open it";
    RunningDaemon daemon(kSigs, kNames, {"--workers", "1"});
    ASSERT_TRUE(daemon.started()) << daemon.log();
    TestUser user(daemon, ::getuid());
    ASSERT_TRUE(user.ready());
    const std::string refused = GetParam().path(daemon);
    const auto started = std::chrono::steady_clock::now();
    // One worker takes a user's requests in order: the next answer comes only after the first.
    ASSERT_TRUE(user.request(refused + "|1"));
    ASSERT_TRUE(user.request(daemon.file("clean.txt", "x") + "|1"));
    ASSERT_TRUE(user.inbox().wait_for(1)) << daemon.log();
    std::printf("[ figure ] %s refused and the next request answered in %.3f s\n", GetParam().name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    EXPECT_EQ(user.inbox().verdicts(), std::vector<std::string>{"ok"});
    // The log line names the requester's uid, the row's reason and the refused path.
    EXPECT_NE(daemon.log().find("no verdict for uid " + std::to_string(::getuid()) + ": skipped: " + GetParam().logged +
                                ": " + refused),
              std::string::npos)
        << daemon.log();
    EXPECT_EQ(daemon.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, VamsRefusedFile, ::testing::ValuesIn(kRefusedRows), test_support::RowName());

TEST(VamsFileSize, ATooLargeFileIsStillMatchedByName) {
    // The bound is given in MiB here: 1 MiB, so the 1,048,576-byte file sits exactly at it and the
    // named one is one byte over.
    RunningDaemon daemon(kSigs, kNames, {"--max-file-size", "1"});
    ASSERT_TRUE(daemon.started()) << daemon.log();
    TestUser user(daemon, ::getuid());
    ASSERT_TRUE(user.ready());
    const auto at_bound = daemon.file("at-bound.txt", std::string(1 << 20, 'x'));
    const auto named = sparse_file(daemon, "evil.exe", (1 << 20) + 1);
    ASSERT_TRUE(user.request(at_bound + "|1"));
    ASSERT_TRUE(user.request(named + "|1"));
    ASSERT_TRUE(user.inbox().wait_for(2)) << daemon.log();
    auto verdicts = user.inbox().verdicts();
    // Sorted so the comparison does not depend on which of the two verdicts arrives first.
    std::sort(verdicts.begin(), verdicts.end());
    // The file at the bound is scanned and found clean; the one over it is not read for content
    // but still gets the name record's verdict.
    EXPECT_EQ(verdicts, (std::vector<std::string>{"Name.Threat=" + named, "ok"}));
}

// Bytes the process has read so far, as the kernel counts them.
long long bytes_read_by(pid_t pid) {
    // Reads the "key: value" pairs of /proc/<pid>/io and returns the rchar count, or -1 when the
    // file cannot be read or has no such key.
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

TEST(VamsStop, InterruptsAScanUnderWay) {
    // A bound far above the file, so only the stop can end its scan early.
    RunningDaemon daemon(kSigs, kNames, {"--workers", "1", "--max-file-size", "1048576"});
    ASSERT_TRUE(daemon.started()) << daemon.log();
    TestUser user(daemon, ::getuid());
    ASSERT_TRUE(user.ready());
    // off_t{64} << 30 is 68,719,476,736 bytes of sparse file, far more than the scan can read
    // within the test.
    const auto huge = sparse_file(daemon, "huge.bin", off_t{64} << 30);
    const long long before = bytes_read_by(daemon.pid());
    ASSERT_TRUE(user.request(huge + "|1"));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // 64 << 20 is 67,108,864 bytes: that much read beyond the baseline shows the worker is inside
    // the scan before the stop is sent.
    while (bytes_read_by(daemon.pid()) < before + (64 << 20) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(bytes_read_by(daemon.pid()), before + (64 << 20)) << "the scan did not start";
    const auto stopping = std::chrono::steady_clock::now();
    // stop returning 0 within the harness's wait shows the stop broke into the scan rather than
    // waiting for 64 GiB to be read.
    EXPECT_EQ(daemon.stop(), 0) << "the stop waited for the scan";
    std::printf("[ figure ] stopped in %.3f s with a scan of a 64 GiB file under way\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count());
}

}  // namespace
}  // namespace vams_test
