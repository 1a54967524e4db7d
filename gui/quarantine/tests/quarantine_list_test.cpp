// The quarantine page's list against real quarantine folders: files moved in by the real
// libquarantine.so (driven in a process of its own), indexes written by hand for the older and
// odd cases.
#include "gui/quarantine/quarantine_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "companions/quarantine/tests/quarantine_fixture.h"

namespace {

using quarantine_page::FileNameRule;
using quarantine_page::QuarantineList;
using quarantine_page::shown_file_name;
using quarantine_test::exists;
using quarantine_test::kNobody;
using quarantine_test::mode_of;
using test_support::read_file;
using test_support::write_file;

// One case of the name table: an index line, the separator rule to apply, and the file name
// expected.
struct NameCase {
    const char* line;
    FileNameRule rule;
    const char* shown;
};

TEST(ShownFileName, CutsAfterTheLastSeparatorOfItsRule) {
    // Posix cuts only after '/', so a backslash path stays whole. Windows cuts after '\' or ':'
    // but not after '/', so "D:/a/b.exe" gives "/a/b.exe". A line that ends in a separator gives
    // an empty name.
    const NameCase cases[] = {
        {"/home/ann/report.exe", FileNameRule::Posix, "report.exe"},
        {"report.exe", FileNameRule::Posix, "report.exe"},
        {"/home/ann/", FileNameRule::Posix, ""},
        {"", FileNameRule::Posix, ""},
        {"C:\\Docs\\x\\report.exe", FileNameRule::Posix, "C:\\Docs\\x\\report.exe"},
        {"C:\\Docs\\x\\report.exe", FileNameRule::Windows, "report.exe"},
        {"C:report.exe", FileNameRule::Windows, "report.exe"},
        {"D:/a/b.exe", FileNameRule::Windows, "/a/b.exe"},
    };
    // Each failure is tagged with its index line, so the failing case is named.
    for (const auto& c : cases) EXPECT_EQ(shown_file_name(c.line, c.rule), c.shown) << c.line;
}

class QuarantineListTest : public quarantine_test::QuarantineAbi {
protected:
    // The index is check_in.txt inside the quarantine folder.
    std::string index_path() const { return quarantine_ + "/check_in.txt"; }
    // A quarantine folder as an older library left it: index lines and bare copies.
    void write_older_folder(std::string_view index, std::initializer_list<const char*> copies) const {
        ::mkdir(quarantine_.c_str(), 0700);
        // The index bytes are written exactly as given; no line break is added.
        write_file(index_path(), index);
        // An empty lock file sits beside the index, as in the older folder layout.
        write_file(quarantine_ + "/check_in.lock", "");
        // Each copy holds its own name as content, so a later read shows which copy survived.
        for (const char* name : copies) write_file(copy_of(name), name);
    }
    std::string quarantined(const std::string& name, std::string_view content = "infected", mode_t mode = 0644) const {
        // The real library moves the file; the check requires that the returned location is inside
        // the quarantine folder (rfind at 0 is a prefix test). The function returns the original
        // path, not the copy's.
        const std::string path = make_file(files_ + "/" + name, content, mode);
        EXPECT_EQ(move(path).rfind(quarantine_ + "/", 0), 0u) << path;
        return path;
    }
    // Returned by value, so QuarantineList has to be copyable or movable.
    QuarantineList opened() const {
        QuarantineList list(app_);
        list.open();
        return list;
    }
};

TEST_F(QuarantineListTest, ReadsEveryLineOfTheIndexAsARow) {
    struct Case {
        const char* name;
        const char* index;
        std::vector<std::pair<std::string, std::string>> rows;  // file name, original path
    };
    // Zero bytes give no row. A lone "\r\n" gives one row with an empty name and path. LF, a lone
    // CR and an unterminated last line each end a row, so the third case has three rows.
    const Case cases[] = {
        {"zero bytes", "", {}},
        {"one empty line", "\r\n", {{"", ""}}},
        {"LF, CR and no last break",
         "/a/x.exe\n/b/y.com\r/c/z",
         {{"x.exe", "/a/x.exe"}, {"y.com", "/b/y.com"}, {"z", "/c/z"}}},
    };
    for (const auto& c : cases) {
        // Every case rewrites the same folder; mkdir is not checked, so the folder left by an
        // earlier case is reused.
        write_older_folder(c.index, {});
        const QuarantineList list = opened();
        std::vector<std::pair<std::string, std::string>> rows;
        for (std::size_t row = 0; row < list.size(); ++row)
            rows.emplace_back(list.file_name(row), list.original_path(row));
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST_F(QuarantineListTest, AMissingOrUnreadableIndexThrowsNamingItAndKeepsTheRows) {
    QuarantineList list(app_);
    try {
        // No quarantine folder exists yet, so the first open has to throw a system_error whose
        // text contains the index path.
        list.open();
        ADD_FAILURE() << "a missing index opened";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find(index_path()), std::string::npos) << error.what();
    }

    write_older_folder("/a/x.exe\r\n", {"x.exe"});
    // A readable one-line index gives the row that the later failing open must keep.
    list.open();
    ASSERT_EQ(list.size(), 1u);
    // The index becomes readable by its owner (root) only, while the folder can still be entered.
    if (!test_support::is_root()) GTEST_SKIP() << "reading as another user needs root";
    ::chmod(quarantine_.c_str(), 0755);
    ::chmod(index_path().c_str(), 0600);
    // The child's return code carries the result: 0 means it threw naming the index and kept its
    // row, 1 means the open succeeded, 2 means a wrong message or lost rows.
    const int outcome = test_support::run_as_unprivileged([&] {
        try {
            list.open();
            return 1;
        } catch (const std::system_error& error) {
            return std::string(error.what()).find(index_path()) != std::string::npos && list.size() == 1 ? 0 : 2;
        }
    });
    EXPECT_EQ(outcome, 0);
}

TEST_F(QuarantineListTest, DeletingTheSecondOfThreeKeepsTheFirstAndThirdLines) {
    write_older_folder("/a/one.exe\r\n/b/two.exe\r\n/c/three.exe\r\n", {"one.exe", "two.exe", "three.exe"});
    QuarantineList list = opened();
    // Removing row 1 takes the "/b/two.exe" line and its copy; the rows after it move up, so row 1
    // then names three.exe.
    list.remove(1);
    EXPECT_EQ(index_bytes(), "/a/one.exe\r\n/c/three.exe\r\n");
    EXPECT_FALSE(exists(copy_of("two.exe")));
    EXPECT_TRUE(exists(copy_of("one.exe")) && exists(copy_of("three.exe")));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.original_path(1), "/c/three.exe");
}

TEST_F(QuarantineListTest, DeletingTheLastRowLeavesAnEmptyIndex) {
    quarantined("only.exe");
    QuarantineList list = opened();
    list.remove(0);
    // The index is left as an empty file, not removed.
    EXPECT_EQ(index_bytes(), "");
    EXPECT_FALSE(exists(copy_of("only.exe")));
    EXPECT_TRUE(list.empty());
}

// Two lines of an older folder name one copy: deleting one leaves the other its copy.
TEST_F(QuarantineListTest, DeleteKeepsACopyThatAnotherLineStillNames) {
    // Both lines end in x.exe, so they name one and the same copy.
    write_older_folder("/a/x.exe\r\n/b/x.exe\r\n", {"x.exe"});
    QuarantineList list = opened();
    list.remove(0);
    EXPECT_EQ(index_bytes(), "/b/x.exe\r\n");
    // The surviving copy still holds the content write_older_folder gave it.
    EXPECT_EQ(read_file(copy_of("x.exe")), "x.exe");
}

TEST_F(QuarantineListTest, SameNamedFilesKeepCopiesOfTheirOwn) {
    ASSERT_EQ(::mkdir((files_ + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((files_ + "/b").c_str(), 0755), 0);
    // Two files with the same name, moved by the real library, which must give each its own copy.
    const std::string first = quarantined("a/setup.exe", "first");
    const std::string second = quarantined("b/setup.exe", "second");
    QuarantineList list = opened();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.file_name(0), "setup.exe");
    EXPECT_EQ(list.file_name(1), "setup.exe");
    // ASSERT stops the test if the restore is refused, since the remaining steps depend on row 0
    // then naming the first file.
    ASSERT_TRUE(list.restore(1).row_removed);
    EXPECT_EQ(read_file(second), "second");
    list.remove(0);
    // Deleting removes the copy without bringing back the first file at its original place.
    EXPECT_FALSE(exists(first));
    EXPECT_EQ(index_bytes(), "");
}

TEST_F(QuarantineListTest, RestoreBringsContentAndModeBack) {
    const std::string path = quarantined("tool.sh", "#!/bin/sh\n", 0751);
    // Confirms the move took the file away before the restore.
    ASSERT_FALSE(exists(path));
    QuarantineList list = opened();
    const auto outcome = list.restore(0);
    EXPECT_TRUE(outcome.row_removed) << outcome.refusal;
    EXPECT_EQ(read_file(path), "#!/bin/sh\n");
    // The mode comes back exactly, execute bits included.
    EXPECT_EQ(mode_of(path), 0751u);
    EXPECT_EQ(index_bytes(), "");
    EXPECT_TRUE(list.empty());
}

TEST_F(QuarantineListTest, ARefusedRestoreKeepsRowLineAndCopy) {
    const std::string path = quarantined("report.exe", "infected");
    // A new file at the original path stands in the restore's way.
    write_file(path, "a new file of the same name");
    QuarantineList list = opened();
    const std::string index_before = index_bytes();
    const auto outcome = list.restore(0);
    EXPECT_FALSE(outcome.row_removed);
    EXPECT_FALSE(outcome.refusal.empty());
    EXPECT_EQ(read_file(path), "a new file of the same name");
    // A refusal leaves the index byte for byte as it was.
    EXPECT_EQ(index_bytes(), index_before);
    EXPECT_EQ(read_file(copy_of("report.exe")), "infected");
    EXPECT_EQ(list.size(), 1u);
}

// A scan in another process quarantines a file while the page is open.
TEST_F(QuarantineListTest, ALineAppendedWhileOpenSurvivesADelete) {
    quarantined("first.exe");
    QuarantineList list = opened();
    // Moved in after the list was opened, so the list has no row for it.
    const std::string late = quarantined("late.exe");
    list.remove(0);
    // The late line survives, so the delete has to act on the index as it is on disk, not on the
    // rows read at open.
    EXPECT_EQ(index_bytes(), late + "\r\n");
    EXPECT_TRUE(exists(copy_of("late.exe")));
}

// Another program deleted the first entry meanwhile: this list's delete of it must not take the
// next line in its place.
TEST_F(QuarantineListTest, ALineRemovedElsewhereIsNotRemovedTwice) {
    write_older_folder("/a/one.exe\r\n/b/two.exe\r\n/c/three.exe\r\n", {"one.exe", "two.exe", "three.exe"});
    QuarantineList mine = opened();
    QuarantineList other = opened();
    // The other list deletes one.exe first; row 0 of mine still names that line.
    other.remove(0);
    mine.remove(0);
    // Mine's delete of the vanished line leaves two.exe's line in place.
    EXPECT_EQ(index_bytes(), "/b/two.exe\r\n/c/three.exe\r\n");
    // Mine still drops its own row for it.
    EXPECT_EQ(mine.size(), 2u);
    mine.remove(0);
    // Row 0 of mine now names two.exe, and removing it leaves only three.exe.
    EXPECT_EQ(index_bytes(), "/c/three.exe\r\n");
}

TEST_F(QuarantineListTest, AnUnwritableIndexFolderChangesNothing) {
    if (!test_support::is_root()) GTEST_SKIP() << "acting as another user needs root";
    write_older_folder("/a/one.exe\r\n/b/two.exe\r\n", {"one.exe", "two.exe"});
    ::chmod(quarantine_.c_str(), 0755);
    // Index and copies are made readable by all, so the open as another user succeeds and only the
    // delete can fail.
    for (const char* name : {"check_in.txt", "one.exe", "two.exe"}) ::chmod(copy_of(name).c_str(), 0644);
    const int outcome = test_support::run_as_unprivileged([&] {
        QuarantineList list = opened();
        try {
            list.remove(1);
            return 1;
        } catch (const std::system_error&) {
            // A failed delete has to keep both rows.
            return list.size() == 2 ? 0 : 2;
        }
    });
    EXPECT_EQ(outcome, 0);
    // Checked back as root: index and copy are unchanged.
    EXPECT_EQ(index_bytes(), "/a/one.exe\r\n/b/two.exe\r\n");
    EXPECT_TRUE(exists(copy_of("two.exe")));
}

}  // namespace
