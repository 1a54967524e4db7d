// "exten.vds": reading every line-end form, the failures and their texts, and whole-or-nothing
// writes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/scanning/extension_list.h"
#include "test_support/test_support.h"

namespace {

using namespace std::string_literals;
using Entries = std::vector<std::string>;

// Raw bytes of exten.vds and the entries load_extension_list must return for them.
struct LoadRow {
    const char* name;
    std::string content;
    Entries entries;
};
void PrintTo(const LoadRow& row, std::ostream* out) {
    *out << row.name;
}

// CRLF, LF and CR each end a line, and "\n\r" is two ends, so it yields an empty entry. An empty
// line is an entry and a last line without an end is kept, but the end after the last line adds
// nothing ("\r\n" alone gives one empty entry). Reading stops at the first NUL, and spaces are
// kept. The s suffix keeps the NUL inside the std::string.
const LoadRow kLoadRows[] = {
    {"crlf", ".exe\r\n.com\r\n", {".exe", ".com"}},
    {"lf_only", ".exe\n.com\n", {".exe", ".com"}},
    {"cr_only", ".exe\r.com\r", {".exe", ".com"}},
    {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
    {"last_line_without_end", ".exe\r\n.com", {".exe", ".com"}},
    {"empty_lines_are_entries", "\r\n.exe\r\n\r\n", {"", ".exe", ""}},
    {"lf_then_cr_are_two_ends", "a\n\rb", {"a", "", "b"}},
    {"empty_file", "", {}},
    {"one_line_end", "\r\n", {""}},
    {"stops_at_nul", "a\r\nb\0c\r\nd"s, {"a", "b"}},
    {"spaces_kept", " .exe \r\n", {" .exe "}},
};

class LoadExtensions : public ::testing::TestWithParam<LoadRow> {};

TEST_P(LoadExtensions, ReadsLinesAsEntries) {
    test_support::TempDir folder;
    test_support::write_file(folder.file("exten.vds"), GetParam().content);
    EXPECT_EQ(scanning::load_extension_list(folder.file("exten.vds")), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(Rows, LoadExtensions, ::testing::ValuesIn(kLoadRows), test_support::RowName());

// The text of the error `action` throws, or "no error".
std::string error_of(const std::function<void()>& action) {
    // Only runtime_error is turned into text; any other exception leaves the test.
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// The returned list is discarded; only the failure text is compared.
std::string load_error(const std::string& path) {
    return error_of([&] { scanning::load_extension_list(path); });
}

// Every failure reads "Cannot open file" plus the quoted path, then a reason: the errno text for a
// missing file, or "Not a regular file" for a directory or FIFO. Each object is removed before the
// next one is made at the same path.
TEST(LoadExtensionsFailure, MissingFolderFifoAndOversizeGiveTheFileOpenText) {
    test_support::TempDir folder;
    const std::string path = folder.file("exten.vds");
    EXPECT_EQ(load_error(path), "Cannot open file \"" + path + "\". No such file or directory");
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_EQ(load_error(path), "Cannot open file \"" + path + "\". Not a regular file");
    ::rmdir(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    EXPECT_EQ(load_error(path), "Cannot open file \"" + path + "\". Not a regular file");
    ::unlink(path.c_str());
    // (1 << 20) + 1 is 1048577 bytes, one more than 1 MiB, which must be refused as "File too
    // large".
    test_support::write_file(path, std::string((1 << 20) + 1, 'x'));
    EXPECT_EQ(load_error(path), "Cannot open file \"" + path + "\". File too large");
}

// Pins the built-in list: 62 entries from ".exe" to ".zip", with the wildcard entry ".ht?" at
// index 23.
TEST(DefaultExtensions, SixtyTwoInOrder) {
    const auto list = scanning::default_extension_list();
    ASSERT_EQ(list.size(), 62u);
    EXPECT_EQ(list.front(), ".exe");
    EXPECT_EQ(list[23], ".ht?");
    EXPECT_EQ(list.back(), ".zip");
}

// Every entry, the last one included, is followed by CRLF, so the file equals the concatenation
// built in expected, and loading it returns the same list.
TEST(SaveExtensions, EveryEntryEndsWithCrLf) {
    test_support::TempDir folder;
    const std::string path = folder.file("exten.vds");
    const auto defaults = scanning::default_extension_list();
    scanning::save_extension_list(path, defaults);
    std::string expected;
    for (const auto& entry : defaults) expected += entry + "\r\n";
    EXPECT_EQ(test_support::read_file(path), expected);
    EXPECT_EQ(scanning::load_extension_list(path), defaults);
}

// Saving an empty list truncates an existing file to zero bytes, which loads as no entries, as the
// empty_file row does.
TEST(SaveExtensions, AnEmptyListIsAnEmptyFileAndReadsBackEmpty) {
    test_support::TempDir folder;
    const std::string path = folder.file("exten.vds");
    test_support::write_file(path, ".exe\r\n");
    scanning::save_extension_list(path, {});
    EXPECT_EQ(test_support::read_file(path), "");
    EXPECT_TRUE(scanning::load_extension_list(path).empty());
}

// Empty and repeated entries survive a save and load unchanged; nothing is dropped or merged.
TEST(SaveExtensions, EmptyAndRepeatedEntriesComeBack) {
    test_support::TempDir folder;
    const std::string path = folder.file("exten.vds");
    const Entries entries{"", ".bmp", ".bmp", ""};
    scanning::save_extension_list(path, entries);
    EXPECT_EQ(scanning::load_extension_list(path), entries);
}

// Replacing an existing file keeps its 0640 bits. The listing skips names starting with '.', which
// covers "." and "..", and then must show exten.vds alone.
TEST(SaveExtensions, KeepsTheFilesModeAndLeavesNoTemporaryFile) {
    test_support::TempDir folder;
    const std::string path = folder.file("exten.vds");
    test_support::write_file(path, "old\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    scanning::save_extension_list(path, {".exe"});
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.path().c_str());
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(dir);
    EXPECT_EQ(names, (std::vector<std::string>{"exten.vds"}));
}

// The umask is put back at once so later tests create files normally. With 027 the group write bit
// and every other-user bit are cleared, giving the expected 0640.
TEST(SaveExtensions, ANewFileGetsTheUmasksMode) {
    test_support::TempDir folder;
    const std::string path = folder.file("exten.vds");
    const mode_t old_mask = ::umask(027);
    scanning::save_extension_list(path, {".exe"});
    ::umask(old_mask);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

std::string save_error(const std::string& path, const Entries& entries) {
    return error_of([&] { scanning::save_extension_list(path, entries); });
}

// An entry with a line break or NUL fails with a fixed reason and leaves "old\r\n" in place. A
// missing parent folder gives the errno text instead.
TEST(SaveExtensionsFailure, LeavesTheFileAsItWas) {
    test_support::TempDir folder;
    const std::string path = folder.file("exten.vds");
    test_support::write_file(path, "old\r\n");
    EXPECT_EQ(save_error(path, {".exe", "a\nb"}),
              "Cannot create file \"" + path + "\". An entry holds a line break or a NUL byte");
    EXPECT_EQ(save_error(path, {"a\0b"s}),
              "Cannot create file \"" + path + "\". An entry holds a line break or a NUL byte");
    EXPECT_EQ(test_support::read_file(path), "old\r\n");
    const std::string unreachable = folder.file("missing/exten.vds");
    EXPECT_EQ(save_error(unreachable, {".exe"}),
              "Cannot create file \"" + unreachable + "\". No such file or directory");
}

// As root, folder permissions do not apply, so the save runs as nobody in a child process.
TEST(SaveExtensionsFailure, AnUnwritableFolderKeepsTheOldList) {
    // The file stays writable (0644) while its folder is 0555. The save must still report
    // "Permission denied" and keep the old content.
    test_support::TempDir folder;
    const std::string path = folder.file("exten.vds");
    test_support::write_file(path, "old\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
    // Returns 0 or 1 so the result can serve as the exit status of the child process.
    const auto save = [&] {
        return save_error(path, {".exe"}) == "Cannot create file \"" + path + "\". Permission denied" ? 0 : 1;
    };
    EXPECT_EQ(test_support::is_root() ? test_support::run_as_unprivileged(save) : save(), 0);
    ::chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(test_support::read_file(path), "old\r\n");
}

}  // namespace
