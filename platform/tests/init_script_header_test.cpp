// Reading fields of an init script's LSB comment block.
#include <gtest/gtest.h>

#include "platform/init_script_header.h"
#include "test_support/test_support.h"

namespace {

using test_support::RowName;

// One script text and the Short-Description value expected from it, or nullptr when no value
// should be found.
struct HeaderRow {
    const char* name;
    const char* script;
    const char* expected;  // nullptr: no Short-Description found
};
// Lets gtest name a failing row by its name instead of printing the pointers.
void PrintTo(const HeaderRow& row, std::ostream* out) {
    *out << row.name;
}

// Layouts as found in /etc/init.d scripts, plus the ways a block can be broken.
const HeaderRow kHeaderRows[] = {
    {"usual",
     "#!/bin/sh\n### BEGIN INIT INFO\n# Provides: vams\n# Short-Description: Varnolex AM Scan Server\n"
     "### END INIT INFO\n",
     "Varnolex AM Scan Server"},
    {"crlf_line_ends", "#!/bin/sh\r\n### BEGIN INIT INFO\r\n# Short-Description: Scan Server\r\n### END INIT INFO\r\n",
     "Scan Server"},
    {"aligned_with_blanks_and_tabs",
     "### BEGIN INIT INFO  \n#\tShort-Description:\t  Scan Server  \n### END INIT INFO\n", "Scan Server"},
    {"no_blank_after_hash", "### BEGIN INIT INFO\n#Short-Description:Scan Server\n### END INIT INFO\n", "Scan Server"},
    {"first_of_two", "### BEGIN INIT INFO\n# Short-Description: One\n# Short-Description: Two\n### END INIT INFO\n",
     "One"},
    {"empty_value", "### BEGIN INIT INFO\n# Short-Description:\n### END INIT INFO\n", ""},
    {"no_trailing_line_end", "### BEGIN INIT INFO\n# Short-Description: X\n### END INIT INFO", "X"},
    {"other_fields_only", "### BEGIN INIT INFO\n# Provides: vams\n# Description: Scan Server\n### END INIT INFO\n",
     nullptr},
    {"longer_keyword", "### BEGIN INIT INFO\n# Short-Descriptions: X\n### END INIT INFO\n", nullptr},
    {"keyword_in_other_case", "### BEGIN INIT INFO\n# short-description: X\n### END INIT INFO\n", nullptr},
    {"line_without_hash", "### BEGIN INIT INFO\nShort-Description: X\n### END INIT INFO\n", nullptr},
    {"no_end_marker", "### BEGIN INIT INFO\n# Short-Description: X\n", nullptr},
    {"no_begin_marker", "# Short-Description: X\n### END INIT INFO\n", nullptr},
    {"field_before_block", "# Short-Description: X\n### BEGIN INIT INFO\n# Provides: x\n### END INIT INFO\n", nullptr},
    {"field_after_block", "### BEGIN INIT INFO\n# Provides: x\n### END INIT INFO\n# Short-Description: X\n", nullptr},
    {"empty_script", "", nullptr},
};

class LsbHeader : public ::testing::TestWithParam<HeaderRow> {};

// The field counts only between the BEGIN and END markers, on a line starting with "#". The
// keyword must match exactly, case included, with a colon right after it. Blanks, tabs and a
// trailing CR around the value are trimmed, and when two lines match the first wins.
TEST_P(LsbHeader, FindsShortDescriptionOnlyInsideTheBlock) {
    const auto found = platform::lsb_header_field(GetParam().script, "Short-Description");
    if (GetParam().expected == nullptr) {
        // The streamed message is built only when the check fails, that is when found holds a
        // value, so *found is dereferenced only then.
        EXPECT_FALSE(found) << *found;
    } else {
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LsbHeader, ::testing::ValuesIn(kHeaderRows), RowName{});

// Each keyword reads only its own line, and the padding used for alignment is trimmed. A keyword
// missing from the block gives no value; value_or("?") would show "?" in a failing comparison.
TEST(LsbHeaderFields, EachKeywordReadsItsOwnLine) {
    const char* script =
        "### BEGIN INIT INFO\n# Provides:          vams\n# Default-Start:     2 3 4 5\n"
        "# Short-Description: Scan Server\n### END INIT INFO\n";
    EXPECT_EQ(platform::lsb_header_field(script, "Provides").value_or("?"), "vams");
    EXPECT_EQ(platform::lsb_header_field(script, "Default-Start").value_or("?"), "2 3 4 5");
    EXPECT_FALSE(platform::lsb_header_field(script, "Default-Stop"));
}

}  // namespace
