// libquarantine.so through its exports, as the windowed program calls it: round trips,
// refusals, restores and the result buffer, each in a fresh application folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "companions/quarantine/tests/quarantine_fixture.h"
#include "test_support/exported_names.h"

namespace {

using namespace quarantine_test;
using namespace std::string_literals;

TEST(QuarantineExports, ExactlyTheTwoFunctions) {
    EXPECT_EQ(test_support::exported_names(QUARANTINE_LIBRARY),
              (std::set<std::string>{"move_to_quarantine", "restore_from_quarantine"}));
}

struct ModeRow {
    const char* name;
    mode_t mode;
};
void PrintTo(const ModeRow& row, std::ostream* out) {
    *out << row.name;
}
const ModeRow kModeRows[] = {
    {"executable_0755", 0755}, {"plain_0644", 0644},   {"private_0600", 0600},         {"group_exec_0710", 0710},
    {"setuid_04755", 04755},   {"nothing_0000", 0000}, {"everyone_writes_0666", 0666},
};

class QuarantineRoundTrip : public QuarantineAbi, public ::testing::WithParamInterface<ModeRow> {};

// The content of a file whose mode may deny its owner reading (root reads it anyway).
std::string content_of(const std::string& path) {
    const mode_t mode = mode_of(path);
    ::chmod(path.c_str(), mode | 0400);
    std::string content = read_file(path);
    ::chmod(path.c_str(), mode);
    return content;
}

TEST_P(QuarantineRoundTrip, ContentAndModeComeBack) {
    const mode_t mode = GetParam().mode;
    const std::string content = "MZ harmless stand-in\r\n\0 with a NUL byte"s;
    const auto path = make_file(files_ + "/report.exe", content, mode);

    EXPECT_EQ(move(path), copy_of("report.exe"));
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(mode_of(copy_of("report.exe")), 0600u)
        << "execute and set-id bits go in quarantine, and nobody but its owner may read or write it";
    EXPECT_EQ(owner_of(copy_of("report.exe")), ::geteuid()) << "the copy is its quarantiner's";
    EXPECT_EQ(content_of(copy_of("report.exe")), content);
    EXPECT_EQ(index_bytes(), path + "\r\n");
    EXPECT_EQ(mode_of(quarantine_) & 0007, 0u) << "the quarantine folder is closed to others";

    EXPECT_EQ(restore(copy_of("report.exe"), path), "restored");
    EXPECT_EQ(mode_of(path), mode);
    EXPECT_EQ(content_of(path), content);
    EXPECT_FALSE(exists(copy_of("report.exe")));
    EXPECT_FALSE(mode_record_of("report.exe"));
    EXPECT_EQ(index_bytes(), path + "\r\n") << "the index line is the caller's to remove";
}

INSTANTIATE_TEST_SUITE_P(Modes, QuarantineRoundTrip, ::testing::ValuesIn(kModeRows), test_support::RowName());

// Two files of one name, as every second "setup.exe" is: each gets its own copy, and each copy
// goes back only to its own former path.
TEST_F(QuarantineAbi, FilesOfTheSameNameGetCopiesOfTheirOwn) {
    for (const char* folder : {"/a", "/b", "/c"}) ASSERT_EQ(::mkdir((files_ + folder).c_str(), 0755), 0);
    const auto first = make_file(files_ + "/a/setup.exe", "first", 0755);
    const auto second = make_file(files_ + "/b/setup.exe", "second", 0700);
    ASSERT_EQ(move(first), copy_of("setup.exe"));
    EXPECT_EQ(move(second), copy_of("setup.exe.1"));
    EXPECT_EQ(index_bytes(), first + "\r\n" + second + "\r\n");
    EXPECT_EQ(read_file(copy_of("setup.exe")), "first");
    EXPECT_EQ(read_file(copy_of("setup.exe.1")), "second");

    EXPECT_EQ(restore(copy_of("setup.exe.1"), first).rfind("not restored: ", 0), 0u) << "another file's copy";
    EXPECT_EQ(restore(copy_of("setup.exe"), second).rfind("not restored: ", 0), 0u) << "another file's copy";
    EXPECT_EQ(restore(copy_of("setup.exe.1"), second), "restored");
    EXPECT_EQ(read_file(second), "second");
    EXPECT_EQ(mode_of(second), 0700u);
    EXPECT_EQ(read_file(copy_of("setup.exe")), "first");

    // An index line still names "setup.exe" although its copy went missing: a new file must not
    // take that name, or restoring the old line would bring back the new file.
    ASSERT_EQ(::unlink(copy_of("setup.exe").c_str()), 0);
    const auto third = make_file(files_ + "/c/setup.exe", "third", 0755);
    const auto copy = move(third);
    EXPECT_NE(copy, copy_of("setup.exe"));
    EXPECT_EQ(read_file(copy), "third");
    EXPECT_FALSE(exists(copy_of("setup.exe")));
    EXPECT_EQ(restore(copy_of("setup.exe"), first).rfind("not restored: ", 0), 0u);
}

// Each row sets up one path that must not be quarantined; the original (when there is one), the
// index and the quarantine folder stay as they were.
struct RefusalRow {
    const char* name;
    std::string (*setup)(const std::string& files);  // returns the path to quarantine
};
void PrintTo(const RefusalRow& row, std::ostream* out) {
    *out << row.name;
}
const RefusalRow kRefusalRows[] = {
    {"missing_file", [](const std::string& f) { return f + "/gone.exe"; }},
    {"symbolic_link",
     [](const std::string& f) {
         write_file(f + "/target.exe", "target");
         ::symlink((f + "/target.exe").c_str(), (f + "/link.exe").c_str());
         return f + "/link.exe";
     }},
    {"folder",
     [](const std::string& f) {
         ::mkdir((f + "/dir.exe").c_str(), 0755);
         return f + "/dir.exe";
     }},
    {"fifo",
     [](const std::string& f) {
         ::mkfifo((f + "/pipe.exe").c_str(), 0644);
         return f + "/pipe.exe";
     }},
    {"relative_path", [](const std::string&) { return std::string("files/a.exe"); }},
    {"empty_path", [](const std::string&) { return std::string(); }},
    {"trailing_slash", [](const std::string& f) { return f + "/"; }},
    {"line_break_in_name",
     [](const std::string& f) {
         write_file(f + "/evil\r\nsecond line.exe", "x");
         return f + "/evil\r\nsecond line.exe";
     }},
    {"name_of_the_index",
     [](const std::string& f) {
         write_file(f + "/check_in.txt", "x");
         return f + "/check_in.txt";
     }},
    {"name_of_the_mode_records",
     [](const std::string& f) {
         write_file(f + "/.varnolex-modes", "x");
         return f + "/.varnolex-modes";
     }},
};

class QuarantineRefusal : public QuarantineAbi, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(QuarantineRefusal, AnswersMinusOneAndChangesNothing) {
    const auto held = make_file(files_ + "/held.exe", "held");
    ASSERT_EQ(move(held), copy_of("held.exe"));
    const std::string index_before = index_bytes();
    std::set<std::string> before;
    for (const auto& entry : fs::directory_iterator(quarantine_)) before.insert(entry.path().filename());

    const std::string path = GetParam().setup(files_);
    struct stat original {};
    const bool had_original = ::lstat(path.c_str(), &original) == 0;
    const auto r = drive({"move", path});
    EXPECT_EQ(r.out, "-1");
    EXPECT_NE(r.err.find("not quarantined"), std::string::npos) << "the refusal is logged: " << r.err;

    EXPECT_EQ(index_bytes(), index_before);
    std::set<std::string> after;
    for (const auto& entry : fs::directory_iterator(quarantine_)) after.insert(entry.path().filename());
    EXPECT_EQ(after, before);
    if (had_original) {
        struct stat now {};
        ASSERT_EQ(::lstat(path.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, original.st_ino);
    }
    if (exists(files_ + "/target.exe")) {
        EXPECT_EQ(read_file(files_ + "/target.exe"), "target");
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, QuarantineRefusal, ::testing::ValuesIn(kRefusalRows), test_support::RowName());

TEST_F(QuarantineAbi, RestoreNeverReplacesAFileThatNowStandsThere) {
    const auto path = make_file(files_ + "/tool.sh", "old", 0750);
    ASSERT_EQ(move(path), copy_of("tool.sh"));
    make_file(path, "new since", 0600);

    const auto answer = restore(copy_of("tool.sh"), path);
    EXPECT_EQ(answer.rfind("not restored: ", 0), 0u) << answer;
    EXPECT_EQ(read_file(path), "new since");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(read_file(copy_of("tool.sh")), "old");

    // Once the path is free again the copy comes back whole, mode included.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(restore(copy_of("tool.sh"), path), "restored");
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(mode_of(path), 0750u);
}

TEST_F(QuarantineAbi, RestoreRefusesWhatIsNotAQuarantinedCopyOfThatPath) {
    const auto path = make_file(files_ + "/a.exe", "a", 0755);
    ASSERT_EQ(move(path), copy_of("a.exe"));
    const auto outside = make_file(files_ + "/outside.txt", "mine");
    const struct {
        std::string copy, former;
    } rows[] = {
        {outside, files_ + "/moved.txt"},             // not in the quarantine folder
        {copy_of("a.exe"), files_ + "/renamed.exe"},  // the copy of another name
        {copy_of("../a.exe"), files_ + "/../a.exe"},  // a path out of the folder
        {copy_of("b.exe"), files_ + "/b.exe"},        // no such copy
        {copy_of("a.exe"), files_ + "/gone/a.exe"},   // the former folder went
        {copy_of("a.exe"), "a.exe"},                  // not a full path
        {copy_of("check_in.txt"), files_ + "/check_in.txt"},
    };
    for (const auto& row : rows) {
        const auto answer = restore(row.copy, row.former);
        EXPECT_EQ(answer.rfind("not restored: ", 0), 0u) << row.copy << " -> " << row.former << ": " << answer;
    }
    EXPECT_EQ(read_file(outside), "mine");
    EXPECT_FALSE(exists(files_ + "/moved.txt"));
    EXPECT_EQ(read_file(copy_of("a.exe")), "a");
    EXPECT_NE(index_bytes().find("/a.exe"), std::string::npos);
}

TEST_F(QuarantineAbi, PathThroughASymlinkedFolderIsRecordedWithoutTheLink) {
    ASSERT_EQ(::mkdir((files_ + "/real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real", (files_ + "/link").c_str()), 0);
    make_file(files_ + "/real/x.exe", "x", 0700);
    EXPECT_EQ(move(files_ + "/link/x.exe"), copy_of("x.exe"));
    EXPECT_EQ(index_bytes(), files_ + "/real/x.exe\r\n");
    EXPECT_EQ(restore(copy_of("x.exe"), files_ + "/real/x.exe"), "restored");
    EXPECT_EQ(mode_of(files_ + "/real/x.exe"), 0700u);
}

// A folder on the way back swapped for a link (someone else's doing) must not send the file
// elsewhere, for instance into a folder of root's when root restores.
TEST_F(QuarantineAbi, RestoreNeverPassesASymbolicLink) {
    const std::string folder = files_ + "/downloads";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const auto path = make_file(folder + "/ld.so.preload", "payload");
    ASSERT_EQ(move(path), copy_of("ld.so.preload"));
    const std::string elsewhere = real_root_ + "/etc";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);

    EXPECT_EQ(restore(copy_of("ld.so.preload"), path), "not restored: a symbolic link stands on the way to " + path);
    EXPECT_FALSE(exists(elsewhere + "/ld.so.preload"));
    EXPECT_EQ(read_file(copy_of("ld.so.preload")), "payload");
}

TEST_F(QuarantineAbi, QuarantinedCopyReplacedByASymlinkIsNotRestored) {
    const auto path = make_file(files_ + "/a.exe", "a", 0755);
    ASSERT_EQ(move(path), copy_of("a.exe"));
    const auto secret = make_file(files_ + "/secret", "secret", 0600);
    ASSERT_EQ(::unlink(copy_of("a.exe").c_str()), 0);
    ASSERT_EQ(::symlink(secret.c_str(), copy_of("a.exe").c_str()), 0);
    const auto answer = restore(copy_of("a.exe"), path);
    EXPECT_EQ(answer.rfind("not restored: ", 0), 0u) << answer;
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(read_file(secret), "secret");
}

// The result buffer: always terminated, cut to size - 1, untouched when null or empty. The
// driver fills it with "#" and exits 3 if anything beyond it changed.
TEST_F(QuarantineAbi, ResultIsCutToTheCallersBuffer) {
    const std::string missing = files_ + "/missing";
    const struct {
        const char* size;
        const char* expected;
    } rows[] = {{"null", "#######"}, {"0", "#######"}, {"1", ""}, {"2", "-"}, {"3", "-1"}, {"4096", "-1"}};
    for (const auto& row : rows) {
        const auto r = drive({"move", missing, row.size});
        EXPECT_EQ(r.exit_code, 0) << "size " << row.size;
        EXPECT_EQ(r.out, row.expected) << "size " << row.size;
    }
    const auto r = drive({"restore", copy_of("x"), files_ + "/x", "5"});
    EXPECT_EQ(r.out, "not ");
    EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
