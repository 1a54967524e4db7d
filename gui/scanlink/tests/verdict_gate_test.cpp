// Which verdicts are shown and acted on: from root or the user only, acted on only for a path this
// program run requested; what is dropped or not acted on is logged, at a bounded rate.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/scanlink/verdict_gate.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using scanlink::RequestedPaths;
using scanlink::VerdictGate;

// The gate's own uid; rows that use 1001 stand for some other user.
constexpr uid_t kUser = 1000;
// The gate is given each time explicitly, starting at the clock's epoch, so the rate limit is
// tested without real time passing.
const VerdictGate::Clock::time_point t0{};

struct GateRow {
    const char* name;
    uid_t sender;
    std::string message;
    std::optional<scanlink::AdmittedVerdict> admitted;
    // Matched as a substring of the single line the row expects.
    const char* logged;  // part of the log line; empty when none is written
};
void PrintTo(const GateRow& row, std::ostream* out) {
    *out << row.name;
}

scanlink::AdmittedVerdict requested(const std::string& name, const std::string& path) {
    return {{false, name, path}, true};
}
scanlink::AdmittedVerdict not_requested(const std::string& name, const std::string& path) {
    return {{false, name, path}, false};
}

// Requested in every row: "/home/u/a.exe" and "/home/u/x=y.exe".
const GateRow kGateRows[] = {
    {"from_root_for_a_requested_path", 0, "Trojan.X=/home/u/a.exe", requested("Trojan.X", "/home/u/a.exe"), ""},
    {"from_the_user_for_a_requested_path", kUser, "Trojan.X=/home/u/a.exe", requested("Trojan.X", "/home/u/a.exe"), ""},
    {"path_holding_equals", 0, "Trojan.X=/home/u/x=y.exe", requested("Trojan.X", "/home/u/x=y.exe"), ""},
    {"clean_from_root", 0, "ok", scanlink::AdmittedVerdict{{true, "", ""}, true}, ""},
    {"from_another_user", 1001, "Trojan.X=/home/u/a.exe", std::nullopt, "sent by uid 1001"},
    {"clean_from_another_user", 1001, "ok", std::nullopt, "sent by uid 1001"},
    {"path_not_requested", 0, "Trojan.X=/home/u/.bashrc", not_requested("Trojan.X", "/home/u/.bashrc"),
     "not acted on: \"Trojan.X\" for a path not awaiting a verdict: \"/home/u/.bashrc\""},
    {"split_elsewhere_would_name_another_file", 0, "Trojan.X=/home/u/x", not_requested("Trojan.X", "/home/u/x"),
     "\"/home/u/x\""},
    {"no_equals_names_no_path", 0, "Trojan.X", not_requested("Trojan.X", ""), "not awaiting a verdict: \"\""},
    {"control_bytes_are_escaped_in_the_log", 0, "A\nB=/etc/passwd\r", not_requested("A\nB", "/etc/passwd\r"),
     "\"A\\x0aB\" for a path not awaiting a verdict: \"/etc/passwd\\x0d\""},
};

class VerdictGateRows : public ::testing::TestWithParam<GateRow> {};

TEST_P(VerdictGateRows, ShowsTrustedVerdictsAndActsOnlyOnRequestedPaths) {
    RequestedPaths requested_paths;
    requested_paths.add("/home/u/a.exe");
    requested_paths.add("/home/u/x=y.exe");
    std::vector<std::string> log;
    VerdictGate gate(requested_paths, kUser, [&](const std::string& line) { log.push_back(line); });

    // The sender goes into the second field, which the gate compares as the uid; 0 is root.
    const auto admitted = gate.admit({123, GetParam().sender, 0}, GetParam().message, t0);

    EXPECT_EQ(admitted, GetParam().admitted);
    // An empty logged text means no line may be written; any other text means exactly one line
    // containing it.
    if (*GetParam().logged == '\0') {
        EXPECT_TRUE(log.empty());
    } else {
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(GetParam().logged), std::string::npos) << log[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, VerdictGateRows, ::testing::ValuesIn(kGateRows), test_support::RowName());

// The first admission takes "/a" out of the registry, so the same verdict arriving again is not
// requested and is the only one logged.
TEST(VerdictGate, ASecondVerdictForOneRequestIsNotActedOn) {
    RequestedPaths requested_paths;
    requested_paths.add("/a");
    std::vector<std::string> log;
    VerdictGate gate(requested_paths, kUser, [&](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(gate.admit({1, 0, 0}, "X=/a", t0), requested("X", "/a"));
    EXPECT_EQ(gate.admit({1, 0, 0}, "X=/a", t0), not_requested("X", "/a"));
    EXPECT_EQ(log.size(), 1u);
}

TEST(VerdictGate, AFloodOfDropsLogsTenLinesAMinuteAndCountsTheRest) {
    RequestedPaths requested_paths;
    // No paths are requested, so every detection is logged as not acted on.
    std::vector<std::string> log;
    VerdictGate gate(requested_paths, kUser, [&](const std::string& line) { log.push_back(line); });
    // Twenty-five drops at one-second steps all fall inside the first minute, so 10 are logged and
    // 15 are counted.
    for (int i = 0; i < 25; ++i) EXPECT_FALSE(gate.admit({1, 0, 0}, "X=/forged", t0 + 1s * i)->requested);
    EXPECT_EQ(log.size(), 10u);
    // At 61 s the window started at 0 s is over, so this line is logged with the count of 15 and
    // the count goes back to zero.
    EXPECT_FALSE(gate.admit({1, 0, 0}, "X=/forged", t0 + 61s)->requested);
    ASSERT_EQ(log.size(), 11u);
    EXPECT_NE(log.back().find("(15 more dropped before, not logged)"), std::string::npos) << log.back();
    // At 62 s the new window opened at 61 s holds one line and nothing is being held back, so no
    // count is appended.
    EXPECT_FALSE(gate.admit({1, 0, 0}, "X=/forged", t0 + 62s)->requested);
    EXPECT_EQ(log.back().find("more dropped"), std::string::npos) << log.back();
}

TEST(Loggable, EscapesAndShortens) {
    // A backslash becomes \x5c, so a backslash in the text cannot be taken for an escape; the
    // bytes 0x7f and above are escaped one by one.
    EXPECT_EQ(scanlink::loggable("a\\b\x7f\xc3\xa9"), "a\\x5cb\\x7f\\xc3\\xa9");
    EXPECT_EQ(scanlink::loggable("\0"s), "\\x00");
    const std::string shortened = scanlink::loggable(std::string(500, 'z'));
    // 500 bytes keep the first 200 and gain "...".
    EXPECT_EQ(shortened, std::string(200, 'z') + "...");
}

}  // namespace
