/*
 * Checks, row by row, that escape_control_characters turns control bytes and malformed UTF-8 into
 * \xHH text and doubles backslashes. Well-formed printable UTF-8 must stay byte for byte. Each row
 * pairs an input with its exact expected output, and failing rows are named by their name field.
 */
#include "platform/escaped_text.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/test_support.h"

namespace platform {
namespace {

// The input bytes and the exact text expected back. The row name says which rule the row
// exercises.
struct EscapeRow {
    const char* name;
    std::string text;
    std::string escaped;
};

// Control characters from ECMA-48 (C0, DEL, C1); well-formed UTF-8 from RFC 3629.
const EscapeRow kEscapeRows[] = {
    {"plain_path", "/home/ann/report 2024 (final).pdf", "/home/ann/report 2024 (final).pdf"},
    {"empty", "", ""},
    {"line_ends", "a\nb\rc", "a\\x0Ab\\x0Dc"},
    {"nul_tab_escape_del", std::string("\0\t\x1b\x7f", 4), "\\x00\\x09\\x1B\\x7F"},
    {"last_c0_and_first_printable", "\x1f ", "\\x1F "},
    {"backslash_doubled", "a\\x0Ab", "a\\\\x0Ab"},
    {"utf8_kept", "gr\xC3\xBC\xC3\x9F/\xE2\x82\xAC/\xF0\x9F\x98\x80",
     "gr\xC3\xBC\xC3\x9F/\xE2\x82\xAC/\xF0\x9F\x98\x80"},
    {"c1_next_line_and_csi",
     "a\xC2\x85"
     "b\xC2\x9B",
     "a\\xC2\\x85b\\xC2\\x9B"},
    {"no_break_space_after_c1_kept", "\xC2\xA0", "\xC2\xA0"},
    {"lone_c1_byte",
     "a\x9B"
     "b",
     "a\\x9Bb"},
    {"overlong_slash", "\xC0\xAF", "\\xC0\\xAF"},
    {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
    {"above_u10ffff", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    {"highest_code_point_kept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"cut_off_sequence_then_newline", "\xE2\x82\n", "\\xE2\\x82\\x0A"},
};

void PrintTo(const EscapeRow& row, std::ostream* out) {
    *out << row.name;
}

class EscapeControlCharacters : public ::testing::TestWithParam<EscapeRow> {};

// The backslash row shows why doubling matters: without it, output could not be told apart from
// input that already held a literal backslash-x sequence.
TEST_P(EscapeControlCharacters, LeavesOneLineOfPrintableText) {
    EXPECT_EQ(escape_control_characters(GetParam().text), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(Rows, EscapeControlCharacters, ::testing::ValuesIn(kEscapeRows), test_support::RowName());

}  // namespace
}  // namespace platform
