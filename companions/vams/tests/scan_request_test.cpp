/*
 * Table-driven checks of parse_scan_request and verdict_text. Each row of kRequests goes through
 * ParseOrRefuse, which needs the parse to accept or refuse as the row says, and to give a reason
 * when it refuses. One separate test sends text over the size limit. Another checks how clean and
 * detected verdicts are spelled.
 */
#include <gtest/gtest.h>

#include "companions/vams/scan_request.h"

namespace vams {
namespace {

struct RequestCase {
    const char* name;
    std::string_view text;
    bool accepted;
    const char* path;
    int level;
};
// The path ends at the LAST "|": paths may hold "|" and "=", the level is exactly one digit.
const RequestCase kRequests[] = {
    {"plain", "/home/u/a.exe|1", true, "/home/u/a.exe", 1},
    {"bar_in_path", "/home/u/a|b.exe|4", true, "/home/u/a|b.exe", 4},
    {"equals_in_path", "/home/u/x=y.exe|0", true, "/home/u/x=y.exe", 0},
    {"trailing_bar_in_path", "/tmp/dir|/f||2", true, "/tmp/dir|/f|", 2},
    {"empty", "", false, "", 0},
    {"no_level", "/home/u/a.exe", false, "", 0},
    {"empty_level", "/home/u/a.exe|", false, "", 0},
    {"level_nine", "/home/u/a.exe|9", false, "", 0},
    {"level_twelve", "/home/u/a.exe|12", false, "", 0},
    {"level_letter", "/home/u/a.exe|x", false, "", 0},
    {"relative_path", "a.exe|1", false, "", 0},
    {"empty_path", "|1", false, "", 0},
    {"nul_in_path", std::string_view("/a\0b|1", 6), false, "", 0},
};

class ScanRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ScanRequests, ParseOrRefuse) {
    std::string why;
    const auto request = parse_scan_request(GetParam().text, &why);
    // ASSERT rather than EXPECT, so a wrong outcome stops before request is dereferenced. The
    // streamed reason shows why a row that should pass was refused.
    ASSERT_EQ(request.has_value(), GetParam().accepted) << why;
    if (request) {
        EXPECT_EQ(request->path, GetParam().path);
        EXPECT_EQ(request->level, GetParam().level);
    } else {
        EXPECT_FALSE(why.empty());
    }
}

// The empty prefix and the name generator make each case ScanRequests.<name>, so every row needs a
// unique name that is a valid identifier.
INSTANTIATE_TEST_SUITE_P(, ScanRequests, ::testing::ValuesIn(kRequests),
                         [](const ::testing::TestParamInfo<RequestCase>& row) { return std::string(row.param.name); });

TEST(ScanRequest, OversizeIsRefused) {
    // One slash, kMaxRequestSize letters and "|1" make a text of kMaxRequestSize + 3 bytes. Only
    // its size breaks the rules.
    const std::string text = "/" + std::string(kMaxRequestSize, 'a') + "|1";
    EXPECT_FALSE(parse_scan_request(text).has_value());
}

TEST(VerdictText, OkOrNameEqualsPathAsRequested) {
    EXPECT_EQ(verdict_text(nullptr, "/a=b|c"), "ok");
    // The verdict is the detection name, "=", and the path as given, with no escaping of the "="
    // or "|" inside the path.
    EXPECT_EQ(verdict_text("Trojan.X", "/a=b|c"), "Trojan.X=/a=b|c");
}

}  // namespace
}  // namespace vams
