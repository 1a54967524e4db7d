// The shipped "vam.ini" and "exten.vds" of a fresh application folder, and that a folder which
// has them already keeps them as they are.
#include "gui/settings/shipped_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/scanning/extension_list.h"
#include "gui/scanning/mask_matching.h"
#include "gui/settings/ini_file.h"
#include "gui/settings/settings_file.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using settings::Placed;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Returns the folder's entry names, symlinks included, sorted so they can be compared with a fixed
// list; tests use it to show that no stray or temporary file is left.
std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An empty folder receives both files and nothing else. The settings text equals the shipped text,
// and the extension list reads back as the default list.
TEST(ShippedFiles, AFreshFolderGetsTheDefaultSettingsAndExtensionList) {
    TempDir dir;
    const auto placed = settings::place_shipped_files(dir.path());
    EXPECT_EQ(placed.settings, Placed::kWritten);
    EXPECT_EQ(placed.extension_list, Placed::kWritten);
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"exten.vds", "vam.ini"}));

    const auto ini = settings::IniFile::load(dir.file("vam.ini"));
    EXPECT_EQ(ini.read_integer("Settings", "ScanFiles", -9), 1);
    EXPECT_EQ(ini.read_integer("Settings", "Action", -9), 5);
    EXPECT_EQ(read_file(dir.file("vam.ini")), settings::shipped_settings_text());

    EXPECT_EQ(scanning::load_extension_list(dir.file("exten.vds")), scanning::default_extension_list());
    const std::string list = read_file(dir.file("exten.vds"));
    // The list uses CRLF endings: 11 characters take ".exe" (4), CRLF (2), ".com" (4) and the CR
    // (1).
    EXPECT_EQ(list.substr(0, 11), ".exe\r\n.com\r");
    EXPECT_EQ(list.substr(list.size() - 6), ".zip\r\n");
}

// A user's files, and a dangling link in a file's place, stay exactly as they are.
TEST(ShippedFiles, WhatIsThereAlreadyIsKept) {
    // A link pointing at nothing still counts as a file present.
    TempDir dir;
    const std::string user_settings = "[Settings]\r\nAction=1\r\nUpdateServer=http://127.0.0.1:8931/\r\n";
    write_file(dir.file("vam.ini"), user_settings);
    ASSERT_EQ(::symlink("nowhere", dir.file("exten.vds").c_str()), 0);

    // Both files are reported kept, and the link is neither replaced nor followed, so "nowhere" is
    // never created.
    const auto placed = settings::place_shipped_files(dir.path());
    EXPECT_EQ(placed.settings, Placed::kKept);
    EXPECT_EQ(placed.extension_list, Placed::kKept);
    EXPECT_EQ(read_file(dir.file("vam.ini")), user_settings);
    EXPECT_TRUE(fs::is_symlink(dir.file("exten.vds")));
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"exten.vds", "vam.ini"}));

    // Once removed, the file is placed again, and then kept.
    fs::remove(dir.file("exten.vds"));
    // Once the file is removed, the first call writes it again and the second call keeps it.
    EXPECT_EQ(settings::place_shipped_files(dir.path()).extension_list, Placed::kWritten);
    EXPECT_EQ(settings::place_shipped_files(dir.path()).extension_list, Placed::kKept);
}

// A folder that does not exist raises runtime_error naming the quoted vam.ini path, and nothing is
// created in the parent folder.
TEST(ShippedFiles, AMissingFolderIsReportedByPath) {
    TempDir dir;
    const std::string folder = dir.file("gone");
    try {
        settings::place_shipped_files(folder);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("\"" + folder + "/vam.ini\""), std::string::npos) << error.what();
    }
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{});
}

// place_once passes the writer a temporary path. When the writer throws, the exception propagates
// and no temporary or target file is left.
TEST(ShippedFiles, AFailedWriteLeavesNoTemporaryFile) {
    TempDir dir;
    EXPECT_THROW(settings::place_once(dir.file("list"),
                                      [](const std::string& temporary) {
                                          write_file(temporary, "half");
                                          throw std::runtime_error("disk full");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{});
}

// A scan of the demonstration folder with the shipped settings (and with "Custom" over the shipped
// extension list) selects every demonstration threat, the update's sample too.
TEST(ShippedFiles, TheShippedScanModesSelectTheDemonstrationThreats) {
    // For both the shipped mode and Custom, the masks must not be empty, since empty means every
    // file. Each demonstration sample must exist under DEMO_DIR and be selected by those masks.
    TempDir dir;
    settings::place_shipped_files(dir.path());
    const int shipped_mode = settings::IniFile::load(dir.file("vam.ini")).read_integer("Settings", "ScanFiles", -1);
    const auto extension_list = scanning::load_extension_list(dir.file("exten.vds"));
    for (const int mode : {shipped_mode, int{scanning::kCustom}}) {
        const auto masks = scanning::masks_for_mode(mode, extension_list);
        ASSERT_FALSE(masks.empty()) << "mode " << mode << " would scan every file";
        for (const char* sample :
             {"varnolex-demo-threat.doc", "varnolex-demo-dropper.exe", "varnolex-demo-update.com"}) {
            EXPECT_TRUE(fs::is_regular_file(std::string(DEMO_DIR) + "/" + sample)) << sample;
            EXPECT_TRUE(scanning::name_selected(sample, masks)) << sample << " in mode " << mode;
        }
    }
}

}  // namespace
