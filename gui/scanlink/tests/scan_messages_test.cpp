// The request text and the reading of verdict replies, byte for byte.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "gui/scanlink/scan_messages.h"
#include "test_support/test_support.h"

namespace {

using namespace std::string_literals;

struct RequestRow {
    const char* name;
    std::string path;
    int level;
    std::string request;  // empty: not sent
};
// Gives gtest the row's name to print, so a failing row is shown by that name rather than as a
// dump of its fields.
void PrintTo(const RequestRow& row, std::ostream* out) {
    *out << row.name;
}

// One slash and 4095 bytes make a 4096-byte path, the longest the rows accept; the row after it
// adds one byte and expects an empty request.
const std::string kLongestPath = "/" + std::string(4095, 'x');

// Each request is the path unchanged, a bar, then the level digit, so "/tmp/a|b/c" at level 2
// gives "/tmp/a|b/c|2", with the inner bar left as it is; the s suffix on the NUL row keeps the
// byte and the "b" after it inside the string.
const RequestRow kRequestRows[] = {
    {"file_at_level_one", "/usr/share/doc/notepad.exe", 1, "/usr/share/doc/notepad.exe|1"},
    {"lowest_level", "/a", 0, "/a|0"},
    {"highest_level", "/a", 4, "/a|4"},
    {"bar_inside_the_path", "/tmp/a|b/c", 2, "/tmp/a|b/c|2"},
    {"equals_inside_the_path", "/tmp/x=y", 3, "/tmp/x=y|3"},
    {"longest_path_the_server_takes", kLongestPath, 3, kLongestPath + "|3"},
    {"one_byte_longer", kLongestPath + "y", 3, ""},
    {"empty_path", "", 1, ""},
    {"relative_path", "tmp/a", 1, ""},
    {"nul_byte", "/tmp/a\0b"s, 1, ""},
};

class ScanRequest : public ::testing::TestWithParam<RequestRow> {};

TEST_P(ScanRequest, IsPathBarDigitOrNothing) {
    EXPECT_EQ(scanlink::scan_request(GetParam().path, GetParam().level), GetParam().request);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScanRequest, ::testing::ValuesIn(kRequestRows), test_support::RowName());

// Levels 0 to 4 are accepted, as the rows show, while -1 and 5 throw std::out_of_range instead of
// giving an empty request.
TEST(ScanRequestLevel, OutsideTheTrackBarIsRefused) {
    EXPECT_THROW(scanlink::scan_request("/a", -1), std::out_of_range);
    EXPECT_THROW(scanlink::scan_request("/a", 5), std::out_of_range);
}

struct VerdictRow {
    const char* name;
    std::string reply;
    // Filled in the order clean, detection name, path.
    scanlink::VerdictReply parsed;
};
void PrintTo(const VerdictRow& row, std::ostream* out) {
    *out << row.name;
}

// Only the exact bytes "ok" are clean; any other reply is a detection split at its first '=', so
// "Trojan.X=/srv/a=b/c=d.exe" gives the name "Trojan.X" and the path "/srv/a=b/c=d.exe", and with
// no '=' the whole reply is the name.
const VerdictRow kVerdictRows[] = {
    {"ok_is_clean", "ok", {true, "", ""}},
    {"upper_case_ok_is_a_detection", "OK", {false, "OK", ""}},
    {"ok_and_a_nul_is_a_detection", "ok\0"s, {false, "ok\0"s, ""}},
    {"ok_and_a_space_is_a_detection", "ok ", {false, "ok ", ""}},
    {"empty_reply", "", {false, "", ""}},
    {"name_and_path", "Trojan.X=/home/u/a/b.exe", {false, "Trojan.X", "/home/u/a/b.exe"}},
    {"path_holding_equals_stays_whole", "Trojan.X=/srv/a=b/c=d.exe", {false, "Trojan.X", "/srv/a=b/c=d.exe"}},
    {"empty_name", "=/a", {false, "", "/a"}},
    {"empty_path_after_equals", "Worm.Y=", {false, "Worm.Y", ""}},
    {"ok_as_a_detection_name", "ok=/a", {false, "ok", "/a"}},
    {"no_equals_is_all_name", "Trojan.X /a", {false, "Trojan.X /a", ""}},
};

class VerdictReply : public ::testing::TestWithParam<VerdictRow> {};

TEST_P(VerdictReply, SplitsAtTheFirstEquals) {
    EXPECT_EQ(scanlink::parse_verdict_reply(GetParam().reply), GetParam().parsed);
}

INSTANTIATE_TEST_SUITE_P(Rows, VerdictReply, ::testing::ValuesIn(kVerdictRows), test_support::RowName());

}  // namespace
