// Record fields, the passphrase, the file layer's line rules and file-name keys.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/db_line_reader.h"
#include "engine/src/db_writer.h"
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
// The file layer: LF, CR LF and a lone CR each end a line, so files of any of the three styles,
// or a mix of them, keep one record per line. Ctrl-Z ends the file at a line start and ends the
// line inside one; a last line without an end counts.
const LinesCase kLinesCases[] = {
    {"empty_file", "", {}},
    {"lf", "a\nb\n", {"a", "b"}},
    {"crlf", "a\r\nb\r\n", {"a", "b"}},
    {"cr", "a\rb\r", {"a", "b"}},
    {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
    {"no_final_end", "a\nb", {"a", "b"}},
    {"no_final_end_after_cr", "a\rb", {"a", "b"}},
    {"two_final_ends", "a\n\n", {"a", ""}},
    {"two_final_crs", "a\r\r", {"a", ""}},
    {"lf_cr_is_two_ends", "a\n\rb", {"a", "", "b"}},
    {"cr_then_crlf_is_two_ends", "a\r\r\nb", {"a", "", "b"}},
    {"ctrl_z_at_line_start_ends_file",
     "a\n\x1A"
     "b\nc\n",
     {"a"}},
    {"ctrl_z_after_cr_ends_file",
     "a\r\x1A"
     "b\rc\r",
     {"a"}},
    {"ctrl_z_inside_line",
     "ab\x1A"
     "cd\ne\n",
     {"ab", "e"}},
    {"ctrl_z_inside_cr_line",
     "ab\x1A"
     "cd\re\r",
     {"ab", "e"}},
    {"only_ctrl_z", "\x1A", {}},
    {"empty_middle_line", "a\n\nb", {"a", "", "b"}},
    {"nul_bytes_kept", std::string_view("a\0b\n", 4), {std::string("a\0b", 3)}},
};

void PrintTo(const LinesCase& row, std::ostream* out) {
    *out << row.name;
}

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

// Lines longer than the 1 MiB read chunk, and line ends across chunk edges: the first line puts
// its line end's first byte last in the first chunk, so a CR there must wait for the next read
// to tell CR LF from a lone CR.
TEST(FileLayerLongLines, LinesLongerThanTheReadChunkAndAcrossChunkEdges) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    for (const std::string line_end : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE("line end of " + std::to_string(line_end.size()) + " bytes, first " +
                     std::to_string(static_cast<int>(line_end[0])));
        test_support::TempDir dir;
        const auto path = dir.file("db");
        std::string content;
        std::vector<std::string> expected;
        for (std::size_t n : {kMiB - 1, kMiB, kMiB - 1, 3 * kMiB, std::size_t{5}}) {
            expected.emplace_back(n, static_cast<char>('A' + expected.size()));
            content += expected.back() + line_end;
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
}

// Whole databases in each line-end style: every record stays on its own line, whatever ends it.
struct LineEndStyle {
    const char* name;
    std::vector<std::string_view> ends;  // used in turn, line by line
};
const LineEndStyle kLineEndStyles[] = {
    {"crlf", {"\r\n"}},
    {"lf", {"\n"}},
    {"cr", {"\r"}},
    {"mixed", {"\r", "\r\n", "\n"}},
};

void PrintTo(const LineEndStyle& row, std::ostream* out) {
    *out << row.name;
}

class LoadLineEnds : public ::testing::TestWithParam<LineEndStyle> {};

TEST_P(LoadLineEnds, KeepOneRecordPerLine) {
    const std::vector<std::pair<std::string, std::string>> records{
        {"First.Threat", "first.exe"}, {"Second.Threat", "second.exe"}, {"Third", "third.exe"}, {"Fourth", "4.exe"}};
    std::string text;
    for (std::size_t n = 0; n < records.size(); ++n) {
        std::string line = encode_database({records[n].first + "=" + records[n].second});
        line.resize(line.size() - 2);  // the writer's CR LF
        text += line;
        text += GetParam().ends[n % GetParam().ends.size()];
    }
    test_support::TempDir dir;
    test_support::write_file(dir.file("db"), text);
    std::unique_ptr<Database> db;
    EXPECT_EQ(load_database(dir.file("db").c_str(), db), records.size());
    ASSERT_EQ(db->detection_names.size(), records.size());
    for (std::size_t n = 0; n < records.size(); ++n) {
        EXPECT_EQ(db->detection_names.at(n), records[n].first);
        IndexValue found = -1;
        EXPECT_TRUE(db->index->find(records[n].second, found)) << records[n].second;
        EXPECT_EQ(found, static_cast<IndexValue>(n));
    }
}

INSTANTIATE_TEST_SUITE_P(, LoadLineEnds, ::testing::ValuesIn(kLineEndStyles), test_support::RowName());

// Files that load without error but hold no record: the count tells the caller so.
TEST(LoadDatabase, CountsNoRecordsInAnEmptyOrCtrlZFirstFile) {
    for (const std::string_view content : {std::string_view(""), std::string_view("\x1AQUJDREVGR0g=\r\n")}) {
        test_support::TempDir dir;
        test_support::write_file(dir.file("db"), content);
        std::unique_ptr<Database> db;
        EXPECT_EQ(load_database(dir.file("db").c_str(), db), 0u) << content.size() << " bytes";
        ASSERT_TRUE(db);
        EXPECT_EQ(db->detection_names.size(), 0u);
    }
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
