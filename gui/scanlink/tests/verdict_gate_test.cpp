// Which verdicts are acted on: from root or the user only, and only for a path this program
// run requested; what is dropped is logged, at a bounded rate.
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

constexpr uid_t kUser = 1000;
const RequestedPaths::Clock::time_point t0{};

struct GateRow {
    const char* name;
    uid_t sender;
    std::string message;
    std::optional<scanlink::VerdictReply> admitted;
    const char* logged;  // part of the log line for a drop
};
void PrintTo(const GateRow& row, std::ostream* out) {
    *out << row.name;
}

// Requested in every row: "/home/u/a.exe" and "/home/u/x=y.exe".
const GateRow kGateRows[] = {
    {"from_root_for_a_requested_path", 0, "Trojan.X=/home/u/a.exe", {{false, "Trojan.X", "/home/u/a.exe"}}, ""},
    {"from_the_user_for_a_requested_path", kUser, "Trojan.X=/home/u/a.exe", {{false, "Trojan.X", "/home/u/a.exe"}}, ""},
    {"path_holding_equals", 0, "Trojan.X=/home/u/x=y.exe", {{false, "Trojan.X", "/home/u/x=y.exe"}}, ""},
    {"clean_from_root", 0, "ok", {{true, "", ""}}, ""},
    {"from_another_user", 1001, "Trojan.X=/home/u/a.exe", std::nullopt, "sent by uid 1001"},
    {"clean_from_another_user", 1001, "ok", std::nullopt, "sent by uid 1001"},
    {"path_not_requested", 0, "Trojan.X=/home/u/.bashrc", std::nullopt, "\"/home/u/.bashrc\""},
    {"split_elsewhere_would_name_another_file", 0, "Trojan.X=/home/u/x", std::nullopt, "\"/home/u/x\""},
    {"no_equals_names_no_path", 0, "Trojan.X", std::nullopt, "not awaiting a verdict: \"\""},
    {"control_bytes_are_escaped_in_the_log", 0, "A\nB=/etc/passwd\r", std::nullopt,
     "\"A\\x0aB\" for a path not awaiting a verdict: \"/etc/passwd\\x0d\""},
};

class VerdictGateRows : public ::testing::TestWithParam<GateRow> {};

TEST_P(VerdictGateRows, AdmitsOnlyTrustedVerdictsForRequestedPaths) {
    RequestedPaths requested;
    requested.begin_run();
    requested.add("/home/u/a.exe", t0);
    requested.add("/home/u/x=y.exe", t0);
    std::vector<std::string> log;
    VerdictGate gate(requested, kUser, [&](const std::string& line) { log.push_back(line); });

    const auto admitted = gate.admit({123, GetParam().sender, 0}, GetParam().message, t0);

    EXPECT_EQ(admitted, GetParam().admitted);
    if (GetParam().admitted) {
        EXPECT_TRUE(log.empty());
    } else {
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(GetParam().logged), std::string::npos) << log[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, VerdictGateRows, ::testing::ValuesIn(kGateRows), test_support::RowName());

TEST(VerdictGate, ASecondVerdictForOneRequestIsDropped) {
    RequestedPaths requested;
    requested.begin_run();
    requested.add("/a", t0);
    std::vector<std::string> log;
    VerdictGate gate(requested, kUser, [&](const std::string& line) { log.push_back(line); });
    EXPECT_TRUE(gate.admit({1, 0, 0}, "X=/a", t0));
    EXPECT_FALSE(gate.admit({1, 0, 0}, "X=/a", t0));
    EXPECT_EQ(log.size(), 1u);
}

TEST(VerdictGate, AFloodOfDropsLogsTenLinesAMinuteAndCountsTheRest) {
    RequestedPaths requested;
    std::vector<std::string> log;
    VerdictGate gate(requested, kUser, [&](const std::string& line) { log.push_back(line); });
    for (int i = 0; i < 25; ++i) EXPECT_FALSE(gate.admit({1, 0, 0}, "X=/forged", t0 + 1s * i));
    EXPECT_EQ(log.size(), 10u);
    EXPECT_FALSE(gate.admit({1, 0, 0}, "X=/forged", t0 + 61s));
    ASSERT_EQ(log.size(), 11u);
    EXPECT_NE(log.back().find("(15 more dropped before, not logged)"), std::string::npos) << log.back();
    EXPECT_FALSE(gate.admit({1, 0, 0}, "X=/forged", t0 + 62s));
    EXPECT_EQ(log.back().find("more dropped"), std::string::npos) << log.back();
}

TEST(Loggable, EscapesAndShortens) {
    EXPECT_EQ(scanlink::loggable("a\\b\x7f\xc3\xa9"), "a\\x5cb\\x7f\\xc3\\xa9");
    EXPECT_EQ(scanlink::loggable("\0"s), "\\x00");
    const std::string shortened = scanlink::loggable(std::string(500, 'z'));
    EXPECT_EQ(shortened, std::string(200, 'z') + "...");
}

}  // namespace
