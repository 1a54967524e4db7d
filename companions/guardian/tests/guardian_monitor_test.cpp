// The resident program's decisions over a scripted scan server: when a notice is due and what
// is logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companions/guardian/guardian_monitor.h"
#include "test_support/test_support.h"

namespace {

// Answers current_state() from a script, one state per check.
class ScriptedServiceControl final : public platform::ServiceControl {
public:
    // states_ is read in order, one entry per current_state() call; at() throws once the script
    // runs out.
    explicit ScriptedServiceControl(std::vector<int> states) : states_(std::move(states)) {}
    int current_state() override {
        // A state of 0 comes with an error text and every other state with none, so the log test
        // can see last_error appended.
        last_error_ = states_.at(next_) == 0 ? "cannot read the pid file" : "";
        return states_.at(next_++);
    }
    // check() calls only current_state and last_error, so these just refuse.
    bool start() override { return false; }
    bool stop() override { return false; }
    std::optional<std::string> key_name_from_display_name(std::string_view) override { return std::nullopt; }
    const std::string& last_error() const override { return last_error_; }

private:
    std::vector<int> states_;
    std::size_t next_ = 0;
    std::string last_error_;
};

struct NoticeRow {
    const char* name;
    std::vector<int> states;    // what each check finds
    std::vector<bool> noticed;  // whether that check gives notice
};
// Lets gtest print a row by its name in failure messages.
void PrintTo(const NoticeRow& row, std::ostream* out) {
    *out << row.name;
}

// Each row pairs the states read at successive checks with whether each check should give notice;
// 4 is running, any other state is down. In a_second_outage_is_noticed_again, the second 1 gives
// notice, the 4 resets, and the second 1 after it gives notice again.
const NoticeRow kNoticeRows[] = {
    {"running_all_along", {4, 4, 4}, {false, false, false}},
    {"down_from_the_start_noticed_once", {1, 1, 1, 1}, {false, true, false, false}},
    {"restart_seen_at_one_check_is_no_outage", {4, 1, 4, 3, 4}, {false, false, false, false, false}},
    {"unknown_state_counts_as_down", {0, 0}, {false, true}},
    {"pending_and_paused_count_as_down", {2, 7}, {false, true}},
    {"a_second_outage_is_noticed_again", {1, 1, 4, 1, 1, 1}, {false, true, false, false, true, false}},
    {"flapping_never_notices", {1, 4, 1, 4, 1, 4}, {false, false, false, false, false, false}},
};

class GuardianNotice : public ::testing::TestWithParam<NoticeRow> {};

// A fresh monitor per row, checked once per scripted state.
TEST_P(GuardianNotice, IsGivenOncePerOutageOfTwoChecks) {
    ScriptedServiceControl control(GetParam().states);
    guardian::GuardianMonitor monitor(control);
    for (std::size_t i = 0; i < GetParam().states.size(); ++i) {
        const auto result = monitor.check();
        EXPECT_EQ(result.running, GetParam().states[i] == 4) << "check " << i;
        EXPECT_EQ(result.notice.has_value(), GetParam().noticed[i]) << "check " << i;
        if (result.notice) {
            EXPECT_EQ(result.notice->title, "Varnolex Antimalware");
            EXPECT_EQ(result.notice->text, "Scan server is not responding.");
        }
    }
}

// One test instance per row of kNoticeRows.
INSTANTIATE_TEST_SUITE_P(Scripts, GuardianNotice, ::testing::ValuesIn(kNoticeRows), test_support::RowName());

// A line appears only on a change: the repeated 1 and the repeated 4 give empty lines, and state 0
// carries the pid-file error.
TEST(GuardianLog, OneLinePerChangeOfState) {
    ScriptedServiceControl control({1, 1, 0, 4, 4, 1});
    guardian::GuardianMonitor monitor(control);
    std::vector<std::string> logged;
    logged.reserve(6);
    for (int i = 0; i < 6; ++i) logged.push_back(monitor.check().log);
    EXPECT_EQ(logged, (std::vector<std::string>{"scan server not running (state 1)", "",
                                                "scan server not running (state 0): cannot read the pid file",
                                                "scan server running", "", "scan server not running (state 1)"}));
}

}  // namespace
