// A requester hears only about files that the requesting process itself may read: its uid,
// its group and its supplementary groups as the kernel saw them at connect(), not whatever the
// account database says about the uid.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support/daemon_harness.h"

namespace vams_test {
namespace {

constexpr gid_t kGroup = 4242;
constexpr gid_t kDaemonGroup = 1;  // the primary group of the account "daemon" (uid 1)

struct RightsRow {
    const char* name;
    Account requester;
    gid_t file_group;  // of a file only root and that group may read
    bool answered;
};

const RightsRow kRightsRows[] = {
    {"group_of_the_process", {65534, kGroup, {}}, kGroup, true},
    {"supplementary_group_of_the_process", {65534, 65534, {kGroup}}, kGroup, true},
    {"account_group_the_process_does_not_hold", {1, 65534, {}}, kDaemonGroup, false},
    {"no_group", {65532, 65532, {}}, kGroup, false},
};

void PrintTo(const RightsRow& row, std::ostream* out) {
    *out << row.name;
}

class VamsRights : public ::testing::TestWithParam<RightsRow> {};

TEST_P(VamsRights, FollowTheRequestingProcess) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to request as other users";
    const RightsRow& row = GetParam();
    RunningDaemon daemon({std::string("Content.Threat=") + kAbcMd5}, {}, {"--workers", "1"});
    ASSERT_TRUE(daemon.started()) << daemon.log();
    ::chmod(daemon.dir().path().c_str(), 0755);
    const auto group_file = daemon.file("group.bin", "abc");
    ASSERT_EQ(::chown(group_file.c_str(), 0, row.file_group), 0);
    ::chmod(group_file.c_str(), 0640);
    const auto marker = daemon.file("marker.txt", "x");
    ::chmod(marker.c_str(), 0644);

    const std::vector<std::string> expected =
        row.answered ? std::vector<std::string>{"Content.Threat=" + group_file, "ok"} : std::vector<std::string>{"ok"};
    const std::string request_name = daemon.request_name(), verdict_name = daemon.verdict_name(row.requester.uid);
    // One worker answers a user in order: once the marker's "ok" is in, so is anything before it.
    const int result = run_as(row.requester, [&] {
        const auto verdicts = exchange(request_name, verdict_name, {group_file + "|1", marker + "|1"}, expected.size());
        return verdicts == expected ? 0 : 1;
    });
    EXPECT_EQ(result, 0) << daemon.log();
}

INSTANTIATE_TEST_SUITE_P(Rows, VamsRights, ::testing::ValuesIn(kRightsRows), test_support::RowName());

TEST(VamsLog, ARequestedPathCannotForgeLogLines) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to request as another user";
    RunningDaemon daemon({std::string("Content.Threat=") + kAbcMd5}, {}, {"--workers", "1"});
    ASSERT_TRUE(daemon.started()) << daemon.log();
    ::chmod(daemon.dir().path().c_str(), 0755);
    // Logged because the requester may not read it; its name would end the line and start another.
    const auto secret = daemon.file("x\nvams: error: forged\r\x1b[2K.bin", "abc");
    ::chmod(secret.c_str(), 0600);
    const auto marker = daemon.file("marker.txt", "x");
    ::chmod(marker.c_str(), 0644);
    const std::string request_name = daemon.request_name(), verdict_name = daemon.verdict_name(65534);
    const int result = run_as({65534, 65534, {}}, [&] {
        const auto verdicts = exchange(request_name, verdict_name, {secret + "|1", marker + "|1"}, 1);
        return verdicts == std::vector<std::string>{"ok"} ? 0 : 1;
    });
    ASSERT_EQ(result, 0) << daemon.log();
    const std::string log = daemon.log();
    EXPECT_EQ(log.find("\nvams: error: forged"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot read " + daemon.dir().path() + "/x\\x0Avams: error: forged\\x0D\\x1B[2K.bin"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace vams_test
