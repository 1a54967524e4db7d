// Exclusions: which paths and names they leave out, their list file, and the walker that never
// opens an excluded folder.
#include "gui/scanning/exclusions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "gui/scanning/file_search.h"
#include "test_support/open_watch.h"
#include "test_support/test_support.h"

namespace {

using scanning::Exclusions;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

struct ExcludesRow {
    const char* name;
    std::vector<std::string> entries;
    std::string path;
    bool excluded;
    // Left out only for a file met without a walk: a folder name above it matches a pattern.
    bool by_a_folder_above = false;
};

const ExcludesRow kExcludesRows[] = {
    {"the_folder_itself", {"/data/vm"}, "/data/vm", true},
    {"below_the_folder", {"/data/vm"}, "/data/vm/disk/a.img", true},
    {"a_sibling_sharing_the_prefix", {"/data/vm"}, "/data/vm2/a.img", false},
    {"the_parent", {"/data/vm"}, "/data", false},
    {"entry_with_trailing_slash", {"/data/vm/"}, "/data/vm/a", true},
    {"entry_spelt_loosely", {"//data/./x/../vm"}, "/data/vm/a", true},
    {"path_spelt_loosely", {"/data/vm"}, "/data//other/../vm/./a", true},
    {"whole_root", {"/"}, "/etc/passwd", true},
    {"pattern_on_a_file_name", {"*.iso"}, "/home/ann/disc.ISO", true},
    {"pattern_on_a_folder_name", {"node_modules"}, "/src/app/node_modules", true},
    {"pattern_is_the_whole_name", {"node_modules"}, "/src/app/node_modules_old", false},
    {"pattern_not_on_the_folders_above", {"app"}, "/src/app/main.c", false, true},
    {"pattern_on_a_folder_deeper_up", {"node_modules"}, "/src/node_modules/x/a.js", false, true},
    {"pattern_near_a_folder_name_above", {"*.js"}, "/src/a.jsx/b.c", false},
    {"pattern_nowhere_in_the_path", {"*.iso"}, "/src/iso/b.c", false},
    {"question_mark", {"core.?"}, "/tmp/core.1", true},
    {"nothing_listed", {}, "/anything", false},
    {"blank_entries_add_nothing", {"", "  ", "."}, "/anything", false},
};

// Lets gtest print each instantiated case by its row name rather than by the bytes of the struct.
void PrintTo(const ExcludesRow& row, std::ostream* out) {
    *out << row.name;
}

class ExclusionsExcludes : public ::testing::TestWithParam<ExcludesRow> {};

// Entries are added in row order and add's result is not checked here. The second check differs
// from the first only on rows marked by_a_folder_above: "app" leaves /src/app/main.c in for
// excludes() but out for excludes_with_parents(), through the folder "app" above the file.
TEST_P(ExclusionsExcludes, ByPathOrName) {
    Exclusions exclusions;
    for (const auto& entry : GetParam().entries) exclusions.add(entry);
    EXPECT_EQ(exclusions.excludes(GetParam().path), GetParam().excluded);
    EXPECT_EQ(exclusions.excludes_with_parents(GetParam().path), GetParam().excluded || GetParam().by_a_folder_above);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExclusionsExcludes, ::testing::ValuesIn(kExcludesRows), test_support::RowName());

// "./cache/" is resolved against the working folder when it is added. So the absolute path under
// dir still matches after the working folder is restored, and "cache/x" asked while still inside
// dir matches too.
TEST(Exclusions, RelativePathsAreTakenFromTheCurrentFolder) {
    TempDir dir;
    ::mkdir(dir.file("cache").c_str(), 0755);
    // getcwd returns null if the path needs more than these 4096 bytes, which the ASSERT stops on.
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    Exclusions exclusions;
    EXPECT_TRUE(exclusions.add("./cache/"));
    // The answer is kept in a local so the working folder can be put back before any EXPECT can
    // fail.
    const bool relative = exclusions.excludes("cache/x");
    ASSERT_EQ(::chdir(before), 0);
    EXPECT_TRUE(relative);
    EXPECT_TRUE(exclusions.excludes(dir.file("cache/x")));
    EXPECT_FALSE(exclusions.excludes(dir.file("other/x")));
}

// An entry naming a symlink covers paths spelt through the link and also paths under its target.
TEST(Exclusions, AFolderExcludedThroughALinkIsExcludedUnderItsRealName) {
    TempDir dir;
    ::mkdir(dir.file("real").c_str(), 0755);
    ::symlink(dir.file("real").c_str(), dir.file("link").c_str());
    Exclusions exclusions;
    exclusions.add(dir.file("link"));
    EXPECT_TRUE(exclusions.excludes(dir.file("link/a")));
    EXPECT_TRUE(exclusions.excludes(dir.file("real/a")));
}

// CRLF and LF both end lines. Lines starting with "#", blank or whitespace-only lines, and
// relative paths are dropped, and surrounding spaces are trimmed ("  /data/vm  " gives
// "/data/vm"). A pattern such as "*.iso" is kept.
TEST(ExclusionList, ReadsEntriesAndSkipsCommentsBlanksAndRelativePaths) {
    TempDir dir;
    write_file(dir.file("exclude.lst"), "# big files\r\n*.iso\r\n\n  /data/vm  \nrelative/path\n\t\n/srv");
    EXPECT_EQ(scanning::read_exclusion_list(dir.file("exclude.lst")),
              (std::vector<std::string>{"*.iso", "/data/vm", "/srv"}));
    // A missing list file reads as an empty list, not as an error.
    EXPECT_TRUE(scanning::read_exclusion_list(dir.file("missing.lst")).empty());
    ::mkfifo(dir.file("fifo.lst").c_str(), 0644);  // would block a reader that opens it plainly
    EXPECT_THROW(scanning::read_exclusion_list(dir.file("fifo.lst")), std::runtime_error);
}

// Each entry is written as one LF-ended line. Any entry holding LF, CR or NUL makes the whole call
// throw, and the file keeps its earlier bytes even though the valid "/new" comes first.
TEST(ExclusionList, WritesWholeOrNotAtAll) {
    TempDir dir;
    const std::string list = dir.file("exclude.lst");
    scanning::write_exclusion_list(list, {"/data/vm", "*.iso"});
    EXPECT_EQ(read_file(list), "/data/vm\n*.iso\n");
    EXPECT_EQ(scanning::read_exclusion_list(list), (std::vector<std::string>{"/data/vm", "*.iso"}));
    // The length 6 keeps the NUL inside the string; built from the bare literal, it would stop at
    // "x".
    for (const std::string& bad : {std::string("/a\n/b"), std::string("/a\r"), std::string("x\0/etc", 6)}) {
        EXPECT_THROW(scanning::write_exclusion_list(list, {"/new", bad}), std::runtime_error);
        EXPECT_EQ(read_file(list), "/data/vm\n*.iso\n");
    }
    // A parent folder that does not exist is an error; the writer does not create it.
    EXPECT_THROW(scanning::write_exclusion_list(dir.file("missing/exclude.lst"), {"/x"}), std::runtime_error);
}

// root/ a.exe keep/ b.exe skip/ c.exe  big.iso
class ExcludingSearch : public ::testing::Test {
protected:
    // Builds the tree in the comment above. Each reported path is appended to found_ in visit
    // order, and the root is set once, so each test only chooses the excluded callback.
    void SetUp() override {
        for (const char* folder : {"root", "root/keep", "root/skip"}) ::mkdir(dir_.file(folder).c_str(), 0755);
        for (const char* file : {"root/a.exe", "root/keep/b.exe", "root/skip/c.exe", "root/big.iso"})
            write_file(dir_.file(file), "x");
        search_.set_on_find_file([this](const std::string& path) { found_.push_back(path); });
        search_.set_root(dir_.file("root"));
    }

    TempDir dir_;
    scanning::FileSearch search_;
    std::vector<std::string> found_;
};

// The excluded callback is asked about a folder before it is opened and about a file before it is
// reported. So root/skip is never opened and big.iso never appears. Setting it to nullptr clears
// the filter, and all four files come back.
TEST_F(ExcludingSearch, AnExcludedFolderIsNeverOpenedAndAnExcludedNameNeverReported) {
    Exclusions exclusions;
    exclusions.add(dir_.file("root/skip"));
    exclusions.add("*.iso");
    search_.set_excluded([&](const std::string& path) { return exclusions.excludes(path); });
    test_support::OpenWatch skipped(dir_.file("root/skip"));
    ASSERT_TRUE(search_.search());
    EXPECT_EQ(found_, (std::vector<std::string>{dir_.file("root/a.exe"), dir_.file("root/keep/b.exe")}));
    EXPECT_FALSE(skipped.touched());

    found_.clear();
    search_.set_excluded(nullptr);
    ASSERT_TRUE(search_.search());
    EXPECT_EQ(found_.size(), 4u);
    EXPECT_TRUE(skipped.touched());  // the watch does see a walk through the folder
}

// "root/" with its trailing slash still matches the root itself. The walk stops before opening it,
// yet search() still returns true.
TEST_F(ExcludingSearch, AnExcludedRootWalksNothing) {
    Exclusions exclusions;
    exclusions.add(dir_.file("root/"));
    search_.set_excluded([&](const std::string& path) { return exclusions.excludes(path); });
    test_support::OpenWatch root(dir_.file("root"));
    ASSERT_TRUE(search_.search());
    EXPECT_TRUE(found_.empty());
    EXPECT_FALSE(root.touched());
}

}  // namespace
