// Which files real-time protection scans: those below the watched folders that neither the
// exclusion list nor the quarantine leaves out.
#include "companions/vams/realtime/realtime_scope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/scanning/run_exclusions.h"
#include "test_support/test_support.h"

namespace vams {
namespace {

// Each case builds a fresh scope from its own folders and exclusions and checks one path, so no
// case depends on another.
TEST(RealtimeScope, CoversTheWatchedFoldersLessTheExclusionsAndTheQuarantine) {
    struct Case {
        const char* name;
        std::vector<std::string> folders, excluded;
        std::string path;
        bool covered;
    };
    // The quarantine lies below this root: a file under data_root + "/Quarantine" is never
    // covered, while other files of the root, such as vam.ini, still are.
    const std::string data_root = "/var/opt/varnolex";
    // An empty folder list covers every path that is not excluded. Folders match whole path parts,
    // so "/home/a/Downloads" does not cover "/home/a/Downloads2/x".
    const Case cases[] = {
        {"every_file_without_folders", {}, {}, "/usr/bin/ls", true},
        {"below_a_folder", {"/home/a/Downloads"}, {}, "/home/a/Downloads/x/setup.run", true},
        {"the_folder_spelt_loosely", {"/home/a//Downloads/"}, {}, "/home/a/Downloads/setup.run", true},
        {"outside_every_folder", {"/home/a/Downloads", "/srv"}, {}, "/usr/bin/ls", false},
        {"a_sibling_sharing_the_prefix", {"/home/a/Downloads"}, {}, "/home/a/Downloads2/x", false},
        {"the_root_folder", {"/"}, {}, "/usr/bin/ls", true},
        {"an_excluded_folder", {}, {"/home/a/build"}, "/home/a/build/app", false},
        {"a_pattern_on_a_folder_above", {}, {"node_modules"}, "/home/a/web/node_modules/x/cli.js", false},
        {"a_pattern_on_the_name", {}, {"*.iso"}, "/home/a/disc.iso", false},
        {"excluded_inside_a_watched_folder", {"/home/a"}, {"/home/a/vm"}, "/home/a/vm/disk.img", false},
        {"the_quarantine_always", {}, {}, data_root + "/Quarantine/eicar.com", false},
        {"the_rest_of_the_data_root", {}, {}, data_root + "/vam.ini", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exclusions are built for data_root even when a case lists none, which is what leaves the
        // quarantine out.
        const RealtimeScope scope(c.folders, scanning::run_exclusions(data_root, c.excluded));
        EXPECT_EQ(scope.covers(c.path), c.covered);
        // everything() stays false even with no folders and no exclusions, because the quarantine
        // exclusion is always present.
        EXPECT_FALSE(scope.everything()) << "the quarantine is always left out";
    }
    EXPECT_TRUE(RealtimeScope().everything());
}

// The kernel names a file by its real path: a folder listed through a link must still match.
TEST(RealtimeScope, AFolderListedThroughALinkCoversItsRealPath) {
    const test_support::TempDir dir;
    std::filesystem::create_directory(dir.file("real"));
    // The scope is given the link, while covers is asked about the real path that the link
    // resolves to.
    std::filesystem::create_directory_symlink(dir.file("real"), dir.file("link"));
    const RealtimeScope scope({dir.file("link")}, scanning::Exclusions{});
    EXPECT_TRUE(scope.covers(dir.file("real") + "/a.out"));
    EXPECT_FALSE(scope.covers(dir.file("other") + "/a.out"));
}

}  // namespace
}  // namespace vams
