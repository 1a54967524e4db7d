// The show step and the restart over a scripted service control, scripted dialogs and recorded
// pauses: what the user is asked and shown, what is started and stopped, and how long it waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gui/scanlink/scan_server_supervisor.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using scanlink::ScanServerSupervisor;
using Answer = scanlink::SupervisionDialogs::Answer;
using Events = std::vector<std::string>;

// Everything the fakes see, in order.
struct Journal {
    // Every fake appends to this one list, so comparing it checks the order of calls across the
    // control, the dialogs, the pauses and the link together.
    Events events;
};

// Answers current_state() from a script whose last state repeats.
class ScriptedControl final : public platform::ServiceControl {
public:
    // The script must hold at least one state; with none, size() - 1 wraps around and at() throws
    // on the first check.
    ScriptedControl(Journal& journal, std::vector<int> states) : journal_(journal), states_(std::move(states)) {}
    int current_state() override {
        // Counts every state check, including the one made before the user is asked.
        ++checks;
        // The script advances until its last entry and then stays there, so {1, 1, 2, 4} is seen
        // as 1, 1, 2, 4, 4, and so on.
        const int state = states_.at(next_ < states_.size() - 1 ? next_++ : next_);
        return state;
    }
    // last_error is cleared on success and set to the refusal text on failure; the supervisor's
    // log line and the SupervisionError text both carry this text.
    bool start() override { return act("start", start_result, "start refused"); }
    bool stop() override { return act("stop", stop_result, "stop refused"); }
    // When no key is set, last_error becomes lookup_error, which may be empty; with it empty the
    // supervisor uses its own "does not exist" text, as the failure rows show.
    std::optional<std::string> key_name_from_display_name(std::string_view display) override {
        journal_.events.push_back("lookup " + std::string(display));
        last_error_ = key ? "" : lookup_error;
        return key;
    }
    const std::string& last_error() const override { return last_error_; }

    bool start_result = true;
    bool stop_result = true;
    std::optional<std::string> key = "vams";
    std::string lookup_error;
    int checks = 0;

private:
    bool act(const char* what, bool result, const char* error) {
        journal_.events.push_back(what);
        last_error_ = result ? "" : error;
        return result;
    }
    Journal& journal_;
    std::vector<int> states_;
    std::size_t next_ = 0;
    std::string last_error_;
};

// Returns the same answer to every question and records each text shown, prefixed by the kind of
// dialog.
class ScriptedDialogs final : public scanlink::SupervisionDialogs {
public:
    ScriptedDialogs(Journal& journal, Answer answer) : journal_(journal), answer_(answer) {}
    Answer ask_error(const std::string& text) override {
        journal_.events.push_back("ask: " + text);
        return answer_;
    }
    void show_error(const std::string& text) override { journal_.events.push_back("error: " + text); }
    void show_information(const std::string& text) override { journal_.events.push_back("information: " + text); }
    void report_error(const std::string& text) override { journal_.events.push_back("report: " + text); }
    void service_control_released() override { journal_.events.push_back("released"); }

private:
    Journal& journal_;
    Answer answer_;
};

// Records each pause instead of sleeping, so waits of hundreds of seconds run at once and their
// lengths can be compared.
class RecordedPauses final : public scanlink::Pauses {
public:
    explicit RecordedPauses(Journal& journal) : journal_(journal) {}
    void sleep(std::chrono::milliseconds duration) override {
        journal_.events.push_back("sleep " + std::to_string(duration.count()));
    }

private:
    Journal& journal_;
};

// Connects on the attempt given (1 = the startconnection itself); 0 never.
class ScriptedLink final : public scanlink::RequestRelinker {
public:
    // attempts_ is raised before the comparison, so the first attempt counts as 1 and connects_on
    // 0 never matches.
    ScriptedLink(Journal& journal, int connects_on) : journal_(journal), connects_on_(connects_on) {}
    bool startconnection() override { return attempt("startconnection"); }
    bool connect_again() override { return attempt("connect_again"); }

private:
    bool attempt(const char* what) {
        journal_.events.push_back(what);
        return ++attempts_ == connects_on_;
    }
    Journal& journal_;
    int connects_on_;
    int attempts_ = 0;
};

// Line breaks in dialog texts are lone CRs, so these must match byte for byte, with the double CR
// kept.
const std::string kQuestion =
    "ask: Scan server is not responding.\r\rIt is recommended that the Varnolex Antimalware service is "
    "restarted.\rRestart the service now?";
const std::string kFailure =
    "error: Scan Server permanent failure. Please contact support at support@varnolex.example\rWe are "
    "sorry for the inconvenience";
const std::string kStarted = "information: Scan server successfully started";

Events repeated(const std::string& event, int times) {
    return Events(static_cast<std::size_t>(times), event);
}
// Concatenates by taking a by value, which lets the expected sequences be built from literals and
// repeated blocks.
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One supervisor over fakes, with a version list file in a scratch folder.
struct Rig {
    // The members are built in the order they are declared, so the supervisor, declared last, is
    // handed fakes that already exist; the file is written only after it is built, which works
    // because the list is read in ShowStep.
    Rig(std::vector<int> states, Answer answer, int connects_on = 1)
        : control(journal, std::move(states)),
          dialogs(journal, answer),
          pauses(journal),
          link(journal, connects_on),
          supervisor(control, dialogs, pauses, link, folder.file("installed.txt"),
                     [this](const std::string& line) { log.push_back(line); }) {
        // "1234\r\n5\r\n" reads as {"1234", "5"}, since a line end at the very end of the text
        // starts no further line.
        test_support::write_file(folder.file("installed.txt"), "1234\r\n5\r\n");
    }
    Journal journal;
    test_support::TempDir folder;
    ScriptedControl control;
    ScriptedDialogs dialogs;
    RecordedPauses pauses;
    ScriptedLink link;
    Events log;
    ScanServerSupervisor supervisor;
};

struct ShowRow {
    const char* name;
    std::vector<int> states;  // what each state check finds; the last repeats
    Answer answer;
    bool start_result;
    ScanServerSupervisor::ShowOutcome outcome;
    Events events;
};
void PrintTo(const ShowRow& row, std::ostream* out) {
    *out << row.name;
}

using Outcome = ScanServerSupervisor::ShowOutcome;

// State 4 is running and any other code, 0 included, counts as stopped; only Yes starts the
// service. A pause of 1000 ms follows each wait check that does not find 4. For example, {1, 1, 2,
// 4} gives the question, then the start, then checks finding 1 and 2 with a pause after each, and
// a third check that finds 4.
const ShowRow kShowRows[] = {
    {"already_running", {4}, Answer::Yes, true, Outcome::AlreadyRunning, {}},
    {"no_starts_nothing_and_waits_for_nothing", {1}, Answer::No, true, Outcome::Declined, {kQuestion}},
    {"close_box_counts_as_no", {1}, Answer::Closed, true, Outcome::Declined, {kQuestion}},
    {"unreadable_state_counts_as_stopped", {0}, Answer::No, true, Outcome::Declined, {kQuestion}},
    {"running_at_the_first_wait_check",
     {1, 4},
     Answer::Yes,
     true,
     Outcome::Started,
     {kQuestion, "start", kStarted, "startconnection"}},
    {"running_at_the_third_wait_check_after_two_seconds",
     {1, 1, 2, 4},
     Answer::Yes,
     true,
     Outcome::Started,
     {kQuestion, "start", "sleep 1000", "sleep 1000", kStarted, "startconnection"}},
    {"running_at_the_last_wait_check", std::vector<int>(320, 1) + std::vector<int>{4}, Answer::Yes, true,
     Outcome::Started, Events{kQuestion, "start"} + repeated("sleep 1000", 319) + Events{kStarted, "startconnection"}},
    {"never_running_gives_up_after_320_checks",
     {1},
     Answer::Yes,
     true,
     Outcome::PermanentFailure,
     Events{kQuestion, "start"} + repeated("sleep 1000", 320) + Events{kFailure}},
    {"refused_start_fails_at_once", {1}, Answer::Yes, false, Outcome::PermanentFailure, {kQuestion, "start", kFailure}},
};

class ShowStep : public ::testing::TestWithParam<ShowRow> {};

TEST_P(ShowStep, AsksStartsWaitsAndRelinks) {
    Rig rig(GetParam().states, GetParam().answer);
    rig.control.start_result = GetParam().start_result;

    // With 320 ones and then a 4, the check made before the question takes index 0, so the 320th
    // wait check is the first to reach the 4, after 319 pauses.
    EXPECT_EQ(rig.supervisor.ShowStep(), GetParam().outcome);

    EXPECT_EQ(rig.journal.events, GetParam().events);
    // The version list is read whatever happened before.
    EXPECT_EQ(rig.supervisor.version_list(), (std::vector<std::string>{"1234", "5"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, ShowStep, ::testing::ValuesIn(kShowRows), test_support::RowName());

TEST(ShowStepChecks, ThreeHundredTwentyChecksWhileWaiting) {
    Rig rig({1}, Answer::Yes);
    rig.supervisor.ShowStep();
    // One check before the question and 320 while waiting, each of them finding 1.
    EXPECT_EQ(rig.control.checks, 1 + 320);
}

TEST(ShowStepLog, ARefusedStartIsLoggedWithItsReason) {
    Rig rig({1}, Answer::Yes);
    rig.control.start_result = false;
    rig.supervisor.ShowStep();
    EXPECT_EQ(rig.log, (Events{"could not start the scan server: start refused"}));
}

TEST(ShowStepVersionList, AMissingFileIsReportedAndLeavesTheListEmpty) {
    Rig rig({4}, Answer::Yes);
    // Removing the file makes the read fail; the failure is shown through report_error with the
    // reason for the missing file, and ShowStep still returns.
    ASSERT_EQ(::unlink(rig.folder.file("installed.txt").c_str()), 0);
    rig.supervisor.ShowStep();
    EXPECT_EQ(rig.journal.events, (Events{"report: Cannot open file \"" + rig.folder.file("installed.txt") +
                                          "\". No such file or directory"}));
    EXPECT_TRUE(rig.supervisor.version_list().empty());
}

TEST(ShowStepVersionList, LinesEndAtCrLfOrEitherAlone) {
    Rig rig({4}, Answer::Yes);
    // "a\rb\nc\r\n\r\nd" gives a, b, c, "" and d: CR LF is a single line end, the second CR LF
    // ends an empty line, and "d" needs no line end.
    test_support::write_file(rig.folder.file("installed.txt"), "a\rb\nc\r\n\r\nd");
    rig.supervisor.ShowStep();
    EXPECT_EQ(rig.supervisor.version_list(), (std::vector<std::string>{"a", "b", "c", "", "d"}));
}

struct RelinkRow {
    const char* name;
    int connects_on;
    bool connected;
    Events events;
};
void PrintTo(const RelinkRow& row, std::ostream* out) {
    *out << row.name;
}

// Each retry is a 250 ms pause followed by connect_again.
Events retries(int times) {
    Events events;
    for (int i = 0; i < times; ++i) events = events + Events{"sleep 250", "connect_again"};
    return events;
}

// Relink makes at most 20 attempts, a startconnection and then 19 retries, so the waiting adds up
// to 19 × 250 = 4750 ms; a failed relink writes one log line.
const RelinkRow kRelinkRows[] = {
    {"at_once", 1, true, {"startconnection"}},
    {"on_the_third_attempt", 3, true, Events{"startconnection"} + retries(2)},
    {"on_the_last_attempt", 20, true, Events{"startconnection"} + retries(19)},
    {"gives_up_after_about_five_seconds", 0, false, Events{"startconnection"} + retries(19)},
};

class Relink : public ::testing::TestWithParam<RelinkRow> {};

TEST_P(Relink, RetriesTheConnectForAFewSeconds) {
    Rig rig({4}, Answer::Yes, GetParam().connects_on);
    EXPECT_EQ(rig.supervisor.Relink(), GetParam().connected);
    EXPECT_EQ(rig.journal.events, GetParam().events);
    EXPECT_EQ(rig.log.size(), GetParam().connected ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, Relink, ::testing::ValuesIn(kRelinkRows), test_support::RowName());

// After a restart the link is re-made as soon as the server answers, within 20 s in all.
const RelinkRow kRelinkAfterRestartRows[] = {
    {"at_once", 1, true, {"released", "startconnection"}},
    {"after_three_retries", 4, true, Events{"released", "startconnection"} + retries(3)},
    {"on_the_last_retry", 81, true, Events{"released", "startconnection"} + retries(80)},
    {"gives_up_after_twenty_seconds", 0, false, Events{"released", "startconnection"} + retries(80)},
};

// After a restart the release comes first, then a startconnection and up to 80 retries; 80 × 250
// ms is 20 s.
class RelinkAfterRestart : public ::testing::TestWithParam<RelinkRow> {};

TEST_P(RelinkAfterRestart, RelinksAsSoonAsTheServerAnswers) {
    Rig rig({4}, Answer::Yes, GetParam().connects_on);
    rig.supervisor.RelinkAfterRestart();
    EXPECT_EQ(rig.journal.events, GetParam().events);
    EXPECT_EQ(rig.log,
              GetParam().connected ? Events{} : Events{"no connection to the scan server within 20 s of its restart"});
}

INSTANTIATE_TEST_SUITE_P(Rows, RelinkAfterRestart, ::testing::ValuesIn(kRelinkAfterRestartRows),
                         test_support::RowName());

struct StateRow {
    const char* name;
    const char* machine;
    const char* key;
    int state;
    int expected;
};
void PrintTo(const StateRow& row, std::ostream* out) {
    *out << row.name;
}

// The machine must be empty or localhost and the key must equal vams, both compared without regard
// to case; the codes 1, 3 and 4 come back unchanged, while 8 and -1 come back as 0.
const StateRow kStateRows[] = {
    {"local_running", "", "VAMS", 4, 4},
    {"localhost_stopped", "localhost", "vams", 1, 1},
    {"names_ignore_case", "LocalHost", "VaMs", 3, 3},
    {"another_machine", "otherhost", "VAMS", 4, 0},
    {"another_service", "", "sshd", 4, 0},
    {"unreadable", "", "VAMS", 0, 0},
    {"code_past_paused", "", "VAMS", 8, 0},
    {"negative_code", "", "VAMS", -1, 0},
};

class ServiceState : public ::testing::TestWithParam<StateRow> {};

TEST_P(ServiceState, IsTheScanServersCodeOrZero) {
    Rig rig({GetParam().state}, Answer::Yes);
    EXPECT_EQ(rig.supervisor.ServiceCurrentState(GetParam().machine, GetParam().key), GetParam().expected);
    // ScanServerRunning is true exactly when the scripted state is 4, whatever machine and key
    // were passed in the call before.
    EXPECT_EQ(rig.supervisor.ScanServerRunning(), GetParam().state == 4);
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceState, ::testing::ValuesIn(kStateRows), test_support::RowName());

// The first restart looks the key name up by its display name; "released" follows the lookup, and
// later restarts show only the release, as TheKeyNameIsLookedUpOnce checks.
const Events kLookup{"lookup Varnolex AM Scan Server", "released"};

TEST(RestartScanServer, StopsPausesWaitsForTheStopThenStarts) {
    // After the stop and the given pause, the state is checked with 100 ms pauses between checks
    // until it reads 1: here 3, 3, then 1, so two short pauses come before the start.
    Rig rig({3, 3, 1}, Answer::Yes);
    rig.supervisor.RestartScanServer(700ms);
    EXPECT_EQ(rig.journal.events, (kLookup + Events{"stop", "sleep 700", "sleep 100", "sleep 100", "start"}));
}

TEST(RestartScanServer, AStopWithinThePauseStartsAtOnce) {
    Rig rig({1}, Answer::Yes);
    rig.supervisor.RestartScanServer(400ms);
    EXPECT_EQ(rig.journal.events, (kLookup + Events{"stop", "sleep 400", "start"}));
}

// A state stuck at 3 is checked through 300 pauses of 100 ms, which is 30 s, and then the start is
// tried anyway, so its refusal is the error thrown.
TEST(RestartScanServer, AStopThatNeverEndsIsWaitedForThirtySecondsThenTheStartDecides) {
    Rig rig({3}, Answer::Yes);
    rig.control.start_result = false;
    try {
        rig.supervisor.RestartScanServer(400ms);
        FAIL() << "no error";
    } catch (const scanlink::SupervisionError& error) {
        EXPECT_STREQ(error.what(), "start refused");
    }
    EXPECT_EQ(rig.journal.events,
              (kLookup + Events{"stop", "sleep 400"} + repeated("sleep 100", 300) + Events{"start"}));
}

TEST(RestartScanServer, TheKeyNameIsLookedUpOnce) {
    Rig rig({1}, Answer::Yes);
    rig.supervisor.RestartScanServer(400ms);
    rig.journal.events.clear();
    rig.supervisor.RestartScanServer(700ms);
    EXPECT_EQ(rig.journal.events, (Events{"released", "stop", "sleep 700", "start"}));
}

struct FailureRow {
    const char* name;
    bool key_found;
    const char* lookup_error;
    bool stop_result;
    int state_after_stop;
    bool start_result;
    const char* message;
    Events events;
};
void PrintTo(const FailureRow& row, std::ostream* out) {
    *out << row.name;
}

// A failed lookup ends the restart before any stop and carries either the lookup's own error or a
// fixed text when that error is empty; a refused stop ends the restart before the pause.
const FailureRow kFailureRows[] = {
    {"no_service_of_that_name",
     false,
     "",
     true,
     1,
     true,
     "The specified service does not exist as an installed service.",
     {"lookup Varnolex AM Scan Server"}},
    {"lookup_itself_failed",
     false,
     "Cannot run service: Permission denied",
     true,
     1,
     true,
     "Cannot run service: Permission denied",
     {"lookup Varnolex AM Scan Server"}},
    {"stop_refused", true, "", false, 1, true, "stop refused", kLookup + Events{"stop"}},
    // Still running once the stop is over: the stop did not take, and the start says so
    // without the thirty seconds' wait for a stop that is not under way.
    {"stop_refused_once_it_ran", true, "", true, 4, false, "start refused",
     kLookup + Events{"stop", "sleep 700", "start"}},
    {"start_refused", true, "", true, 1, false, "start refused", kLookup + Events{"stop", "sleep 700", "start"}},
};

class RestartFailure : public ::testing::TestWithParam<FailureRow> {};

TEST_P(RestartFailure, EndsTheRestartWithTheReason) {
    // The only scripted state, so every check made after the stop finds it.
    Rig rig({GetParam().state_after_stop}, Answer::Yes);
    if (!GetParam().key_found) rig.control.key = std::nullopt;
    rig.control.lookup_error = GetParam().lookup_error;
    rig.control.stop_result = GetParam().stop_result;
    rig.control.start_result = GetParam().start_result;
    try {
        rig.supervisor.RestartScanServer(700ms);
        FAIL() << "no error";
    } catch (const scanlink::SupervisionError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
    EXPECT_EQ(rig.journal.events, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(Rows, RestartFailure, ::testing::ValuesIn(kFailureRows), test_support::RowName());

}  // namespace
