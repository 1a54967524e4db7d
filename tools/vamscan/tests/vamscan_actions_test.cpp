// vamscan's --remove, --quarantine and --move on real files, and what it says and returns when
// one of them cannot be carried out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/quarantine/quarantine_list.h"
#include "tools/vamscan/tests/vamscan_fixture.h"

namespace {

using test_support::read_file;
using test_support::write_file;
using vamscan_test::file_lines;
using vamscan_test::VamscanInApp;

// Uses lstat, so a link counts as existing even when its target is gone.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Keeps the permission and special bits only, and gives 0 for a missing path; the move test
// compares this with 0644 to check that the execute bits were dropped.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A scratch folder on a file system other than the test folder's (a tmpfs), so a move there
// cannot be a rename; empty path() when the machine has none.
class OtherFileSystemFolder {
public:
    // The folder is kept only when its st_dev differs from that of beside. Otherwise it is removed
    // again and path() stays empty, which makes the tests skip.
    explicit OtherFileSystemFolder(const std::string& beside) {
        std::string folder = "/dev/shm/vamscan-move-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) return;
        struct stat here {
        }, there{};
        if (::stat(beside.c_str(), &here) == 0 && ::stat(folder.c_str(), &there) == 0 && here.st_dev != there.st_dev)
            path_ = folder;
        else
            ::rmdir(folder.c_str());
    }
    // Removes the folder together with whatever a move left in it.
    ~OtherFileSystemFolder() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    OtherFileSystemFolder(const OtherFileSystemFolder&) = delete;
    OtherFileSystemFolder& operator=(const OtherFileSystemFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A content match ("abc") and a name match (evil.exe) are each followed by their "Removed" line.
// Exit 1 means found, with every action done.
TEST_F(VamscanInApp, RemoveDeletesTheFilesAThreatWasFoundInAndNothingElse) {
    ::mkdir(tree("sub").c_str(), 0755);
    write_file(tree("a.bin"), "abc");
    write_file(tree("clean.txt"), "x");
    write_file(tree("sub/evil.exe"), "x");
    const auto result = vamscan({"-r", "--remove", dir_.file("tree")});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(file_lines(result.out), tree("a.bin") + ": Content.Threat FOUND\n" + tree("a.bin") + ": Removed\n" +
                                          tree("clean.txt") + ": OK\n" + tree("sub/evil.exe") +
                                          ": Name.Threat FOUND\n" + tree("sub/evil.exe") + ": Removed\n\n");
    // The summary labels the handled count by the action, here "Removed".
    EXPECT_NE(result.out.find("Detections: 2\nRemoved: 2\nErrors: 0\n"), std::string::npos) << result.out;
    EXPECT_FALSE(exists(tree("a.bin")));
    EXPECT_FALSE(exists(tree("sub/evil.exe")));
    EXPECT_TRUE(exists(tree("clean.txt")));
}

// Two files of one name go into the quarantine in walk order. The list reports their originals
// under the canonical tree path, and restoring row 1 brings back the second file's content.
TEST_F(VamscanInApp, QuarantinedFilesAreTheOnesTheQuarantinePageLists) {
    for (const char* folder : {"one", "two"}) {
        ::mkdir(tree(folder).c_str(), 0755);
        write_file(tree(std::string(folder) + "/evil.exe"), folder);
    }
    const auto result = vamscan({"-r", "--quarantine", dir_.file("tree")});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    // The second file of the same name gets the next number rather than replacing the first.
    EXPECT_EQ(file_lines(result.out), tree("one/evil.exe") + ": Name.Threat FOUND\n" + tree("one/evil.exe") +
                                          ": Quarantined as " + app_ + "/Quarantine/evil.exe\n" + tree("two/evil.exe") +
                                          ": Name.Threat FOUND\n" + tree("two/evil.exe") + ": Quarantined as " + app_ +
                                          "/Quarantine/evil.exe.1\n\n");
    EXPECT_FALSE(exists(tree("one/evil.exe")));
    EXPECT_EQ(read_file(app_ + "/Quarantine/evil.exe.1"), "two");

    quarantine_page::QuarantineList list(app_);
    list.open();
    const std::string real_tree = std::filesystem::canonical(dir_.file("tree")).string();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.original_path(0), real_tree + "/one/evil.exe");
    EXPECT_EQ(list.original_path(1), real_tree + "/two/evil.exe");
    EXPECT_TRUE(list.restore(1).row_removed);
    EXPECT_EQ(read_file(tree("two/evil.exe")), "two");
}

// The file is found but cannot be quarantined, so it is counted as unhandled. That adds an error
// and makes the exit 2 rather than 1.
TEST_F(VamscanInApp, AQuarantineRefusalIsAnErrorAndLeavesTheFile) {
    write_file(tree("line\nbreak.bin"), "abc");  // the quarantine index cannot hold this path
    const auto result = vamscan({"--quarantine", tree("line\nbreak.bin")});
    EXPECT_EQ(result.exit_code, 2);
    // The path as printed, with the line break escaped.
    const std::string shown = tree("line\\x0Abreak.bin");
    EXPECT_EQ(file_lines(result.out), shown + ": Content.Threat FOUND\n" + shown +
                                          ": Can't quarantine: a path holding a line break cannot be recorded in "
                                          "the index ERROR\n\n");
    EXPECT_NE(result.out.find("Quarantined: 0\nErrors: 1\n"), std::string::npos) << result.out;
    EXPECT_EQ(read_file(tree("line\nbreak.bin")), "abc");
}

// An action in a folder its user may not change: the threat stays and the run exits 2.
struct LockedFolderRow {
    // Names the row in the test's output.
    const char* name;
    std::vector<std::string>
        action;           // "{moved}": a writable folder to move to; "{other_fs}": one on another file system
    std::string refusal;  // the action's line after the path; "{}" stands for the path
};

// Each row runs the same locked-folder scenario with one action and the refusal line it must
// print.
const LockedFolderRow kLockedFolderRows[] = {
    {"remove", {"--remove"}, "Can't remove: Permission denied ERROR"},
    {"move", {"--move", "{moved}"}, "Can't move: Permission denied ERROR"},
    // The copy is made, then taken back when the original cannot be removed.
    {"move_across_file_systems", {"--move", "{other_fs}"}, "Can't move: Permission denied ERROR"},
    {"quarantine", {"--quarantine"}, "Can't quarantine: cannot remove {}: Permission denied ERROR"},
};

// Makes gtest print a row by its name instead of its bytes.
void PrintTo(const LockedFolderRow& row, std::ostream* out) {
    *out << row.name;
}

class VamscanLockedFolder : public VamscanInApp, public ::testing::WithParamInterface<LockedFolderRow> {};

// The folder is made read-only after the threat is written, so every action fails to unlink it.
// The test checks exit 2, the refusal line, the file left intact and an empty move target.
TEST_P(VamscanLockedFolder, SaysWhyAndExitsTwo) {
    const OtherFileSystemFolder other(dir_.path());
    const std::string locked = tree("locked"), out = dir_.file("out");
    std::string moved = dir_.file("moved");
    ::mkdir(locked.c_str(), 0755);
    ::mkdir(moved.c_str(), 0755);
    ::mkdir(out.c_str(), 0755);
    write_file(locked + "/evil.exe", "x");
    // The placeholders are replaced in place. "{other_fs}" also redirects moved, so the emptiness
    // check at the end looks in the tmpfs folder.
    std::vector<std::string> args = GetParam().action;
    for (auto& arg : args) {
        if (arg == "{other_fs}") {
            if (other.path().empty()) GTEST_SKIP() << "no tmpfs at /dev/shm apart from the test folder";
            moved = other.path();
        }
        if (arg == "{moved}" || arg == "{other_fs}") arg = moved;
    }
    args.push_back(locked + "/evil.exe");
    ::chmod(locked.c_str(), 0555);

    int exit_code = -1;
    // The unprivileged run's output comes back through the file in out, and only its exit code is
    // returned.
    if (test_support::is_root()) {
        // Root may change any folder: the run drops to nobody, who owns what it may write.
        for (const auto& p : {dir_.path(), dir_.file("db"), dir_.file("tree")}) ::chmod(p.c_str(), 0755);
        for (const auto& p : {app_, moved, out}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        exit_code = test_support::run_as_unprivileged([&] {
            const auto result = vamscan(args);
            write_file(out + "/stdout", result.out);
            return result.exit_code;
        });
    } else {
        const auto result = vamscan(args);
        write_file(out + "/stdout", result.out);
        exit_code = result.exit_code;
    }
    EXPECT_EQ(exit_code, 2);
    const std::string printed = read_file(out + "/stdout");
    const std::string path = locked + "/evil.exe";
    std::string refusal = GetParam().refusal;
    // Only the first "{}" is replaced by the path.
    if (const auto at = refusal.find("{}"); at != std::string::npos) refusal.replace(at, 2, path);
    EXPECT_EQ(file_lines(printed), path + ": Name.Threat FOUND\n" + path + ": " + refusal + "\n\n");
    EXPECT_EQ(read_file(path), "x");
    // Holds even when a cross-file-system copy was made and then taken back.
    EXPECT_TRUE(std::filesystem::is_empty(moved));
}

INSTANTIATE_TEST_SUITE_P(Rows, VamscanLockedFolder, ::testing::ValuesIn(kLockedFolderRows), test_support::RowName());

// The target exists already, so the new file becomes evil.exe.1 and the old one is untouched. The
// trailing slash on the folder does not show in the printed path.
TEST_F(VamscanInApp, MoveNumbersInsteadOfReplacingAndDropsExecuteBits) {
    const std::string moved = dir_.file("moved");
    ::mkdir(moved.c_str(), 0755);
    write_file(moved + "/evil.exe", "already there");
    write_file(tree("evil.exe"), "new");
    ::chmod(tree("evil.exe").c_str(), 0755);
    const auto result = vamscan({"--move", moved + "/", tree("evil.exe")});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(file_lines(result.out), tree("evil.exe") + ": Name.Threat FOUND\n" + tree("evil.exe") + ": Moved to " +
                                          moved + "/evil.exe.1\n\n");
    EXPECT_EQ(read_file(moved + "/evil.exe"), "already there");
    EXPECT_EQ(read_file(moved + "/evil.exe.1"), "new");
    EXPECT_EQ(mode_of(moved + "/evil.exe.1"), 0644u);
    EXPECT_FALSE(exists(tree("evil.exe")));
}

// Skipped when there is no tmpfs apart from the test folder. Otherwise the file must arrive whole
// in the other folder and leave none behind.
TEST_F(VamscanInApp, MoveAcrossFileSystemsCopiesThenRemoves) {
    const OtherFileSystemFolder other(dir_.path());
    if (other.path().empty()) GTEST_SKIP() << "no tmpfs at /dev/shm apart from the test folder";
    write_file(tree("a.bin"), "abc");
    const auto result = vamscan({"--move", other.path(), tree("a.bin")});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(file_lines(result.out),
              tree("a.bin") + ": Content.Threat FOUND\n" + tree("a.bin") + ": Moved to " + other.path() + "/a.bin\n\n");
    EXPECT_EQ(read_file(other.path() + "/a.bin"), "abc");
    EXPECT_FALSE(exists(tree("a.bin")));
}

// No standard output at all means nothing was scanned; only the error on standard error is
// printed.
TEST_F(VamscanInApp, AFolderToMoveToThatCannotBeUsedStopsBeforeScanning) {
    write_file(tree("a.bin"), "abc");
    const auto result = vamscan({"--move", dir_.file("missing"), tree("a.bin")});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vamscan: cannot move files to " + dir_.file("missing") + ": No such file or directory\n");
    EXPECT_TRUE(exists(tree("a.bin")));
}

// Each pair must be refused with exit 2 and no standard output, and the file must stay.
TEST_F(VamscanInApp, ActionsExcludeEachOther) {
    write_file(tree("a.bin"), "abc");
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--remove", "--quarantine"}, {"--move", dir_.path(), "--remove"}}) {
        auto with_path = args;
        with_path.push_back(tree("a.bin"));
        const auto result = vamscan(with_path);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("cannot be combined"), std::string::npos) << result.err;
    }
    EXPECT_TRUE(exists(tree("a.bin")));
}

// Where a run puts threats is not scanned by it, even inside the tree it scans.
TEST_F(VamscanInApp, ARunLeavesTheQuarantineAndItsMoveFolderAlone) {
    // The second run walks the whole test folder, which includes the quarantine. Exit 0 and no
    // evil.exe.1 show that the quarantine was excluded.
    write_file(tree("evil.exe"), "x");
    const auto first = vamscan({"-r", "--quarantine", dir_.path()});
    EXPECT_EQ(first.exit_code, 1) << first.err;
    const auto again = vamscan({"-r", "--quarantine", dir_.path()});
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_EQ(read_file(app_ + "/Quarantine/evil.exe"), "x");
    EXPECT_FALSE(exists(app_ + "/Quarantine/evil.exe.1"));

    ::mkdir(tree("moved").c_str(), 0755);  // walked after the files beside it
    write_file(tree("a.bin"), "abc");
    // The move folder lies inside the scanned tree. The moved a.bin is not found again there, so
    // no a.bin.1 appears.
    const auto moved = vamscan({"-r", "--move", tree("moved"), dir_.file("tree")});
    EXPECT_EQ(moved.exit_code, 1) << moved.err;
    EXPECT_EQ(file_lines(moved.out), tree("a.bin") + ": Content.Threat FOUND\n" + tree("a.bin") + ": Moved to " +
                                         tree("moved") + "/a.bin\n\n");
    EXPECT_TRUE(exists(tree("moved/a.bin")));
    EXPECT_FALSE(exists(tree("moved/a.bin.1")));
}

}  // namespace
