// The start-at-logon entry: what the desktop will read back from the file we write, repeated
// and undone registrations, the user's entry against the machine-wide one, and whose folder may
// be written.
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

// The entry name; each fixture path below ends in it plus ".desktop".
constexpr const char* kName = "VarnolexAV";

// Exec values worked out by hand from the Desktop Entry rules: an argument with a reserved
// character is double-quoted, inside the quotes " ` $ \ take a backslash, "%" is written "%%",
// and the string escape then doubles every backslash.
struct ExecRow {
    const char* name;
    const char* program;
    const char* exec;
};

// In the dollar row, $ and ` each take a backslash inside the quotes and the string escape doubles
// it, so $x is written \\$x; a lone backslash becomes four. A single quote forces quotes but takes
// no backslash, and a percent sign needs no quotes at all.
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
    // Writing and reading are checked as a pair, so each value must also read back to the very
    // same path.
    EXPECT_EQ(platform::desktop_exec_value(row.program), row.exec);
    EXPECT_EQ(platform::desktop_exec_program(row.exec), row.program);
}

INSTANTIATE_TEST_SUITE_P(Paths, DesktopExec, ::testing::ValuesIn(kExecRows), RowName{});

TEST(DesktopExecValue, RefusesWhatNoExecLineCanCarry) {
    // An empty program gives no value at all.
    EXPECT_FALSE(platform::desktop_exec_value(""));
    // A line break would end the Exec line and let the rest of the path add keys of its own.
    EXPECT_FALSE(platform::desktop_exec_value("/tmp/a\nHidden=true/guardian"));
    // A tab is refused as well.
    EXPECT_FALSE(platform::desktop_exec_value("/tmp/a\tb"));
    // An unclosed quote cannot be read back into a path.
    EXPECT_FALSE(platform::desktop_exec_program("\"/tmp/unclosed"));
}

// Where the user's folder is, as the XDG base directory rules place it.
struct FolderRow {
    const char* name;
    const char* xdg_config_home;
    const char* home;
    const char* folder;
};

// A relative XDG_CONFIG_HOME counts as unset, and without an absolute HOME there is no folder,
// answered as an empty string.
const FolderRow kFolderRows[] = {
    {"config_home_set", "/x/cfg", "/home/u", "/x/cfg/autostart"},
    {"config_home_relative_is_ignored", "cfg", "/home/u", "/home/u/.config/autostart"},
    {"config_home_empty", "", "/home/u", "/home/u/.config/autostart"},
    {"config_home_unset", nullptr, "/home/u", "/home/u/.config/autostart"},
    {"no_home_at_all", nullptr, nullptr, ""},
    {"relative_home", nullptr, "home/u", ""},
};

class UserAutostartFolder : public ::testing::TestWithParam<FolderRow> {};

TEST_P(UserAutostartFolder, FollowsTheBaseDirectoryRules) {
    const FolderRow& row = GetParam();
    // A null pointer is a variable that is not set, unlike one set to an empty string.
    EXPECT_EQ(platform::user_autostart_folder(row.xdg_config_home, row.home), row.folder);
}

INSTANTIATE_TEST_SUITE_P(Environments, UserAutostartFolder, ::testing::ValuesIn(kFolderRows), RowName{});

// The user's folder under a config folder that does not exist yet, and a machine-wide folder
// beside it, as /etc/xdg/autostart.
class AutostartEntry : public ::testing::Test {
protected:
    // Members start in declaration order, so dir_ exists before the paths below are built from it
    // and autostart_ receives them.
    TempDir dir_;
    // The config folder does not exist yet, so add() must create it.
    std::string folder_ = dir_.file("config/autostart");
    std::string system_folder_ = dir_.file("xdg-autostart");
    Autostart autostart_{folder_, system_folder_};
    std::string entry_ = folder_ + "/VarnolexAV.desktop";
    std::string system_entry_ = system_folder_ + "/VarnolexAV.desktop";

    void write_system_entry(const std::string& text) {
        fs::create_directories(system_folder_);
        write_file(system_entry_, text);
    }
};

constexpr const char* kRegisteredSystemEntry = "[Desktop Entry]\nType=Application\nExec=/opt/varnolex/guardian\n";

TEST_F(AutostartEntry, AddMakesTheUsersFoldersAndAnEntryOnlyTheUserReads) {
    ASSERT_TRUE(autostart_.add(kName, "/home/a b/app/guardian")) << autostart_.last_error();
    EXPECT_EQ(autostart_.registered_program(kName), "/home/a b/app/guardian");
    // Only the owner may read or write the entry, and the config folder add() created is the
    // owner's alone.
    EXPECT_EQ(fs::status(entry_).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(fs::status(dir_.file("config")).permissions() & fs::perms::all, fs::perms(0700));
    // Exactly one file in the folder: the entry itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
        << "no temporary file left behind";
    EXPECT_FALSE(fs::exists(system_folder_)) << "the machine-wide folder is never written";
}

TEST_F(AutostartEntry, AddingTwiceLeavesOneEntryWithTheLatestProgram) {
    ASSERT_TRUE(autostart_.add(kName, "/old/guardian"));
    ASSERT_TRUE(autostart_.add(kName, "/new/guardian"));
    const std::string text = read_file(entry_);
    // The first and last Exec= being at the same spot means the second add replaced the line
    // instead of adding one.
    EXPECT_EQ(text.find("Exec="), text.rfind("Exec=")) << text;
    EXPECT_EQ(autostart_.registered_program(kName), "/new/guardian");
}

TEST_F(AutostartEntry, RemoveHidesTheEntryOnceAndThenFindsNothing) {
    ASSERT_TRUE(autostart_.add(kName, "/app/guardian"));
    // Removal keeps the file and writes Hidden=true into it, so a second remove finds nothing to
    // do.
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::Removed);
    EXPECT_EQ(autostart_.registered_program(kName), std::nullopt);
    EXPECT_NE(read_file(entry_).find("\nHidden=true\n"), std::string::npos) << read_file(entry_);
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NotFound);
}

TEST_F(AutostartEntry, AddAfterRemoveRegistersAgain) {
    ASSERT_TRUE(autostart_.add(kName, "/app/guardian"));
    ASSERT_EQ(autostart_.remove(kName), Autostart::Removal::Removed);
    ASSERT_TRUE(autostart_.add(kName, "/app/guardian"));
    EXPECT_EQ(autostart_.registered_program(kName), "/app/guardian");
    // The new add writes a fresh entry with no Hidden key left from the removal.
    EXPECT_EQ(read_file(entry_).find("Hidden"), std::string::npos);
}

TEST_F(AutostartEntry, RemoveWithNothingRegisteredFindsNothingAndMakesNoFolder) {
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NotFound);
    // Removing nothing must not create the user's config folder; an empty folder reads the same.
    EXPECT_FALSE(fs::exists(dir_.file("config")));
    fs::create_directories(folder_);
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NotFound);
}

// The desktop reads the user's entry in place of the machine-wide one of the same name.
TEST_F(AutostartEntry, AMachineWideEntryIsSwitchedOffForThisUserAlone) {
    write_system_entry(kRegisteredSystemEntry);
    EXPECT_EQ(autostart_.registered_program(kName), "/opt/varnolex/guardian");
    // The system file is not touched: the user's own entry with Hidden=true masks it for this
    // user.
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::Removed);
    EXPECT_EQ(autostart_.registered_program(kName), std::nullopt);
    EXPECT_NE(read_file(entry_).find("\nHidden=true\n"), std::string::npos) << read_file(entry_);
    EXPECT_EQ(read_file(system_entry_), kRegisteredSystemEntry) << "the machine-wide entry is root's";
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NotFound);
}

TEST_F(AutostartEntry, TheUsersEntryOutranksTheMachineWideOne) {
    write_system_entry(kRegisteredSystemEntry);
    ASSERT_TRUE(autostart_.add(kName, "/home/u/app/guardian"));
    EXPECT_EQ(autostart_.registered_program(kName), "/home/u/app/guardian");
    // Another Autostart with a different user folder but the same machine-wide one still sees the
    // machine-wide program.
    EXPECT_EQ(Autostart(dir_.file("another/autostart"), system_folder_).registered_program(kName),
              "/opt/varnolex/guardian")
        << "another user still has the machine-wide entry";
    EXPECT_EQ(read_file(system_entry_), kRegisteredSystemEntry);
}

TEST_F(AutostartEntry, AnEntryThatIsNotOursToReadIsNotRegistered) {
    fs::create_directories(folder_);
    // An entry without a [Desktop Entry] group is not taken as registered, and remove reports
    // NotFound for it.
    write_file(entry_, "[Other Group]\nExec=/app/guardian\n");
    EXPECT_EQ(autostart_.registered_program(kName), std::nullopt);
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NotFound);
    fs::create_directory(dir_.file("fifo"));
    // A FIFO in the entry's place must read as not registered without waiting for a writer.
    ASSERT_EQ(::mkfifo((dir_.file("fifo") + "/VarnolexAV.desktop").c_str(), 0600), 0);
    EXPECT_EQ(Autostart(dir_.file("fifo"), "").registered_program(kName), std::nullopt) << "must not block";
}

TEST_F(AutostartEntry, AddFailsWithAReasonWhenTheFolderCannotBeMade) {
    write_file(dir_.file("plain-file"), "");
    Autostart blocked(dir_.file("plain-file") + "/autostart", "");
    EXPECT_FALSE(blocked.add(kName, "/app/guardian"));
    // The reason carries the system's error text for a path that runs through a plain file.
    EXPECT_NE(blocked.last_error().find("Not a directory"), std::string::npos) << blocked.last_error();
    EXPECT_FALSE(autostart_.add(kName, "guardian")) << "a relative path would start whatever lies there";
    // A name with a path part is refused, so the entry cannot leave the folder.
    EXPECT_FALSE(autostart_.add("../VarnolexAV", "/app/guardian"));
    // Empty folders, as when no home is known: add fails and remove finds nothing.
    Autostart homeless("", "");
    EXPECT_FALSE(homeless.add(kName, "/app/guardian"));
    EXPECT_EQ(homeless.remove(kName), Autostart::Removal::NotFound);
}

// A link in the folder's place could send the entry into another account's folder.
TEST_F(AutostartEntry, ALinkInPlaceOfTheFolderIsNotFollowed) {
    fs::create_directories(dir_.file("elsewhere"));
    fs::create_directories(dir_.file("config"));
    // The user folder is a link to another folder here.
    fs::create_directory_symlink(dir_.file("elsewhere"), folder_);
    EXPECT_FALSE(autostart_.add(kName, "/app/guardian"));
    EXPECT_FALSE(fs::exists(dir_.file("elsewhere/VarnolexAV.desktop")));
    write_system_entry(kRegisteredSystemEntry);
    // With a machine-wide entry to mask, remove reports NoAccess instead of writing through the
    // link.
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NoAccess);
}

TEST_F(AutostartEntry, ThePackagedEntryStartsNothingUntilTheUserRegisters) {
    fs::create_directories(system_folder_);
    // The shipped entry, copied in as the machine-wide one, must read as not registered and leave
    // remove nothing to do, while the user's add still works.
    fs::copy_file(std::string(VAM_PACKAGING_DIR) + "/autostart/VarnolexAV.desktop", system_entry_);
    EXPECT_EQ(autostart_.registered_program(kName), std::nullopt);
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NotFound);
    ASSERT_TRUE(autostart_.add(kName, "/opt/varnolex/guardian"));
    EXPECT_EQ(autostart_.registered_program(kName), "/opt/varnolex/guardian");
}

// Whose folder may be written. The child drops to nobody:nogroup (65534).
class AutostartRights : public AutostartEntry {
protected:
    void SetUp() override {
        // Skipped unless root, since the child needs the rights to switch users.
        if (!test_support::is_root()) GTEST_SKIP() << "needs root to run a child as another user";
        // 0755 on the tree lets the unprivileged child reach and read the folders root owns.
        fs::permissions(dir_.path(), fs::perms(0755));
        fs::create_directories(folder_);
        fs::permissions(dir_.file("config"), fs::perms(0755));
        fs::permissions(folder_, fs::perms(0755));
    }
};

TEST_F(AutostartRights, AnotherAccountsFolderIsNotWritten) {
    // root's folder, and nobody running with root's HOME: refused by the system.
    const int outcome = test_support::run_as_unprivileged([&] {
        Autostart theirs(folder_, system_folder_);
        if (theirs.add(kName, "/app/guardian")) return 1;
        // The child's exit value tells which step went wrong, as the message below spells out.
        return theirs.remove(kName) == Autostart::Removal::NoAccess ? 0 : 2;
    });
    EXPECT_EQ(outcome, 0) << "1: registered, 2: remove did not report no access";
    EXPECT_FALSE(fs::exists(entry_));

    // nobody's folder, and root running with nobody's HOME: refused by the layer, since nobody
    // could swap the entry under root.
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(autostart_.add(kName, "/app/guardian"));
    EXPECT_NE(autostart_.last_error().find("another account"), std::string::npos) << autostart_.last_error();
    EXPECT_FALSE(fs::exists(entry_));
    // Remove, with an entry to mask, is refused as well instead of writing into that folder.
    write_system_entry(kRegisteredSystemEntry);
    EXPECT_EQ(autostart_.remove(kName), Autostart::Removal::NoAccess);
}

TEST_F(AutostartRights, AUserRegistersAndRemovesInTheirOwnFolder) {
    // The child owns both the config folder and the autostart folder, so it may write there.
    ASSERT_EQ(::chown(dir_.file("config").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    write_system_entry(kRegisteredSystemEntry);
    const int outcome = test_support::run_as_unprivileged([&] {
        Autostart theirs(folder_, system_folder_);
        if (!theirs.add(kName, "/home/u/app/guardian")) return 1;
        if (theirs.registered_program(kName) != "/home/u/app/guardian") return 2;
        if (theirs.remove(kName) != Autostart::Removal::Removed) return 3;
        return theirs.remove(kName) == Autostart::Removal::NotFound ? 0 : 4;
    });
    EXPECT_EQ(outcome, 0) << "1: add failed, 2: wrong program, 3: remove failed, 4: second remove";
    struct stat info {};
    ASSERT_EQ(::stat(entry_.c_str(), &info), 0);
    // The entry the child wrote belongs to the child's user.
    EXPECT_EQ(info.st_uid, 65534u);
    // The machine-wide entry is unchanged after the child's remove.
    EXPECT_EQ(read_file(system_entry_), kRegisteredSystemEntry);
}

}  // namespace
