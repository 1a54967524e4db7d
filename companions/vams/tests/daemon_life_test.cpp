// The scan server's life around its requests: reloading the databases, starting beside another
// server, and databases that hold nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "companions/vams/tests/daemon_harness.h"
#include "engine/src/db_writer.h"

namespace vams_test {
namespace {

const std::string kContentRecord = std::string("Content.Threat=") + kAbcMd5;
const std::string kNewerRecord = std::string("Newer.Threat=") + kAbcMd5;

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

const FailedReload kFailedReloads[] = {
    {"signatures_unreadable_from_the_first_line", "not base64!\r\n", engine::encode_database({"Name.Threat=evil.exe"}),
     "Invalid Base64 Character"},
    {"signatures_failing_after_a_good_line", engine::encode_database({kNewerRecord}) + "not base64!\r\n",
     engine::encode_database({"Name.Threat=evil.exe"}), "Invalid Base64 Character"},
    {"names_failing_after_good_signatures", engine::encode_database({kNewerRecord}), "not base64!\r\n",
     "Invalid Base64 Character"},
};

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
    test_support::write_file(daemon.dir().file("signatures.vdb"), GetParam().signatures);
    test_support::write_file(daemon.dir().file("names.vdb"), GetParam().names);
    ASSERT_EQ(::kill(daemon.pid(), SIGHUP), 0);
    ASSERT_TRUE(log_shows(daemon, "reload failed")) << daemon.log();
    EXPECT_NE(daemon.log().find(GetParam().reason), std::string::npos) << daemon.log();

    ASSERT_TRUE(user.request(infected + "|1"));
    ASSERT_TRUE(user.inbox().wait_for(1));
    EXPECT_EQ(user.inbox().verdicts(), std::vector<std::string>{"Content.Threat=" + infected}) << daemon.log();
}

INSTANTIATE_TEST_SUITE_P(Rows, VamsFailedReload, ::testing::ValuesIn(kFailedReloads), test_support::RowName());

}  // namespace
}  // namespace vams_test
