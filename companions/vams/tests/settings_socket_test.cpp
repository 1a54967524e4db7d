// The settings socket of the real server: who may change the settings root obeys, which values
// it takes, and how it writes them (whole, root's, every other line kept).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "gui/settings/settings_request.h"
#include "platform/message_socket.h"
#include "test_support/daemon_harness.h"

namespace vams_test {
namespace {

constexpr gid_t kAdministrators = 4242;
const Account kMember{65534, 65534, {kAdministrators}};
const Account kMemberByPrimaryGroup{65534, kAdministrators, {}};
const Account kOutsider{65534, 65534, {}};

// The settings before each change: a comment, keys the server never changes, another section.
const std::string kBefore =
    "; written by hand\r\n[Settings]\r\nRealtimeProtection=0\r\nScanPace=1\r\nAction=5\r\n[Other]\r\nKeep=this\r\n";

class SettingsSocket : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::is_root()) GTEST_SKIP() << "needs root to ask as other accounts";
        ASSERT_TRUE(daemon_.started()) << daemon_.log();
        // Searchable by the accounts that ask, which leave their answers below it.
        ::chmod(daemon_.dir().path().c_str(), 0755);
        daemon_.write_settings(kBefore);
        ::chmod(settings().c_str(), 0644);
    }

    // The answer the account gets for request: empty for "ok", else the reason.
    std::string ask(const Account& account, const std::string& request) const {
        const std::string socket = platform::settings_socket_name(daemon_.instance());
        const std::string answer_file = daemon_.dir().file("answer");
        std::filesystem::remove(answer_file);
        // The child writes the answer where the test reads it: a file of its own in a folder it may write.
        const std::string drop = daemon_.dir().file("drop");
        std::filesystem::create_directories(drop);
        ::chmod(drop.c_str(), 0777);
        const int status = run_as(account, [&] {
            const std::string answer = settings::send_settings_request(socket, request);
            FILE* out = std::fopen((drop + "/answer").c_str(), "w");
            if (out == nullptr) return 1;
            std::fputs(answer.c_str(), out);
            return std::fclose(out) == 0 ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
        return test_support::read_file(drop + "/answer");
    }
    std::string settings() const { return daemon_.dir().file("vam.ini"); }
    std::string settings_text() const { return test_support::read_file(settings()); }
    // Everything in the data folder but the files the harness and the test put there.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(daemon_.dir().path())) {
            const auto name = entry.path().filename().string();
            if (name.find(".tmp") != std::string::npos) names.push_back(name);
        }
        return names;
    }

    RunningDaemon daemon_{{std::string("Content.Threat=") + kAbcMd5},
                          {},
                          {"--no-realtime", "--admin-group", std::to_string(kAdministrators)}};
};

TEST_F(SettingsSocket, OnlyRootAndAdministratorsMayChangeTheSettings) {
    const auto request = *settings::format_settings_request({{"ScheduleTime", "02:30"}});
    EXPECT_EQ(ask(kOutsider, request), "only root and the product's administrators may change these settings");
    EXPECT_EQ(settings_text(), kBefore);
    EXPECT_EQ(ask(kMemberByPrimaryGroup, request), "");
    EXPECT_NE(settings_text().find("ScheduleTime=02:30\r\n"), std::string::npos) << settings_text();
}

// Each value that could steer root elsewhere than the product's keys mean is refused whole, the
// file left byte for byte as it was.
TEST_F(SettingsSocket, BadValuesAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* name;
        settings::SettingValues values;
        const char* why;
    };
    const Case cases[] = {
        {"key_not_on_the_list", {{"ScanPace", "0"}}, "the server does not change the setting \"ScanPace\""},
        {"one_bad_key_refuses_all", {{"ScheduleTime", "01:00"}, {"Heuristics", "4"}}, "\"Heuristics\""},
        {"boolean_other_than_0_or_1", {{"RealtimeProtection", "2"}}, "RealtimeProtection must be 0 or 1"},
        {"relative_folder", {{"RealtimeOpenFolders", "/home;etc"}}, "not an absolute path"},
        {"escaped_control_character", {{"ScheduleFolders", "/home/a%0Ab"}}, "control character"},
        {"unknown_day", {{"ScheduleDays", "Mon,Funday"}}, "Mon ... Sun"},
        {"hour_24", {{"ScheduleTime", "24:00"}}, "00:00 to 23:59"},
        {"unknown_action", {{"ScheduleAction", "Delete"}}, "Report or Quarantine"},
        {"address_without_scheme", {{"UpdateServer", "ftp://mirror.example/"}}, "http:// or https://"},
        {"address_without_host", {{"UpdateServer", "https:///update/"}}, "name a host"},
        {"address_with_blank", {{"UpdateServer", "https://a.example/x y"}}, "may not hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = ask(kMember, *settings::format_settings_request(c.values));
        EXPECT_NE(answer.find(c.why), std::string::npos) << answer;
        EXPECT_EQ(settings_text(), kBefore);
    }
    const std::pair<const char*, std::vector<std::string>> bad_lists[] = {
        {"relative path", {"/srv", "build/cache"}},
        {"comment", {"# not an entry"}},
        {"control character", {"a\tb"}},
        {"empty", {""}},
    };
    for (const auto& [why, entries] : bad_lists) {
        SCOPED_TRACE(why);
        const auto answer = ask(kMember, *settings::format_exclusion_list_request(entries));
        EXPECT_NE(answer.find(why), std::string::npos) << answer;
        EXPECT_FALSE(std::filesystem::exists(daemon_.dir().file("exclude.lst")));
    }
    EXPECT_EQ(ask(kMember, "vam.ini"), "no setting to change");
    EXPECT_EQ(ask(kMember, "signatures.vdb\nx"), "the first line names no file the server changes");
}

// A member's change lands in a new file renamed into place: root's, 0644 whatever it was, with
// every line it did not change as it was, and nothing left beside it.
TEST_F(SettingsSocket, AMembersChangeIsWrittenWholeKeepingEveryOtherLine) {
    // As installed: the data folder is the administrators', set-group-id.
    ASSERT_EQ(::chown(daemon_.dir().path().c_str(), 0, kAdministrators), 0);
    ASSERT_EQ(::chmod(daemon_.dir().path().c_str(), 02775), 0);
    ::chmod(settings().c_str(), 0600);
    struct stat before {};
    ::stat(settings().c_str(), &before);
    const auto request = *settings::format_settings_request({{"RealtimeProtection", "0"},
                                                             {"ScheduleFolders", "/home/a;/srv/b%3Bc"},
                                                             {"UpdateServer", "https://m.example/u/"}});
    ASSERT_EQ(ask(kMember, request), "");
    EXPECT_EQ(settings_text(),
              "; written by hand\r\n[Settings]\r\nRealtimeProtection=0\r\nScanPace=1\r\nAction=5\r\n"
              "ScheduleFolders=/home/a;/srv/b%3Bc\r\nUpdateServer=https://m.example/u/\r\n[Other]\r\nKeep=this\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(settings().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, 0u) << "the folder's group";
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_TRUE(leftovers().empty());

    ASSERT_EQ(ask(kMember, *settings::format_exclusion_list_request({"/home/a/vm", "*.iso"})), "");
    EXPECT_EQ(test_support::read_file(daemon_.dir().file("exclude.lst")), "/home/a/vm\n*.iso\n");
    ASSERT_EQ(ask(kMember, *settings::format_exclusion_list_request({})), "");
    EXPECT_EQ(test_support::read_file(daemon_.dir().file("exclude.lst")), "");
}

// Kept lines become root's: a file another account could have written is not taken as the base.
TEST_F(SettingsSocket, ASettingsFileAnotherAccountCouldWriteIsNotBuiltOn) {
    ::chmod(settings().c_str(), 0666);
    const auto answer = ask(kMember, *settings::format_settings_request({{"ScheduleTime", "02:30"}}));
    EXPECT_NE(answer.find("is not obeyed: it may be written by other accounts"), std::string::npos) << answer;
    EXPECT_EQ(settings_text(), kBefore);
}

}  // namespace
}  // namespace vams_test
