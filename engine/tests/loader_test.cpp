// Record fields, the passphrase, the file layer's line rules and file-name keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/src/db_line_reader.h"
#include "engine/src/errors.h"
#include "engine/src/loader.h"
#include "engine/src/lookup.h"
#include "test_support/test_support.h"

namespace engine {
namespace {

struct FieldCase {
    std::string_view text;
    int k;
    std::string_view field;
};
const FieldCase kFieldCases[] = {
    {"A=B=C", 1, "A"},     {"A=B=C", 2, "B"}, {"A=B=C", 3, "C"}, {"A=B=C", 4, ""}, {"=K", 1, ""}, {"=K", 2, "K"},
    {"NoKey", 1, "NoKey"}, {"NoKey", 2, ""},  {"", 1, ""},       {"", 2, ""},      {"A=", 2, ""}, {"A==B", 3, "B"},
};

TEST(FieldOf, Table) {
    for (const auto& c : kFieldCases) EXPECT_EQ(field_of(c.text, '=', c.k), c.field) << c.text << " k=" << c.k;
}

TEST(Passphrase, FirstHalfLoweredByThree) {
    EXPECT_EQ(build_passphrase("DEFGxxxx"), "ABCD");
    EXPECT_EQ(build_passphrase("DEFxxxx"), "ABC");  // an odd length rounds down
    EXPECT_EQ(build_passphrase(kKeySeed).size(), 27u);
}

struct LinesCase {
    const char* name;
    std::string_view content;
    std::vector<std::string> lines;
};
// The file layer: LF or CR LF end a line, a lone CR is dropped, Ctrl-Z ends the file at a line
// start and ends the line inside one, a last line without an end counts.
const LinesCase kLinesCases[] = {
    {"empty_file", "", {}},
    {"lf", "a\nb\n", {"a", "b"}},
    {"crlf", "a\r\nb\r\n", {"a", "b"}},
    {"no_final_end", "a\nb", {"a", "b"}},
    {"two_final_ends", "a\n\n", {"a", ""}},
    {"lone_cr_dropped", "a\rb\nc", {"ab", "c"}},
    {"crcrlf", "a\r\r\nb", {"a", "b"}},
    {"ctrl_z_at_line_start_ends_file",
     "a\n\x1A"
     "b\nc\n",
     {"a"}},
    {"ctrl_z_inside_line",
     "ab\x1A"
     "cd\ne\n",
     {"ab", "e"}},
    {"ctrl_z_after_cr", "\r\x1A\nb", {"", "b"}},
    {"only_ctrl_z", "\x1A", {}},
    {"empty_middle_line", "a\n\nb", {"a", "", "b"}},
    {"nul_bytes_kept", std::string_view("a\0b\n", 4), {std::string("a\0b", 3)}},
};

class FileLayer : public ::testing::TestWithParam<LinesCase> {};

TEST_P(FileLayer, SplitsLines) {
    test_support::TempDir dir;
    const auto path = dir.file("db");
    test_support::write_file(path, GetParam().content);
    DbLineReader reader(path.c_str());
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line)) lines.emplace_back(line);
    EXPECT_EQ(lines, GetParam().lines);
    EXPECT_FALSE(reader.next(line));  // stays at the end
}

INSTANTIATE_TEST_SUITE_P(, FileLayer, ::testing::ValuesIn(kLinesCases), test_support::RowName());

TEST(FileLayerLongLines, LinesLongerThanTheReadChunkAndAcrossChunkEdges) {
    test_support::TempDir dir;
    const auto path = dir.file("db");
    std::string content;
    std::vector<std::string> expected;
    for (std::size_t n : {std::size_t{1} << 20, (std::size_t{1} << 20) - 1, std::size_t{3} << 20, std::size_t{5}}) {
        expected.emplace_back(n, static_cast<char>('A' + expected.size()));
        content += expected.back() + "\r\n";
    }
    test_support::write_file(path, content);
    DbLineReader reader(path.c_str());
    std::string_view line;
    for (const auto& want : expected) {
        ASSERT_TRUE(reader.next(line));
        EXPECT_EQ(line.size(), want.size());
        EXPECT_EQ(line, want);
    }
    EXPECT_FALSE(reader.next(line));
}

struct NameKeyCase {
    std::string_view path;
    PathStyle style;
    std::string_view key;
};
const NameKeyCase kNameKeyCases[] = {
    {"C:\\dir\\sub\\Evil.EXE", PathStyle::Windows, "Evil.EXE"},
    {"C:evil.exe", PathStyle::Windows, "evil.exe"},
    {"C:/dir/evil.exe", PathStyle::Windows, "/dir/evil.exe"},
    {"C:\\dir\\", PathStyle::Windows, ""},
    {"evil.exe", PathStyle::Windows, "evil.exe"},
    {"/home/u/Evil.EXE", PathStyle::Posix, "Evil.EXE"},
    {"/home/u/a:b\\c", PathStyle::Posix, "a:b\\c"},
    {"/home/u/", PathStyle::Posix, ""},
    {"relative", PathStyle::Posix, "relative"},
    {"", PathStyle::Posix, ""},
};

TEST(FileNameKey, Table) {
    for (const auto& c : kNameKeyCases) EXPECT_EQ(file_name_key(c.path, c.style), c.key) << c.path;
}

}  // namespace
}  // namespace engine
