// The quarantine index shared by the library and the windowed program: line rules, appends,
// removals and rewrites, and appends racing rewrites from other processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "companions/quarantine/index/quarantine_index.h"
#include "test_support/test_support.h"

namespace {

using quarantine::QuarantineIndex;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using Lines = std::vector<std::string>;

struct SplitRow {
    const char* name;
    std::string text;
    Lines lines;
};
void PrintTo(const SplitRow& row, std::ostream* out) {
    *out << row.name;
}

// The read rule: a line ends at CR, LF or CR LF; every line counts, an empty one too; a final
// line break starts no further line.
const SplitRow kSplitRows[] = {
    {"empty_text_no_line", "", {}},
    {"one_line_without_break", "a", {"a"}},
    {"crlf_ends_line", "a\r\n", {"a"}},
    {"lf_ends_line", "a\n", {"a"}},
    {"cr_ends_line", "a\r", {"a"}},
    {"one_empty_line", "\r\n", {""}},
    {"two_empty_lines", "\r\n\r\n", {"", ""}},
    {"cr_cr_is_two_breaks", "a\r\rb", {"a", "", "b"}},
    {"lf_cr_is_two_breaks", "a\n\rb", {"a", "", "b"}},
    {"crlf_then_lf", "a\r\n\nb", {"a", "", "b"}},
    {"mixed_ends_last_unterminated", "/x/a\n/y/b\r/z/c\r\nlast", {"/x/a", "/y/b", "/z/c", "last"}},
    {"bytes_kept_as_they_are", "/t\xE9st/\xFF \t x\r\n", {"/t\xE9st/\xFF \t x"}},
};

class SplitLines : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SplitLines, FollowsTheLineRule) {
    EXPECT_EQ(quarantine::split_index_lines(GetParam().text), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Index, SplitLines, ::testing::ValuesIn(kSplitRows), test_support::RowName());

// A line without a slash is its own file name; a line ending in a slash, and the empty line, give
// "".
TEST(EntryFileName, IsTheTextAfterTheLastSlash) {
    const std::pair<std::string, std::string> rows[] = {
        {"/home/u/Docs/x/report.exe", "report.exe"}, {"report.exe", "report.exe"}, {"/x/", ""}, {"", ""}, {"/", ""}};
    for (const auto& [line, name] : rows) EXPECT_EQ(quarantine::entry_file_name(line), name) << line;
}

class IndexFile : public ::testing::Test {
protected:
    std::string index_path() const { return dir_.file(quarantine::kIndexName); }
    void seed(std::string_view text) const { write_file(index_path(), text); }
    std::string bytes() const { return read_file(index_path()); }

    // Declared before index_, which is built from its path; members are initialized in declaration
    // order.
    TempDir dir_;
    QuarantineIndex index_{dir_.path()};
};

// The first append creates the file. An empty line is kept, written as a bare CR LF and read back
// as "".
TEST_F(IndexFile, AppendCreatesTheIndexAndEndsEveryLineWithCrLf) {
    index_.append_line("/home/u/a.exe");
    index_.append_line("");
    index_.append_line("/home/u/b c.exe");
    EXPECT_EQ(bytes(), "/home/u/a.exe\r\n\r\n/home/u/b c.exe\r\n");
    EXPECT_EQ(index_.read_lines(), (Lines{"/home/u/a.exe", "", "/home/u/b c.exe"}));
}

// The LF already in the file stays as it is; only the missing break after "/b" is added, as CR LF,
// before the new line.
TEST_F(IndexFile, AppendAfterAnUnterminatedLastLineStartsANewLine) {
    seed("/a\n/b");  // written by hand, or cut by a crash
    index_.append_line("/c");
    EXPECT_EQ(index_.read_lines(), (Lines{"/a", "/b", "/c"}));
    EXPECT_EQ(bytes(), "/a\n/b\r\n/c\r\n");
}

// A line holding CR or LF would read back as two lines (the first value would add "/etc/passwd" as
// a line of its own), so the append throws and the bytes stay "/a\r\n".
TEST_F(IndexFile, LineBreakInsideALineIsRefusedAndNothingWritten) {
    seed("/a\r\n");
    for (const char* line : {"/x\n/etc/passwd", "/x\r", "\n"}) {
        EXPECT_THROW(index_.append_line(line), std::invalid_argument) << line;
        EXPECT_EQ(bytes(), "/a\r\n");
    }
}

// read_lines throws ENOENT with the index path in its text, and remove_line by position throws on
// a missing index as well.
TEST_F(IndexFile, MissingIndexReadsAsAnErrorNamingTheFile) {
    try {
        index_.read_lines();
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find(index_path()), std::string::npos) << error.what();
    }
    EXPECT_THROW(index_.remove_line(std::size_t{0}), std::system_error);
}

// A removal rewrites the whole file with CR LF ends, whatever ends it had; removing the last line
// leaves an empty file rather than no file.
TEST_F(IndexFile, RemovingTheSecondOfThreeKeepsFirstAndThirdInOrder) {
    seed("/one\n/two\r/three");
    EXPECT_TRUE(index_.remove_line(std::size_t{1}));
    EXPECT_EQ(bytes(), "/one\r\n/three\r\n");
    EXPECT_TRUE(index_.remove_line(std::string_view("/three")));
    EXPECT_EQ(bytes(), "/one\r\n");
    EXPECT_TRUE(index_.remove_line(std::size_t{0}));
    EXPECT_EQ(bytes(), "");  // the last entry gone: zero bytes, an empty quarantine
}

TEST_F(IndexFile, RemovingByTextTakesTheFirstEqualLine) {
    seed("/a/x\r\n/b/x\r\n/a/x\r\n");
    EXPECT_TRUE(index_.remove_line(std::string_view("/a/x")));
    EXPECT_EQ(bytes(), "/b/x\r\n/a/x\r\n");
}

// remove_line takes a lock and a zero-based count among lines equal to the text. In the seed, /a/x
// stands at positions 0, 2 and 3; occurrence 1 removes position 2 and occurrence 2 removes
// position 3, giving the same bytes, while occurrence 3 has no line and answers false.
TEST_F(IndexFile, RemovingTheNthEqualLineKeepsTheOthersInOrder) {
    const struct {
        std::size_t occurrence;
        bool removed;
        const char* after;
    } rows[] = {{0, true, "/b/x\r\n/a/x\r\n/a/x\r\n"},
                {1, true, "/a/x\r\n/b/x\r\n/a/x\r\n"},
                {2, true, "/a/x\r\n/b/x\r\n/a/x\r\n"},
                {3, false, "/a/x\r\n/b/x\r\n/a/x\r\n/a/x\r\n"}};
    for (const auto& row : rows) {
        seed("/a/x\r\n/b/x\r\n/a/x\r\n/a/x\r\n");
        EXPECT_EQ(index_.remove_line(index_.lock(), "/a/x", row.occurrence), row.removed) << row.occurrence;
        EXPECT_EQ(bytes(), row.after) << row.occurrence;
    }
}

// Nothing matches, so nothing is written; the LF ends kept as they were show that no rewrite took
// place. "/a\n" holds a break and can never equal a line.
TEST_F(IndexFile, NothingToRemoveLeavesTheFileByteForByte) {
    seed("/a\n/b\n");  // LF ends: a rewrite would show as CR LF
    EXPECT_FALSE(index_.remove_line(std::size_t{2}));
    EXPECT_FALSE(index_.remove_line(std::string_view("/c")));
    EXPECT_FALSE(index_.remove_line(std::string_view("/a\n")));
    EXPECT_EQ(bytes(), "/a\n/b\n");
}

// A leftover rewrite file must neither stop the removal nor remain after it, and the rewritten
// index keeps its 0640 mode.
TEST_F(IndexFile, RewriteKeepsTheModeAndLeavesNoTemporaryFile) {
    seed("/a\r\n/b\r\n");
    ::chmod(index_path().c_str(), 0640);
    write_file(dir_.file(quarantine::kRewriteName), "stale, left by a crash");
    ASSERT_TRUE(index_.remove_line(std::size_t{0}));
    struct stat st {};
    ASSERT_EQ(::stat(index_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(::access(dir_.file(quarantine::kRewriteName).c_str(), F_OK), -1);
    EXPECT_EQ(bytes(), "/b\r\n");
}

// The scope releases the first lock before the second one is taken below. A mark whose created
// flag is set makes undo_append delete the index again.
TEST_F(IndexFile, UndoAppendPutsTheIndexBack) {
    {
        const auto lock = index_.lock();
        const auto mark = index_.append_line(lock, "/first");
        EXPECT_TRUE(mark.created);
        index_.undo_append(lock, mark);
    }
    EXPECT_EQ(::access(index_path().c_str(), F_OK), -1) << "an index the append created goes again";

    // The undo brings back the exact bytes, including the unterminated "/b" that the append had to
    // end with a break.
    seed("/a\r\n/b");
    const auto lock = index_.lock();
    const auto mark = index_.append_line(lock, "/c");
    EXPECT_FALSE(mark.created);
    index_.undo_append(lock, mark);
    EXPECT_EQ(bytes(), "/a\r\n/b");
}

// With a symlink where the index should be, both append and read throw, and the file it points to
// keeps its bytes.
TEST_F(IndexFile, AFolderOrSymlinkInPlaceOfTheIndexIsNotUsed) {
    const TempDir elsewhere;
    write_file(elsewhere.file("target"), "keep\r\n");
    ASSERT_EQ(::symlink(elsewhere.file("target").c_str(), index_path().c_str()), 0);
    EXPECT_THROW(index_.append_line("/x"), std::system_error);
    EXPECT_THROW(index_.read_lines(), std::system_error);
    EXPECT_EQ(read_file(elsewhere.file("target")), "keep\r\n");
}

// Four processes append 200 lines each while a fifth rewrites the index 200 times (removing one
// seeded line each time). A rewrite that did not re-read the index under the lock, or an append
// outside the lock, would lose appended lines or bring back removed ones.
TEST_F(IndexFile, AppendsFromSeveralProcessesSurviveConcurrentRewrites) {
    constexpr int kChildren = 4, kLinesEach = 200, kSeeds = 200;
    Lines seeds;
    for (int i = 0; i < kSeeds; ++i) seeds.push_back("/seed/" + std::to_string(i));
    // The 200 seed lines to be removed, joined into index text.
    seed(quarantine::join_index_lines(seeds));

    std::vector<pid_t> children;
    // Forks a child that runs body and exits with its result, or 1 on an exception. _exit skips
    // the atexit handlers and static destructors the child shares with the parent process. Each
    // child works on its own forked copy of index_.
    const auto spawn = [&](auto body) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int code = 1;
            try {
                code = body();
            } catch (...) {}
            ::_exit(code);
        }
        children.push_back(pid);
    };
    for (int c = 0; c < kChildren; ++c)
        spawn([&, c] {
            for (int i = 0; i < kLinesEach; ++i)
                index_.append_line("/child" + std::to_string(c) + "/file" + std::to_string(i));
            return 0;
        });
    spawn([&] {
        // Middle-out order, so removals hit lines on both sides of the growing tail.
        for (int k = 0; k < kSeeds; ++k) {
            // k = 0, 1, 2, 3 gives 100, 99, 101, 98, and so on, ending at 199 and then 0.
            const int i = (k % 2 == 0) ? kSeeds / 2 + k / 2 : kSeeds / 2 - 1 - k / 2;
            // A seed that cannot be found was already lost by some other rewrite; exit code 3
            // reports it.
            if (!index_.remove_line(std::string_view(seeds[static_cast<std::size_t>(i)]))) return 3;
        }
        return 0;
    });
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << " status " << status;
    }

    const Lines lines = index_.read_lines();
    // Exactly 800 lines: every seed removed and every appended line kept.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kChildren * kLinesEach));
    std::map<std::string, int> count;
    for (const auto& line : lines) ++count[line];
    // Within each child's lines the numbers must run 0, 1, 2 … 199 in order, since each child
    // appends in sequence.
    for (int c = 0; c < kChildren; ++c) {
        int previous = -1;
        for (const auto& line : lines) {
            const std::string prefix = "/child" + std::to_string(c) + "/file";
            if (line.rfind(prefix, 0) != 0) continue;
            const int number = std::stoi(line.substr(prefix.size()));
            EXPECT_EQ(number, previous + 1) << "lines of child " << c << " out of order or missing";
            previous = number;
        }
        EXPECT_EQ(previous, kLinesEach - 1);
    }
    // No line may appear twice, and no removed seed may come back.
    for (const auto& [line, n] : count) EXPECT_EQ(n, 1) << line << " appears " << n << " times";
    for (const auto& s : seeds) EXPECT_EQ(count.count(s), 0u) << s << " came back";
}

}  // namespace
