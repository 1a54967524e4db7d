// The INI module: the profile-string reading rules, writes that keep every other line, and the
// crash-safe replacement of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "gui/settings/ini_file.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using settings::IniFile;
using test_support::read_file;
using test_support::RowName;
using test_support::TempDir;
using test_support::write_file;

// One case for parse_profile_integer: name labels the test instance through RowName, and an empty
// value means the text must be refused.
struct IntegerRow {
    const char* name;
    const char* text;
    std::optional<int> value;
};

// Decimal with a sign, "$" and "0x"/"0X" hexadecimal; anything else, or outside int, is no number.
const IntegerRow kIntegerRows[] = {
    {"decimal", "42", 42},
    {"leading_zeros", "007", 7},
    {"negative", "-7", -7},
    {"plus_sign", "+7", 7},
    {"dollar_hex", "$1F", 31},
    {"zero_x_hex", "0x1f", 31},
    {"zero_upper_x_hex", "0X10", 16},
    {"negative_hex", "-$10", -16},
    {"dollar_zero", "$0", 0},
    {"zero_x_zero", "0x0", 0},
    {"int_max", "2147483647", 2147483647},
    {"int_min", "-2147483648", -2147483647 - 1},
    {"above_int_max", "2147483648", std::nullopt},
    {"below_int_min", "-2147483649", std::nullopt},
    {"hex_above_int_max", "$80000000", std::nullopt},
    {"very_long", "99999999999999999999999", std::nullopt},
    {"word", "false", std::nullopt},
    {"empty", "", std::nullopt},
    {"sign_only", "-", std::nullopt},
    {"dollar_only", "$", std::nullopt},
    {"prefix_only", "0x", std::nullopt},
    {"trailing_letters", "12ab", std::nullopt},
    {"inner_space", "1 2", std::nullopt},
    {"decimal_fraction", "1.5", std::nullopt},
    {"hex_without_prefix", "1F", std::nullopt},
    {"sign_after_prefix", "$-5", std::nullopt},
};

class ProfileInteger : public ::testing::TestWithParam<IntegerRow> {};

// For example "$1F" and "0x1f" both give 31, while "$80000000" is refused because 2147483648 is
// above INT_MAX even though it fits in 32 bits.
TEST_P(ProfileInteger, ReadsOnlyTheThreeNumberForms) {
    EXPECT_EQ(settings::parse_profile_integer(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, ProfileInteger, ::testing::ValuesIn(kIntegerRows), RowName{});

// One lookup: text is parsed, then section and key are looked up; nullopt means the key must not
// be found.
struct ReadRow {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    std::optional<std::string> value;
};

// Section and key names match regardless of case and are trimmed, the first match wins, lines may
// end in CR, LF or CRLF in any mix, and only the first '=' splits key from value.
const ReadRow kReadRows[] = {
    {"names_ignore_case", "[SETTINGS]\r\nscanfiles=2\r\n", "Settings", "ScanFiles", "2"},
    {"value_and_key_trimmed", "[Settings]\n  Action =  3  \n", "Settings", "Action", "3"},
    {"first_section_counts", "[S]\nA=1\n[s]\nA=2\n", "S", "A", "1"},
    {"first_key_counts", "[S]\nA=1\na=2\n", "S", "A", "1"},
    {"key_of_another_section", "[Other]\nA=1\n[S]\nB=2\n", "S", "A", std::nullopt},
    {"key_before_any_section", "A=1\n[S]\n", "S", "A", std::nullopt},
    {"comment_line", "[S]\n;A=1\n", "S", "A", std::nullopt},
    {"line_without_equals", "[S]\nA\n", "S", "A", std::nullopt},
    {"cr_line_ends", "[S]\rA=1\rB=2", "S", "B", "2"},
    {"mixed_line_ends", "[S]\r\nA=1\nB=2\rC=3", "S", "C", "3"},
    {"equals_in_value", "[S]\nA=x=y\n", "S", "A", "x=y"},
    {"empty_value", "[S]\nA=\n", "S", "A", ""},
    {"spaced_section_header", "  [ S ]  \nA=1", "S", "A", "1"},
    {"section_missing", "[T]\nA=1\n", "S", "A", std::nullopt},
};

class IniRead : public ::testing::TestWithParam<ReadRow> {};

TEST_P(IniRead, FindsTheValueAsTheProfileFunctionsDo) {
    const ReadRow& row = GetParam();
    EXPECT_EQ(IniFile::parse(row.text).read_string(row.section, row.key), row.value);
}

INSTANTIATE_TEST_SUITE_P(Files, IniRead, ::testing::ValuesIn(kReadRows), RowName{});

// Text that does not parse as an integer yields the default; read_bool treats any parsed zero,
// including both hex forms, as false and any other number as true.
TEST(IniReadTyped, FallsBackToTheDefaultForMissingEmptyOrWordValues) {
    const auto file = IniFile::parse("[S]\nEmpty=\nWord=no\nZero=0x0\nHex=$0\nTwo=2\n");
    EXPECT_EQ(file.read_integer("S", "Missing", 60), 60);
    EXPECT_EQ(file.read_integer("S", "Empty", 60), 60);
    EXPECT_EQ(file.read_integer("S", "Word", 60), 60);
    EXPECT_TRUE(file.read_bool("S", "Word", true));
    EXPECT_FALSE(file.read_bool("S", "Zero", true));
    EXPECT_FALSE(file.read_bool("S", "Hex", true));
    EXPECT_TRUE(file.read_bool("S", "Two", false));
}

TEST(IniWrite, ANewFileGetsTheSectionAndCrLfLines) {
    IniFile file;
    file.write_integer("Settings", "ScanFiles", 1);
    file.write_bool("Settings", "Autostart", true);
    EXPECT_EQ(file.text(), "[Settings]\r\nScanFiles=1\r\nAutostart=1\r\n");
}

// The write keeps the comment and the bare LF line ends. It rewrites the matched line trimmed but
// keeps its key's case, adds a new key at the end of its section before the blank line, and
// appends a missing section at the end of the file.
TEST(IniWrite, ChangesOneValueAndKeepsEveryOtherLineAndTheLineEnds) {
    auto file = IniFile::parse("; my notes\n[settings]\n  AUTOSTART = 0 \nExtra=keep\n\n[Other]\nx=1\n");
    file.write_bool("Settings", "Autostart", true);
    file.write_integer("Settings", "New", 5);
    file.write_integer("Third", "y", -1);
    EXPECT_EQ(file.text(), "; my notes\n[settings]\nAUTOSTART=1\nExtra=keep\nNew=5\n\n[Other]\nx=1\n[Third]\ny=-1\n");
}

// Each write would inject a line break, a section bracket or an '=' that changes the file's
// meaning; all are refused, and the text stays empty.
TEST(IniWrite, RefusesTextThatWouldBecomeLinesOfItsOwn) {
    IniFile file;
    EXPECT_THROW(file.write_string("Settings", "Action", "1\r\nAutostart=1"), std::invalid_argument);
    EXPECT_THROW(file.write_string("Settings]\n[X", "Action", "1"), std::invalid_argument);
    EXPECT_THROW(file.write_string("Settings", "A=B", "1"), std::invalid_argument);
    EXPECT_EQ(file.text(), "");
}

class IniSave : public ::testing::Test {
protected:
    TempDir dir_;
    std::string path_ = dir_.file("vam.ini");

    // Counts the folder's entries, so a save that leaves its temporary file behind shows up as
    // more than one.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()));
    }
};

TEST_F(IniSave, ReplacesTheFileKeepingItsModeAndLeavesNoTemporaryFile) {
    write_file(path_, "[Settings]\nAction=1\n");
    fs::permissions(path_, fs::perms(0640));
    auto file = IniFile::load(path_);
    file.write_integer("Settings", "Action", 5);
    std::string reason;
    ASSERT_TRUE(file.save(path_, &reason)) << reason;
    EXPECT_EQ(read_file(path_), "[Settings]\nAction=5\n");
    // The replaced file must keep its 0640 mode rather than take the default mode of a new file.
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(IniSave, ANewFileGetsTheUsersUsualMode) {
    // The umask can only be read by setting it, so it is set and then restored at once; the new
    // file must get 0666 less that mask, which is 0644 under 022.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(IniFile::parse("[S]\nA=1\n").save(path_));
    EXPECT_EQ(static_cast<mode_t>(fs::status(path_).permissions() & fs::perms::all), 0666 & ~mask);
}

TEST_F(IniSave, AFailedSaveLeavesTheFileAsItWas) {
    const std::string folder = dir_.file("ro");
    fs::create_directory(folder);
    write_file(folder + "/vam.ini", "[Settings]\nAction=1\n; keep me\n");
    fs::permissions(dir_.path(), fs::perms(0755));
    // The old file in a 0555 folder can still be read, but nothing new can be created beside it,
    // so the save must fail.
    fs::permissions(folder, fs::perms(0555));
    const auto attempt = [&] {
        auto file = IniFile::load(folder + "/vam.ini");
        file.write_integer("Settings", "Action", 5);
        std::string reason;
        if (file.save(folder + "/vam.ini", &reason)) return 1;
        // The outcome is encoded as an int so the same lambda can also be run through
        // run_as_unprivileged.
        return reason == "Permission denied" ? 0 : 2;
    };
    // Root may write any folder; the read-only case needs another user.
    const int outcome = test_support::is_root() ? test_support::run_as_unprivileged(attempt) : attempt();
    EXPECT_EQ(outcome, 0) << "1: saved into a read-only folder, 2: another reason";
    EXPECT_EQ(read_file(folder + "/vam.ini"), "[Settings]\nAction=1\n; keep me\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // The folder is made writable again so the temporary directory can be removed.
    fs::permissions(folder, fs::perms(0755));
}

TEST_F(IniSave, SavingIntoAMissingFolderFailsWithTheReason) {
    std::string reason;
    EXPECT_FALSE(IniFile::parse("[S]\nA=1\n").save(dir_.file("missing/vam.ini"), &reason));
    EXPECT_EQ(reason, "No such file or directory");
}

TEST_F(IniSave, LoadTellsMissingFromUnreadableAndNeverBlocksOnAFifo) {
    // load tells a missing path (empty text, Missing) from one that exists but cannot be read; a
    // directory and a FIFO both give Unreadable, and the FIFO case passes only if load returns
    // instead of waiting for a writer.
    IniFile::Status status{};
    EXPECT_EQ(IniFile::load(path_, &status).text(), "");
    EXPECT_EQ(status, IniFile::Status::Missing);
    fs::create_directory(path_);
    IniFile::load(path_, &status);
    EXPECT_EQ(status, IniFile::Status::Unreadable);
    ASSERT_EQ(::mkfifo(dir_.file("fifo.ini").c_str(), 0600), 0);
    std::string reason;
    IniFile::load(dir_.file("fifo.ini"), &status, &reason);
    EXPECT_EQ(status, IniFile::Status::Unreadable);
    EXPECT_EQ(reason, "Not a regular file");
}

}  // namespace
