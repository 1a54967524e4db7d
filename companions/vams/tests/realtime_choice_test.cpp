#include "companions/vams/realtime/realtime_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "companions/vams/file_change_watch.h"
#include "platform/text_file.h"
#include "test_support/test_support.h"

namespace vams {
namespace {

TEST(RealtimeChoice, TheFileDecidesWhereTheCommandLineIsSilent) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nullopt: no vam.ini
        std::optional<bool> realtime, quarantine;
        bool protect, quarantines;
    };
    const Case cases[] = {
        {"no_file_protects", std::nullopt, {}, {}, true, false},
        {"no_key_protects", "[Settings]\r\nAction=5\r\n", {}, {}, true, false},
        {"off", "[Settings]\r\nRealtimeProtection=0\r\n", {}, {}, false, false},
        {"case_of_names_and_quarantine",
         "[settings]\nrealtimeprotection=1\nREALTIMEQUARANTINE=1\n",
         {},
         {},
         true,
         true},
        {"other_section_does_not_count", "[Other]\nRealtimeProtection=0\n", {}, {}, true, false},
        {"not_a_number_keeps_default", "[Settings]\nRealtimeProtection=yes\n", {}, {}, true, false},
        {"command_line_on", "[Settings]\nRealtimeProtection=0\n", true, {}, true, false},
        {"command_line_off", "[Settings]\nRealtimeProtection=1\nRealtimeQuarantine=1\n", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TempDir dir;
        if (c.file) test_support::write_file(dir.file("vam.ini"), *c.file);
        DaemonOptions options;
        options.realtime = c.realtime;
        options.realtime_quarantine = c.quarantine;
        const RealtimeChoice choice = choose_realtime(dir.path(), options);
        EXPECT_EQ(choice.protect, c.protect);
        EXPECT_EQ(choice.quarantine, c.quarantines);
    }
}

// Where it watches: the folder key unless the command line names folders, and the folders whose
// files are scanned when opened; relative entries are left out and said, not taken from wherever
// the server started.
TEST(RealtimeChoice, WatchedFoldersComeFromTheKeysOrTheCommandLine) {
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> command_line;
        std::vector<std::string> folders, ignored;
        std::vector<std::string> open_folders = {};
    };
    const Case cases[] = {
        {"no_key_means_every_local_disk", "[Settings]\n", {}, {}, {}},
        {"empty_key", "[Settings]\nRealtimeFolders=\n", {}, {}, {}},
        {"escaped_list",
         "[Settings]\nRealtimeFolders=/home/a/Downloads;/srv/share%3B1\n",
         {},
         {"/home/a/Downloads", "/srv/share;1"},
         {}},
        {"relative_entry_left_out", "[Settings]\nRealtimeFolders=Downloads;/srv\n", {}, {"/srv"}, {"Downloads"}},
        {"command_line_outranks_the_key", "[Settings]\nRealtimeFolders=/srv\n", {"/mnt/x"}, {"/mnt/x"}, {}},
        {"folders_scanned_when_opened_whatever_the_command_line",
         "[Settings]\nRealtimeOpenFolders=/home/a/Downloads;share\n",
         {"/mnt/x"},
         {"/mnt/x"},
         {"share"},
         {"/home/a/Downloads"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TempDir dir;
        test_support::write_file(dir.file("vam.ini"), c.file);
        DaemonOptions options;
        options.realtime_paths = c.command_line;
        const RealtimeChoice choice = choose_realtime(dir.path(), options);
        EXPECT_EQ(choice.folders, c.folders);
        EXPECT_EQ(choice.ignored_folders, c.ignored);
        EXPECT_EQ(choice.open_folders, c.open_folders);
    }
}

// The exclusion list is read with the settings, so that a change of either is followed; one that
// cannot be read says why instead of stopping protection.
TEST(RealtimeChoice, ReadsTheExclusionList) {
    const test_support::TempDir dir;
    test_support::write_file(dir.file("exclude.lst"), "# build trees\n/home/a/build\n*.iso\n");
    RealtimeChoice choice = choose_realtime(dir.path(), DaemonOptions{});
    EXPECT_EQ(choice.exclusions, (std::vector<std::string>{"/home/a/build", "*.iso"}));
    EXPECT_TRUE(choice.exclusion_list_error.empty());

    std::filesystem::remove(dir.file("exclude.lst"));
    std::filesystem::create_directory(dir.file("exclude.lst"));
    choice = choose_realtime(dir.path(), DaemonOptions{});
    EXPECT_TRUE(choice.exclusions.empty());
    EXPECT_NE(choice.exclusion_list_error.find("exclude.lst"), std::string::npos) << choice.exclusion_list_error;
}

// The server runs as root: a vam.ini or exclusion list another account could change is not
// obeyed. Protection then runs by its built-in defaults (on, every local disk, nothing opened
// scanned, nothing left out but the quarantine), and the choice says why for the log; the
// administrators' own group may write the folder, any other group may not.
TEST(RealtimeChoice, FilesAnotherAccountCouldChangeAreNotObeyed) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to give the files to other accounts";
    constexpr gid_t kAdministrators = 4242;
    struct Case {
        const char* name;
        mode_t file_mode;
        uid_t file_owner;
        mode_t folder_mode;
        gid_t folder_group;
        const char* why;  // nullptr: obeyed
    };
    const Case cases[] = {
        {"root_only", 0644, 0, 0755, 0, nullptr},
        {"folder_of_the_administrators", 0644, 0, 02775, kAdministrators, nullptr},
        {"sticky_folder", 0644, 0, 01777, 0, nullptr},
        {"group_writable_file", 0664, 0, 0755, 0, "may be written by other accounts"},
        {"file_of_another_account", 0644, 65534, 0755, 0, "belongs to uid 65534"},
        {"folder_of_another_group", 0644, 0, 0775, 4243, "may be written by the group 4243"},
        {"folder_everyone_writes", 0644, 0, 0777, 0, "may be written by every account"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TempDir dir;
        const std::string settings = dir.file("vam.ini"), exclusions = dir.file("exclude.lst");
        test_support::write_file(settings,
                                 "[Settings]\nRealtimeProtection=0\nRealtimeQuarantine=1\nRealtimeOpenFolders=/etc\n");
        test_support::write_file(exclusions, "/home/a/build\n");
        for (const auto& file : {settings, exclusions}) {
            ASSERT_EQ(::chown(file.c_str(), c.file_owner, 0), 0);
            ASSERT_EQ(::chmod(file.c_str(), c.file_mode), 0);
        }
        ASSERT_EQ(::chown(dir.path().c_str(), 0, c.folder_group), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), c.folder_mode), 0);
        DaemonOptions options;
        options.administrators = kAdministrators;
        const RealtimeChoice choice = choose_realtime(dir.path(), options);
        if (c.why == nullptr) {
            EXPECT_FALSE(choice.protect);
            EXPECT_TRUE(choice.quarantine);
            EXPECT_EQ(choice.open_folders, std::vector<std::string>{"/etc"});
            EXPECT_EQ(choice.exclusions, std::vector<std::string>{"/home/a/build"});
            EXPECT_EQ(choice.settings_refusal, "");
            continue;
        }
        EXPECT_TRUE(choice.protect);
        EXPECT_FALSE(choice.quarantine);
        EXPECT_TRUE(choice.open_folders.empty());
        EXPECT_TRUE(choice.exclusions.empty());
        EXPECT_EQ(choice.settings_refusal.rfind("\"" + settings + "\" is not obeyed: ", 0), 0u)
            << choice.settings_refusal;
        EXPECT_NE(choice.settings_refusal.find(c.why), std::string::npos) << choice.settings_refusal;
        EXPECT_NE(choice.exclusion_list_error.find(c.why), std::string::npos) << choice.exclusion_list_error;
        ::chmod(dir.path().c_str(), 0700);
    }
}

// The settings page replaces the file by renaming a new one into place; an editor may write it
// in place. Either is seen once, and a file left alone is not seen again.
TEST(FileChangeWatch, SeesEachChangeOnce) {
    const test_support::TempDir dir;
    const std::string path = dir.file("vam.ini");
    FileChangeWatch watch(path);
    EXPECT_FALSE(watch.changed());
    ASSERT_EQ(platform::replace_file(path, "[Settings]\r\nRealtimeProtection=1\r\n"), 0);
    EXPECT_TRUE(watch.changed()) << "created";
    EXPECT_FALSE(watch.changed());
    // Same size, written within the same clock tick perhaps: the new inode still tells.
    ASSERT_EQ(platform::replace_file(path, "[Settings]\r\nRealtimeProtection=0\r\n"), 0);
    EXPECT_TRUE(watch.changed()) << "renamed into place";
    test_support::write_file(path, "[Settings]\r\n");
    EXPECT_TRUE(watch.changed()) << "written in place";
    std::filesystem::remove(path);
    EXPECT_TRUE(watch.changed()) << "removed";
    EXPECT_FALSE(watch.changed());
}

}  // namespace
}  // namespace vams
