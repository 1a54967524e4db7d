// The start-at-logon entry: what the desktop will read back from the file we write, repeated
// and undone registrations, and who may change the entry (root, a member of the entry's group,
// anyone else).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/autostart.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::Autostart;
using test_support::read_file;
using test_support::RowName;
using test_support::TempDir;
using test_support::write_file;

constexpr const char* kName = "VarnolexAV";

// Exec values worked out by hand from the Desktop Entry rules: an argument with a reserved
// character is double-quoted, inside the quotes " ` $ \ take a backslash, "%" is written "%%",
// and the string escape then doubles every backslash.
struct ExecRow {
    const char* name;
    const char* program;
    const char* exec;
};

const ExecRow kExecRows[] = {
    {"plain", "/opt/varnolex/guardian", "/opt/varnolex/guardian"},
    {"space", "/home/a b/app/guardian", "\"/home/a b/app/guardian\""},
    {"dollar_and_backtick", "/tmp/$x`y/guardian", "\"/tmp/\\\\$x\\\\`y/guardian\""},
    {"backslash", "/tmp/a\\b/guardian", "\"/tmp/a\\\\\\\\b/guardian\""},
    {"percent", "/tmp/100%/guardian", "/tmp/100%%/guardian"},
    {"double_quote", "/tmp/say \"hi\"/guardian", "\"/tmp/say \\\\\"hi\\\\\"/guardian\""},
    {"single_quote", "/tmp/it's/guardian", "\"/tmp/it's/guardian\""},
};

class DesktopExec : public ::testing::TestWithParam<ExecRow> {};

TEST_P(DesktopExec, IsWrittenAsTheRulesSayAndReadsBackAsTheSamePath) {
    const ExecRow& row = GetParam();
    EXPECT_EQ(platform::desktop_exec_value(row.program), row.exec);
    EXPECT_EQ(platform::desktop_exec_program(row.exec), row.program);
}

INSTANTIATE_TEST_SUITE_P(Paths, DesktopExec, ::testing::ValuesIn(kExecRows), RowName{});

TEST(DesktopExecValue, RefusesWhatNoExecLineCanCarry) {
    EXPECT_FALSE(platform::desktop_exec_value(""));
    // A line break would end the Exec line and let the rest of the path add keys of its own.
    EXPECT_FALSE(platform::desktop_exec_value("/tmp/a\nHidden=true/guardian"));
    EXPECT_FALSE(platform::desktop_exec_value("/tmp/a\tb"));
    EXPECT_FALSE(platform::desktop_exec_program("\"/tmp/unclosed"));
}

class AutostartEntry : public ::testing::Test {
protected:
    TempDir dir_;
    std::string folder_ = dir_.file("autostart");
    Autostart autostart_{folder_};
    std::string entry_ = folder_ + "/VarnolexAV.desktop";
};

TEST_F(AutostartEntry, AddCreatesTheFolderAndAnEntryEveryUserCanRead) {
    ASSERT_TRUE(autostart_.add(kName, "/home/a b/app/guardian")) << autostart_.last_error();
    EXPECT_EQ(autostart_.registered_program(kName), "/home/a b/app/guardian");
    EXPECT_EQ(fs::status(entry_).permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST_F(AutostartEntry, AddingTwiceLeavesOneEntryWithTheLatestProgram) {
    ASSERT_TRUE(autostart_.add(kName, "/old/guardian"));
    ASSERT_TRUE(autostart_.add(kName, "/new/guardian"));
    const std::string text = read_file(entry_);
    EXPECT_EQ(text.find("Exec="), text.rfind("Exec=")) << text;
    EXPECT_EQ(autostart_.registered_program(kName), "/new/guardian");
}

TEST_F(AutostartEntry, RemoveHidesTheEntryOnceAndThenFindsNothing) {
    ASSERT_TRUE(autostart_.add(kName, "/app/guardian"));
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::Removed);
    EXPECT_EQ(autostart_.registered_program(kName), std::nullopt);
    EXPECT_NE(read_file(entry_).find("\nHidden=true\n"), std::string::npos) << "the file stays for the group";
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NotFound);
}

TEST_F(AutostartEntry, AddAfterRemoveRegistersAgain) {
    ASSERT_TRUE(autostart_.add(kName, "/app/guardian"));
    ASSERT_EQ(autostart_.remove(kName), Autostart::Removal::Removed);
    ASSERT_TRUE(autostart_.add(kName, "/app/guardian"));
    EXPECT_EQ(autostart_.registered_program(kName), "/app/guardian");
    EXPECT_EQ(read_file(entry_).find("Hidden"), std::string::npos);
}

TEST_F(AutostartEntry, RemoveWithoutAnEntryFindsNothingAndWithoutAFolderHasNoAccess) {
    fs::create_directory(folder_);
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NotFound);
    EXPECT_EQ(Autostart(dir_.file("missing")).remove(kName), Autostart::Removal::NoAccess);
}

TEST_F(AutostartEntry, AnEntryThatIsNotOursToReadIsNotRegistered) {
    fs::create_directory(folder_);
    write_file(entry_, "[Other Group]\nExec=/app/guardian\n");
    EXPECT_EQ(autostart_.registered_program(kName), std::nullopt);
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NotFound);
    fs::create_directory(dir_.file("fifo"));
    ASSERT_EQ(::mkfifo((dir_.file("fifo") + "/VarnolexAV.desktop").c_str(), 0600), 0);
    EXPECT_EQ(Autostart(dir_.file("fifo")).registered_program(kName), std::nullopt) << "must not block";
}

TEST_F(AutostartEntry, AddFailsWithAReasonWhenTheFolderCannotBeMade) {
    write_file(dir_.file("plain-file"), "");
    Autostart blocked(dir_.file("plain-file") + "/autostart");
    EXPECT_FALSE(blocked.add(kName, "/app/guardian"));
    EXPECT_NE(blocked.last_error().find("Not a directory"), std::string::npos) << blocked.last_error();
    EXPECT_FALSE(autostart_.add(kName, "guardian")) << "a relative path would start whatever lies there";
    EXPECT_FALSE(autostart_.add("../VarnolexAV", "/app/guardian"));
}

TEST_F(AutostartEntry, AnExistingEntryKeepsItsFileModeAndIdentity) {
    ASSERT_TRUE(autostart_.add(kName, "/app/guardian"));
    fs::permissions(entry_, fs::perms(0664));
    struct stat before {};
    ASSERT_EQ(::stat(entry_.c_str(), &before), 0);
    ASSERT_TRUE(autostart_.add(kName, "/a/much/longer/path/to/the/guardian"));
    ASSERT_EQ(autostart_.remove(kName), Autostart::Removal::Removed);
    ASSERT_TRUE(autostart_.add(kName, "/g"));
    struct stat after {};
    ASSERT_EQ(::stat(entry_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(autostart_.registered_program(kName), "/g") << read_file(entry_);
}

TEST_F(AutostartEntry, ThePackagedEntryStartsNothingUntilRegistered) {
    fs::create_directory(folder_);
    fs::copy_file(std::string(VAM_PACKAGING_DIR) + "/autostart/VarnolexAV.desktop", entry_);
    EXPECT_EQ(autostart_.registered_program(kName), std::nullopt);
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NotFound);
    ASSERT_TRUE(autostart_.add(kName, "/opt/varnolex/guardian"));
    EXPECT_EQ(autostart_.registered_program(kName), "/opt/varnolex/guardian");
}

// Who may change the entry. The child drops to nobody:nogroup (65534); the folder belongs to
// root and only root may write it, as /etc/xdg/autostart.
class AutostartRights : public AutostartEntry {
protected:
    void SetUp() override {
        if (!test_support::is_root()) GTEST_SKIP() << "needs root to run a child as another user";
        fs::permissions(dir_.path(), fs::perms(0755));
        fs::create_directory(folder_);
        fs::permissions(folder_, fs::perms(0755));
    }
};

TEST_F(AutostartRights, AnotherUserCanNeitherRegisterNorRemove) {
    const int outcome = test_support::run_as_unprivileged([&] {
        Autostart theirs(folder_);
        if (theirs.add(kName, "/app/guardian")) return 1;
        if (theirs.last_error().find("Permission denied") == std::string::npos) return 2;
        return theirs.remove(kName) == Autostart::Removal::NoAccess ? 0 : 3;
    });
    EXPECT_EQ(outcome, 0) << "1: registered, 2: no reason given, 3: remove did not report no access";
    EXPECT_FALSE(fs::exists(entry_));

    ASSERT_TRUE(autostart_.add(kName, "/app/guardian"));
    const int removal = test_support::run_as_unprivileged(
        [&] { return Autostart(folder_).remove(kName) == Autostart::Removal::NoAccess ? 0 : 1; });
    EXPECT_EQ(removal, 0);
    EXPECT_EQ(autostart_.registered_program(kName), "/app/guardian");
}

TEST_F(AutostartRights, AMemberOfTheEntrysGroupRegistersAndRemovesIt) {
    // As the package ships it: root's file, writable by the group, registered nothing yet.
    ASSERT_TRUE(autostart_.add(kName, "/opt/varnolex/guardian"));
    ASSERT_EQ(autostart_.remove(kName), Autostart::Removal::Removed);
    ASSERT_EQ(::chown(entry_.c_str(), 0, 65534), 0);
    fs::permissions(entry_, fs::perms(0664));

    const int outcome = test_support::run_as_unprivileged([&] {
        Autostart theirs(folder_);
        if (!theirs.add(kName, "/home/admin/app/guardian")) return 1;
        if (theirs.registered_program(kName) != "/home/admin/app/guardian") return 2;
        if (theirs.remove(kName) != Autostart::Removal::Removed) return 3;
        return theirs.remove(kName) == Autostart::Removal::NotFound ? 0 : 4;
    });
    EXPECT_EQ(outcome, 0) << "1: add failed, 2: wrong program, 3: remove failed, 4: second remove";
    struct stat info {};
    ASSERT_EQ(::stat(entry_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0664u) << "the group must keep its access";
}

}  // namespace
