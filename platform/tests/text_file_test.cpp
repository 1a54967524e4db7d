/*
 * Checks line splitting and blank trimming against tables of inputs and expected results. Each row
 * of the split table runs as its own named test case.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_support/test_support.h"

namespace {

// One split case: the text to split and the lines expected back, labelled by name.
struct SplitRow {
    const char* name;
    std::string_view text;
    std::vector<std::string> lines;
};

// Every line counts, an empty one too; a line end at the very end starts no further line.
const SplitRow kSplitRows[] = {
    {"empty", "", {}},
    {"one_line_no_end", "a", {"a"}},
    {"crlf", "a\r\nb\r\n", {"a", "b"}},
    {"lf", "a\nb\n", {"a", "b"}},
    {"lone_cr", "a\rb\r", {"a", "b"}},
    {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
    {"empty_line", "\r\n", {""}},
    {"empty_lines_between", "a\r\n\r\nb", {"a", "", "b"}},
    {"cr_cr_lf_is_two_ends", "a\r\r\nb", {"a", "", "b"}},
};

class SplitTextLines : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SplitTextLines, SplitsAtEveryLineEnd) {
    EXPECT_EQ(platform::split_text_lines(GetParam().text), GetParam().lines);
}

// The empty first argument gives the instantiation no prefix.
INSTANTIATE_TEST_SUITE_P(, SplitTextLines, ::testing::ValuesIn(kSplitRows), test_support::RowName());

TEST(TrimBlanks, RemovesSpacesAndTabsAtBothEndsOnly) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"", ""}, {" \t ", ""}, {"a", "a"}, {" \ta b\t ", "a b"}, {"\na\n", "\na\n"},
    };
    // The last row shows that line feeds are not blanks: only spaces and tabs are trimmed, and
    // nothing inside the text is touched.
    for (const auto& [text, trimmed] : rows) EXPECT_EQ(platform::trim_blanks(text), trimmed) << text;
}

}  // namespace
