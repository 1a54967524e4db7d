// The product's letter case: every byte checked, since a fold that touches one byte too many
// makes unrelated names equal.
#include <gtest/gtest.h>

#include "platform/ascii_case.h"
#include "test_support/test_support.h"

namespace {

using platform::ascii_lower;
using platform::ascii_upper;

TEST(AsciiCase, OnlyTheAsciiLettersChange) {
    for (int byte = 0; byte < 256; ++byte) {
        const auto c = static_cast<char>(byte);
        const bool lower_letter = byte >= 'a' && byte <= 'z';
        const bool upper_letter = byte >= 'A' && byte <= 'Z';
        EXPECT_EQ(ascii_upper(c), lower_letter ? static_cast<char>(byte - 32) : c) << byte;
        EXPECT_EQ(ascii_lower(c), upper_letter ? static_cast<char>(byte + 32) : c) << byte;
        EXPECT_EQ(ascii_upper(static_cast<unsigned char>(byte)), static_cast<unsigned char>(ascii_upper(c))) << byte;
    }
}

TEST(AsciiCase, TextFoldsByteByByteAndKeepsUtf8) {
    // "Straße-Ärger_9", UTF-8: the two-byte letters stay exactly as they were.
    EXPECT_EQ(ascii_upper("Stra\xc3\x9f"
                          "e-\xc3\x84rger_9"),
              "STRA\xc3\x9f"
              "E-\xc3\x84RGER_9");
    EXPECT_EQ(ascii_lower("Stra\xc3\x9f"
                          "e-\xc3\x84rger_9"),
              "stra\xc3\x9f"
              "e-\xc3\x84rger_9");
    EXPECT_EQ(ascii_upper(std::string_view("a\0b", 3)), std::string("A\0B", 3));
    EXPECT_EQ(ascii_upper(""), "");
}

struct EqualityRow {
    const char* name;
    std::string_view a;
    std::string_view b;
    bool equal;
};

// The unequal pairs differ by the case bit (0x20) alone, which a fold by bit mask would miss.
const EqualityRow kEqualityRows[] = {
    {"same_text", "vams", "vams", true},
    {"letters_in_other_case", "Varnolex AM Scan Server", "varnolex am SCAN server", true},
    {"both_empty", "", "", true},
    {"other_length", "vams", "vams ", false},
    {"other_letter", "vams", "vamp", false},
    {"at_sign_and_backquote", "@", "`", false},
    {"brackets_and_braces", "[\\]", "{|}", false},
    {"caret_and_tilde", "^", "~", false},
    {"underscore_and_delete", "_", "\x7f", false},
    {"utf8_letters_in_other_case", "\xc3\xa4", "\xc3\x84", false},
    {"latin1_letters_in_other_case", "\xe4", "\xc4", false},
};

class AsciiEquality : public ::testing::TestWithParam<EqualityRow> {};

TEST_P(AsciiEquality, IgnoresTheCaseOfAsciiLettersOnly) {
    const EqualityRow& row = GetParam();
    EXPECT_EQ(platform::equal_ignoring_ascii_case(row.a, row.b), row.equal);
    EXPECT_EQ(platform::equal_ignoring_ascii_case(row.b, row.a), row.equal);
}

INSTANTIATE_TEST_SUITE_P(Pairs, AsciiEquality, ::testing::ValuesIn(kEqualityRows), test_support::RowName{});

}  // namespace
