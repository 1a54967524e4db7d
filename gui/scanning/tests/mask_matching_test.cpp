// The wildcard rules and the masks of each scan mode, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/scanning/extension_list.h"
#include "gui/scanning/mask_matching.h"
#include "test_support/test_support.h"

namespace {

// A file name, a mask, and the answer mask_matches must give.
struct MatchRow {
    const char* name;
    const char* file;
    const char* mask;
    bool matches;
};
void PrintTo(const MatchRow& row, std::ostream* out) {
    *out << row.name;
}

// The whole name must match, and ASCII letters match regardless of case while bytes above 0x7F
// compare exactly. "*" takes any run, even an empty one, "?" exactly one byte, and every other
// byte is literal. A name with no extension acts as if it ended in a dot, so "*." takes HOSTS and
// ".profile", and "abc?" takes "abc". "*.*" takes every name and an empty mask none.
const MatchRow kMatchRows[] = {
    {"extension", "report.pdf", "*.pdf", true},
    {"extension_ignores_case", "REPORT.PDF", "*.pdf", true},
    {"mask_ignores_case", "report.pdf", "*.PDF", true},
    {"whole_name_must_match", "report.pdf.txt", "*.pdf", false},
    {"last_extension_counts", "a.b.exe", "*.exe", true},
    {"star_matches_nothing", ".exe", "*.exe", true},
    {"star_backtracks", "abcabd", "*abd", true},
    {"two_stars_backtrack", "mississippi", "m*iss*ppi", true},
    {"two_stars_fail", "mississippi", "m*iss*x", false},
    {"question_is_one_byte", "page.htm", "*.ht?", true},
    {"question_needs_a_byte", "page.ht", "*.ht?", false},
    {"question_is_only_one_byte", "page.html", "*.ht?", false},
    {"other_bytes_are_literal", "a[b]+.exe", "a[b]+.exe", true},
    {"star_alone_takes_all", "HOSTS", "*", true},
    {"empty_mask_takes_nothing", "a", "", false},
    {"star_dot_star_with_dot", "notes.txt", "*.*", true},
    {"star_dot_star_without_extension", "HOSTS", "*.*", true},
    {"star_dot_star_hidden_file", ".profile", "*.*", true},
    {"star_dot_no_extension", "HOSTS", "*.", true},
    {"star_dot_leading_dot_is_no_extension", ".profile", "*.", true},
    {"star_dot_with_extension", "a.exe", "*.", false},
    {"star_dot_hidden_with_extension", ".config.bak", "*.", false},
    {"star_dot_name_ending_in_a_dot", "a.", "*.", true},
    {"question_mark_takes_the_implied_dot", "abc", "abc?", true},
    {"implied_dot_only_without_extension", "a.b", "a.b.", false},
    {"non_ascii_bytes_are_not_folded", "\xc3\x89T\xc3\x89.exe", "\xc3\xa9t\xc3\xa9.exe", false},
    {"ascii_folded_beside_non_ascii", "\xc3\xa9.EXE", "*.exe", true},
};

class MaskMatch : public ::testing::TestWithParam<MatchRow> {};

TEST_P(MaskMatch, FollowsTheWildcardRules) {
    EXPECT_EQ(scanning::mask_matches(GetParam().file, GetParam().mask), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Rows, MaskMatch, ::testing::ValuesIn(kMatchRows), test_support::RowName());

// Long runs of stars and near misses finish: the matcher does not backtrack exponentially.
TEST(MaskMatchCost, ManyStarsOnALongNearMiss) {
    // 4000 'a's against 100 "*a" pairs: with a trailing "b", which the name lacks, the answer is
    // false, and without it true. Both calls must return.
    const std::string name(4000, 'a');
    std::string mask;
    for (int i = 0; i < 100; ++i) mask += "*a";
    EXPECT_FALSE(scanning::mask_matches(name, mask + "b"));
    EXPECT_TRUE(scanning::mask_matches(name, mask));
}

// A scan mode number, an extension list, and the masks masks_for_mode must build.
struct ModeRow {
    const char* name;
    int mode;
    std::vector<std::string> extensions;
    std::vector<std::string> masks;
};
void PrintTo(const ModeRow& row, std::ostream* out) {
    *out << row.name;
}

// Mode 0 and an unknown mode (-1) give "*.*". Mode 1 ignores the list and gives 22 fixed masks in
// order, "*." among them. Mode 2 turns each entry into a mask: a leading dot gets "*" in front
// (".exe" gives "*.exe"), other entries are kept as written, empty ones are dropped, and repeats
// stay.
const ModeRow kModeRows[] = {
    {"all_files", 0, {".exe"}, {"*.*"}},
    {"predefined_in_order", 1, {".exe"}, {"*.exe", "*.com",  "*.bat",  "*.vxd", "*.dll",  "*.sys", "*.lnk", "*.pif",
                                          "*.chm", "*.html", "*.pdf",  "*.htm", "*.cpl",  "*.scr", "*.jpg", "*.",
                                          "*.js",  "*.doc",  "*.docx", "*.xls", "*.xlsx", "*.xla"}},
    {"custom_entries",
     2,
     {".exe", "", "*.txt", "autorun.inf", ".ht?", "HOSTS*", ".bmp", ".bmp"},
     {"*.exe", "*.txt", "autorun.inf", "*.ht?", "HOSTS*", "*.bmp", "*.bmp"}},
    {"custom_empty_list", 2, {}, {}},
    {"custom_only_empty_entries", 2, {"", ""}, {}},
    {"no_selection_is_all_files", -1, {".exe"}, {"*.*"}},
};

class ModeMasks : public ::testing::TestWithParam<ModeRow> {};

TEST_P(ModeMasks, AreTheModesMasks) {
    EXPECT_EQ(scanning::masks_for_mode(GetParam().mode, GetParam().extensions), GetParam().masks);
}

INSTANTIATE_TEST_SUITE_P(Rows, ModeMasks, ::testing::ValuesIn(kModeRows), test_support::RowName());

// A scan mode, its extension list, a file name, and whether name_selected picks that name under
// the mode's masks.
struct SelectRow {
    const char* name;
    int mode;
    std::vector<std::string> extensions;
    const char* file;
    bool selected;
};
void PrintTo(const SelectRow& row, std::ostream* out) {
    *out << row.name;
}

// Defined before kSelectRows, so within this file it is built before the rows that copy it.
const std::vector<std::string> kDefaults = scanning::default_extension_list();

// With mode 2, the entry list {""} yields no masks, and that selects every name. Adding ".exe" to
// it yields only "*.exe", which leaves notes.txt out. The entry ".exe" does not take the bare name
// "exe", because its implied dot makes it "exe.". Mode 1 takes "ls" through "*.".
const SelectRow kSelectRows[] = {
    {"all_files_takes_hosts", 0, {}, "HOSTS", true},
    {"all_files_takes_a_dotted_name", 0, {}, "a.tar.gz", true},
    {"predefined_upper_case", 1, {}, "REPORT.PDF", true},
    {"predefined_lower_case", 1, {}, "report.pdf", true},
    {"predefined_program_without_extension", 1, {}, "ls", true},
    {"predefined_leaves_text", 1, {}, "notes.txt", false},
    {"custom_default_extension", 2, kDefaults, "setup.EXE", true},
    {"custom_question_mark_entry", 2, kDefaults, "page.htm", true},
    {"custom_longer_entry", 2, kDefaults, "page.html", true},
    {"custom_leaves_other_extensions", 2, kDefaults, "photo.bmp", false},
    {"custom_entry_is_no_name", 2, kDefaults, "exe", false},
    {"custom_dot_entry_takes_that_hidden_name", 2, {".exe"}, ".exe", true},
    {"custom_whole_name_entry", 2, {"autorun.inf"}, "AUTORUN.INF", true},
    {"custom_whole_name_entry_only", 2, {"autorun.inf"}, "x_autorun.inf", false},
    {"custom_empty_entry_selects_nothing", 2, {"", ".exe"}, "notes.txt", false},
    {"custom_without_entries_takes_all", 2, {""}, "notes.txt", true},
};

class Selection : public ::testing::TestWithParam<SelectRow> {};

TEST_P(Selection, FollowsTheScanMode) {
    const auto masks = scanning::masks_for_mode(GetParam().mode, GetParam().extensions);
    EXPECT_EQ(scanning::name_selected(GetParam().file, masks), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(Rows, Selection, ::testing::ValuesIn(kSelectRows), test_support::RowName());

}  // namespace
