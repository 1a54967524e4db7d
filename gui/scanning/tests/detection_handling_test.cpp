// The verdict handler's decisions: the action text, the Cured counter, the remedies called and
// their order, the row, the threat prompt and its "Apply to all" memory; and the file-system
// remedies on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gui/scanning/detection_handling.h"
#include "gui/scanning/library_remedies.h"
#include "test_support/test_support.h"

namespace {

using namespace scanning;
using Events = std::vector<std::string>;

// Scripted answers; the defaults make every remedy succeed. Rows fill it positionally, as in
// {"exists", true, "-1"}, so inserting or reordering a field silently shifts those rows.
struct Script {
    std::string cleaner_answer = "exists";
    bool delete_ok = true;
    std::string quarantine_result = "/data/Quarantine/a.exe";
    bool rename_ok = true;
    std::string clean_report = "removed /home/u/.cache/x.log";
    std::string quarantine_reason = "a file named check_in.txt cannot be quarantined";
};

// Remedies, prompt and labels that answer from a script and write one journal.
class Fakes final : public Remedies, public ActionQuestion, public CounterLabels {
public:
    // Each override appends one line to the journal before answering, so the journal's order is
    // the order the handler made its calls.
    std::string find_threat(const std::string& name) override {
        events.push_back("find_threat " + name);
        return script.cleaner_answer;
    }
    std::string clean_infection(const std::string& name) override {
        events.push_back("clean_infection " + name);
        return script.clean_report;
    }
    // The reason is filled only when the result is exactly "-1", the failure marker; any other
    // result, the empty one included, reads as a quarantined file.
    QuarantineAnswer move_to_quarantine(const std::string& path) override {
        events.push_back("move_to_quarantine " + path);
        return {script.quarantine_result, script.quarantine_result == "-1" ? script.quarantine_reason : ""};
    }
    // The failure reason is fixed so rows can expect it verbatim as the row's tooltip.
    RemedyOutcome delete_file(const std::string& path) override {
        events.push_back("delete " + path);
        return {script.delete_ok, script.delete_ok ? "" : "Permission denied"};
    }
    RemedyOutcome rename_blocked(const std::string& path) override {
        events.push_back("rename " + path);
        return {script.rename_ok, script.rename_ok ? "" : "Read-only file system"};
    }
    // Answers the n-th prompt with answers[n]. at() throws when a test prompts more often than it
    // scripted answers, and gtest reports that as a failure instead of reading past the vector.
    PromptAnswer ask(const PromptRequest& request) override {
        events.push_back("prompt");
        requests.push_back(request);
        return answers.at(requests.size() - 1);
    }
    // The label updates join the same journal, so a row can check that Cured was raised after the
    // remedy ran.
    void detections_raised(std::int32_t count) override { events.push_back("Detections: " + std::to_string(count)); }
    void cured_raised(std::int32_t count) override { events.push_back("Cured: " + std::to_string(count)); }

    Script script;
    Events events;
    std::vector<PromptRequest> requests;
    std::vector<PromptAnswer> answers;
};

// One Fakes object plays remedies, prompt and labels, so every call lands in one journal. Each Rig
// starts with zeroed counters and an empty prompt memory.
struct Rig {
    Fakes fakes;
    ScanCounters counters;
    PromptMemory memory;
    // Declared last, so the objects the handler holds references to are constructed before it and
    // destroyed after it.
    DetectionHandler handler{fakes, fakes, counters, memory, fakes};
};

// Its last component, "a.exe", is the file name each expected row must show.
const std::string kPath = "/home/u/Downloads/a.exe";

struct ActionRow {
    const char* name;
    int action;
    Script script;
    const char* text;
    // A prefix that every handle call produces: the Detections label rises before the cleaner is
    // asked about the detection name.
    Events events;            // after "Detections: 1", "find_threat Trojan.X"
    const char* reason = "";  // the row's tooltip
};
void PrintTo(const ActionRow& row, std::ostream* out) {
    *out << row.name;
}

// Only an answer of "exists" leads to clean_infection. With "nofile" or "error" the cleaner is
// never called and the reason says why. Action codes -1 and 6 fall outside the known actions and
// end as "Ignored" with no remedy call.
const ActionRow kActionRows[] = {
    {"disinfect_counts_cured_once_the_remedy_ran",
     kDisinfect,
     {},
     "Disinfected",
     {"clean_infection Trojan.X", "Cured: 1"}},
    {"disinfect_without_remedy",
     kDisinfect,
     {"nofile"},
     "Disinfection failed",
     {},
     "the cleaner knows no remedy for this detection"},
    {"disinfect_with_an_unknown_answer",
     kDisinfect,
     {"error"},
     "Disinfection failed",
     {},
     "the cleaner answered \"error\""},
    {"disinfect_refused",
     kDisinfect,
     {.clean_report = "removed /h/a; refused /h/b: not a regular file"},
     "Disinfection failed",
     {"clean_infection Trojan.X"},
     "refused /h/b: not a regular file"},
    {"delete", kDelete, {}, "Deleted", {"delete " + kPath, "Cured: 1"}},
    {"delete_failed", kDelete, {"exists", false}, "Deleting failed", {"delete " + kPath}, "Permission denied"},
    {"quarantine", kMoveToQuarantine, {}, "Quarantined", {"move_to_quarantine " + kPath, "Cured: 1"}},
    {"quarantine_any_result_but_minus_one",
     kMoveToQuarantine,
     {"exists", true, ""},
     "Quarantined",
     {"move_to_quarantine " + kPath, "Cured: 1"}},
    {"quarantine_failed",
     kMoveToQuarantine,
     {"exists", true, "-1"},
     "Failed to Quarantine",
     {"move_to_quarantine " + kPath},
     "a file named check_in.txt cannot be quarantined"},
    {"quarantine_failed_without_a_reason",
     kMoveToQuarantine,
     {.quarantine_result = "-1", .quarantine_reason = ""},
     "Failed to Quarantine",
     {"move_to_quarantine " + kPath},
     "the quarantine refused the file"},
    {"rename", kRename, {}, "Renamed", {"rename " + kPath, "Cured: 1"}},
    {"rename_failed",
     kRename,
     {"exists", true, "", false},
     "Failed to rename",
     {"rename " + kPath},
     "Read-only file system"},
    {"ignore", kIgnore, {}, "Ignored", {}},
    {"no_selection", -1, {}, "Ignored", {}},
    {"code_past_ask_me", 6, {}, "Ignored", {}},
};

class Action : public ::testing::TestWithParam<ActionRow> {};

TEST_P(Action, SetsTheTextCountsAndCallsInOrder) {
    Rig rig;
    rig.fakes.script = GetParam().script;
    // The detection name and path are passed separately; the row's first column comes from the
    // path's last component.
    const ResultRow row = rig.handler.handle("Trojan.X", kPath, GetParam().action);

    EXPECT_EQ(row, (ResultRow{"a.exe", kPath, "Trojan.X", GetParam().text, GetParam().reason}));
    Events expected{"Detections: 1", "find_threat Trojan.X"};
    expected.insert(expected.end(), GetParam().events.begin(), GetParam().events.end());
    EXPECT_EQ(rig.fakes.events, expected);
    // Cured is expected to be 1 exactly when the journal shows the Cured label raised, so the
    // counter and the label cannot disagree.
    const bool cured = std::find(expected.begin(), expected.end(), "Cured: 1") != expected.end();
    EXPECT_EQ(rig.counters.detections, 1);
    EXPECT_EQ(rig.counters.cured, cured ? 1 : 0);
    // current() keeps the last detection's cleaner answer and action text after handle returns.
    EXPECT_EQ(rig.handler.current().cleaner_answer, GetParam().script.cleaner_answer);
    EXPECT_EQ(rig.handler.current().action_text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, Action, ::testing::ValuesIn(kActionRows), test_support::RowName());

// Detections are not merged by path: each call adds a row and a detection, and only the Delete
// counts as cured.
TEST(DetectionCounters, TwoDetectionsOfOneFileMakeTwoRows) {
    Rig rig;
    const auto first = rig.handler.handle("Trojan.X", kPath, kIgnore);
    const auto second = rig.handler.handle("Trojan.X", kPath, kDelete);
    EXPECT_EQ(first.action_text, "Ignored");
    EXPECT_EQ(second.action_text, "Deleted");
    EXPECT_EQ(rig.counters.detections, 2);
    EXPECT_EQ(rig.counters.cured, 1);
}

TEST(ActionQuestion, TellsThePathAndTheDetectionName) {
    Rig rig;
    rig.fakes.answers = {{kPromptIgnore, false}};
    const auto row = rig.handler.handle("Trojan.X", kPath, kAskMe);
    ASSERT_EQ(rig.fakes.requests.size(), 1u);
    EXPECT_EQ(rig.fakes.requests[0].path, kPath);
    EXPECT_EQ(rig.fakes.requests[0].detection_name, "Trojan.X");
    EXPECT_TRUE(rig.fakes.requests[0].disinfect_enabled);
    // With nothing chosen yet in this prompt memory, the prompt opens with Delete selected.
    EXPECT_EQ(rig.fakes.requests[0].selected, kPromptDelete);  // first prompt of the run
    EXPECT_EQ(row.action_text, "Ignored");
}

// What the cleaner reports decides the row and the Cured count; clean_infection is called
// either way, once.
struct CleanReportRow {
    const char* name;
    const char* report;
    const char* text;
    int cured;
};
void PrintTo(const CleanReportRow& row, std::ostream* out) {
    *out << row.name;
}

const CleanReportRow kCleanReportRows[] = {
    {"removed_a_file", "removed /home/u/.cache/x.log", "Disinfected", 1},
    {"ended_processes", "ended 2 processes running /home/u/.cache/x", "Disinfected", 1},
    {"removed_and_nothing_else_found",
     "no process running /home/u/x; removed /home/u/.config/autostart/x.desktop; not found /home/u/x.log",
     "Disinfected", 1},
    {"nothing_found", "not found /home/u/x.log", "Disinfection failed", 0},
    {"no_process", "no process running /home/u/x", "Disinfection failed", 0},
    {"refused_a_link", "refused /home/u/x.log: a symbolic link on the way", "Disinfection failed", 0},
    {"removal_failed", "failed /home/u/x.log: Permission denied", "Disinfection failed", 0},
    {"removed_one_and_failed_another", "removed /home/u/a; failed /home/u/b: Permission denied", "Disinfection failed",
     0},
    {"process_not_ended", "could not end process 42 running /home/u/x: Operation not permitted", "Disinfection failed",
     0},
    {"no_remedy_known", "no remedy known for \"Trojan.X\"", "Disinfection failed", 0},
    {"library_failure", "cleaning failed", "Disinfection failed", 0},
    {"empty", "", "Disinfection failed", 0},
};

class CleanReport : public ::testing::TestWithParam<CleanReportRow> {};

// Each report is run twice in a fresh Rig: once by the Disinfect action code and once by a prompt
// answered Disinfect. Both paths must give the same text and count and call the cleaner exactly
// once.
TEST_P(CleanReport, DecidesTheTextAndTheCuredCount) {
    for (const bool asked : {false, true}) {
        Rig rig;
        rig.fakes.script.clean_report = GetParam().report;
        // The scripted answer is consumed only in the asked pass; the action-code pass never
        // prompts.
        rig.fakes.answers = {{kPromptDisinfect, false}};
        const ResultRow row = rig.handler.handle("Trojan.X", kPath, asked ? kAskMe : kDisinfect);
        EXPECT_EQ(row.action_text, GetParam().text) << (asked ? "asked" : "action code");
        EXPECT_EQ(rig.counters.cured, GetParam().cured);
        EXPECT_EQ(std::count(rig.fakes.events.begin(), rig.fakes.events.end(), "clean_infection Trojan.X"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CleanReport, ::testing::ValuesIn(kCleanReportRows), test_support::RowName());

struct PromptRow {
    const char* name;
    int choice;
    const char* text;
};
void PrintTo(const PromptRow& row, std::ostream* out) {
    *out << row.name;
}

// A prompt closed with no choice (-1) is treated like Ignore.
const PromptRow kPromptRows[] = {
    {"disinfect", kPromptDisinfect, "Disinfected"},
    {"delete", kPromptDelete, "Deleted"},
    {"quarantine", kPromptQuarantine, "Quarantined"},
    {"ignore", kPromptIgnore, "Ignored"},
    {"no_choice", -1, "Ignored"},
};

class PromptChoiceRows : public ::testing::TestWithParam<PromptRow> {};

TEST_P(PromptChoiceRows, ActLikeTheActionCodes) {
    Rig rig;
    rig.fakes.answers = {{GetParam().choice, false}};
    EXPECT_EQ(rig.handler.handle("Trojan.X", kPath, kAskMe).action_text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, PromptChoiceRows, ::testing::ValuesIn(kPromptRows), test_support::RowName());

struct CleanerAnswerRow {
    const char* name;
    const char* answer;
    bool disinfect_enabled;
};
void PrintTo(const CleanerAnswerRow& row, std::ostream* out) {
    *out << row.name;
}

// Only the cleaner's exact "nofile" greys "Disinfect" out.
const CleanerAnswerRow kCleanerAnswerRows[] = {
    {"exists", "exists", true},
    {"nofile", "nofile", false},
    {"exists_another_spelling", "Exists", true},
    {"empty", "", true},
    {"nofile_another_spelling", "NOFILE", true},
};

class DisinfectOffered : public ::testing::TestWithParam<CleanerAnswerRow> {};

// Only the prompt request is checked here; the Ignore answer keeps any remedy out of the journal.
TEST_P(DisinfectOffered, UnlessTheCleanerAnswersNofile) {
    Rig rig;
    rig.fakes.script.cleaner_answer = GetParam().answer;
    rig.fakes.answers = {{kPromptIgnore, false}};
    rig.handler.handle("Trojan.X", kPath, kAskMe);
    ASSERT_EQ(rig.fakes.requests.size(), 1u);
    EXPECT_EQ(rig.fakes.requests[0].disinfect_enabled, GetParam().disinfect_enabled);
}

INSTANTIATE_TEST_SUITE_P(Rows, DisinfectOffered, ::testing::ValuesIn(kCleanerAnswerRows), test_support::RowName());

// Disinfect is greyed out under "nofile", yet choosing it anyway still reaches the handler and
// ends as "Disinfection failed". The second prompt opens on the choice left by the first, even
// though that choice is disabled.
TEST(ActionQuestion, DisinfectIsGreyedOutWithoutARemedyAndStaysSelected) {
    Rig rig;
    rig.fakes.answers = {{kPromptDisinfect, false}, {kPromptDisinfect, false}, {kPromptDelete, false}};
    rig.fakes.script.cleaner_answer = "nofile";
    EXPECT_EQ(rig.handler.handle("A", "/a", kAskMe).action_text, "Disinfection failed");
    EXPECT_EQ(rig.handler.handle("B", "/b", kAskMe).action_text, "Disinfection failed");
    rig.fakes.script.cleaner_answer = "exists";
    rig.handler.handle("C", "/c", kAskMe);
    ASSERT_EQ(rig.fakes.requests.size(), 3u);
    EXPECT_FALSE(rig.fakes.requests[0].disinfect_enabled);
    EXPECT_FALSE(rig.fakes.requests[1].disinfect_enabled);
    EXPECT_EQ(rig.fakes.requests[1].selected, kPromptDisinfect);  // the choice left last time
    EXPECT_TRUE(rig.fakes.requests[2].disinfect_enabled);
}

// The remembered choice lives in PromptMemory, not in the counters, so it outlives
// counters.reset(). Later kAskMe detections repeat Quarantine without prompting, whatever the
// remedy's outcome. An explicit code such as kIgnore bypasses the memory but leaves it set.
TEST(ActionQuestion, ApplyToAllRepeatsTheChoiceWithoutAskingForTheRestOfTheRun) {
    Rig rig;
    rig.fakes.answers = {{kPromptQuarantine, true}};
    EXPECT_EQ(rig.handler.handle("A", "/a", kAskMe).action_text, "Quarantined");
    rig.counters.reset();  // a later scan of the same program run
    rig.fakes.script.quarantine_result = "-1";
    EXPECT_EQ(rig.handler.handle("B", "/b", kAskMe).action_text, "Failed to Quarantine");
    EXPECT_EQ(rig.handler.handle("C", "/c", kIgnore).action_text, "Ignored");  // another code bypasses
    rig.fakes.script.quarantine_result = "/q/d";
    EXPECT_EQ(rig.handler.handle("D", "/d", kAskMe).action_text, "Quarantined");
    // Four detections, one prompt: only the first kAskMe asked.
    EXPECT_EQ(rig.fakes.requests.size(), 1u);
    EXPECT_TRUE(rig.memory.apply_to_all);
}

struct NameRow {
    const char* name;
    const char* path;
    const char* file_name;
};
void PrintTo(const NameRow& row, std::ostream* out) {
    *out << row.name;
}

// Only '/' separates components: a trailing slash or an empty path gives an empty name, and
// backslashes stay part of the name.
const NameRow kNameRows[] = {
    {"file_in_a_folder", "/home/u/a.exe", "a.exe"},
    {"file_at_the_top", "/a.exe", "a.exe"},
    {"folder_path", "/home/u/", ""},
    {"empty", "", ""},
    {"no_slash", "a.exe", "a.exe"},
    {"backslash_is_part_of_a_name", "/tmp/C:\\x\\y.exe", "C:\\x\\y.exe"},
};

class FileNamePart : public ::testing::TestWithParam<NameRow> {};

TEST_P(FileNamePart, IsTheTextAfterTheLastSlash) {
    EXPECT_EQ(file_name_part(GetParam().path), GetParam().file_name);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileNamePart, ::testing::ValuesIn(kNameRows), test_support::RowName());

// The new name is the old one plus ".blocked" in the same folder; the contents move and the old
// name disappears.
TEST(RenameToBlocked, GivesTheFileItsNewNameBesideTheOld) {
    test_support::TempDir folder;
    test_support::write_file(folder.file("a.exe"), "threat");
    EXPECT_TRUE(rename_to_blocked(folder.file("a.exe")));
    EXPECT_EQ(::access(folder.file("a.exe").c_str(), F_OK), -1);
    EXPECT_EQ(test_support::read_file(folder.file("a.exe.blocked")), "threat");
}

// An existing .blocked file makes the rename fail, and the reason names that file; both files keep
// their contents.
TEST(RenameToBlocked, NeverReplacesABlockedFile) {
    test_support::TempDir folder;
    test_support::write_file(folder.file("a.exe"), "threat");
    test_support::write_file(folder.file("a.exe.blocked"), "earlier");
    const RemedyOutcome outcome = rename_to_blocked(folder.file("a.exe"));
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.reason, "a file named " + folder.file("a.exe.blocked") + " is already there");
    EXPECT_EQ(test_support::read_file(folder.file("a.exe")), "threat");
    EXPECT_EQ(test_support::read_file(folder.file("a.exe.blocked")), "earlier");
}

// A missing file reports the system's error text. The NUL case matters because c_str() would stop
// at the NUL and name folder/a, so the remedy must refuse such a path instead.
TEST(RenameToBlocked, MissingOrEmptyPathsFailWithTheirReason) {
    test_support::TempDir folder;
    EXPECT_EQ(rename_to_blocked(folder.file("missing")).reason, "No such file or directory");
    EXPECT_EQ(rename_to_blocked("").reason, "the verdict named no file");
    EXPECT_EQ(rename_to_blocked(folder.file("a") + std::string(1, '\0') + "b").reason, "the path holds a NUL byte");
}

// Removing a name needs write permission on its folder, not on the file, so mode 0444 on the file
// does not stop the delete.
TEST(DeleteDetectedFile, AReadOnlyFileInAWritableFolderIsDeleted) {
    test_support::TempDir folder;
    test_support::write_file(folder.file("a.exe"), "threat");
    ASSERT_EQ(::chmod(folder.file("a.exe").c_str(), 0444), 0);
    EXPECT_TRUE(delete_detected_file(folder.file("a.exe")));
    EXPECT_EQ(::access(folder.file("a.exe").c_str(), F_OK), -1);
}

// The link itself is the detected file: deleting it must not follow it to the target.
TEST(DeleteDetectedFile, ALinkGoesAndItsTargetStays) {
    test_support::TempDir folder;
    test_support::write_file(folder.file("target"), "keep");
    ASSERT_EQ(::symlink("target", folder.file("link").c_str()), 0);
    EXPECT_TRUE(delete_detected_file(folder.file("link")));
    EXPECT_EQ(test_support::read_file(folder.file("target")), "keep");
}

TEST(DeleteDetectedFile, MissingFilesFoldersAndEmptyPathsFailWithTheirReason) {
    test_support::TempDir folder;
    ::mkdir(folder.file("sub").c_str(), 0755);
    EXPECT_EQ(delete_detected_file(folder.file("missing")).reason, "No such file or directory");
    // A folder is refused with the system's text rather than removed.
    EXPECT_EQ(delete_detected_file(folder.file("sub")).reason, "Is a directory");
    const RemedyOutcome empty = delete_detected_file("");
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.reason, "the verdict named no file");
}

// Another account swaps a folder of a detected path for a link to a folder of the user's holding
// a file of the same name: neither remedy may reach that file. The user's own links still lead.
TEST(DetectedFileRemedies, AFolderReachedThroughAnotherAccountsLinkIsLeftAlone) {
    // lchown to another account's ownership needs root, so the test skips otherwise.
    if (!test_support::is_root()) GTEST_SKIP() << "giving a link to another account needs root";
    constexpr uid_t kNobody = 65534;
    const struct {
        const char* name;
        // The same setup is run against each remedy through a function pointer.
        RemedyOutcome (*remedy)(const std::string&);
    } remedies[] = {{"delete", delete_detected_file}, {"rename", rename_to_blocked}};
    for (const auto& r : remedies) {
        SCOPED_TRACE(r.name);
        test_support::TempDir folder;
        ASSERT_EQ(::mkdir(folder.file("mine").c_str(), 0755), 0);
        // Mode 01777 is world-writable with the sticky bit, the kind of shared folder where
        // another account can plant a link.
        ASSERT_EQ(::mkdir(folder.file("shared").c_str(), 01777), 0);
        test_support::write_file(folder.file("mine/a.exe"), "keep");
        ASSERT_EQ(::symlink(folder.file("mine").c_str(), folder.file("shared/box").c_str()), 0);
        // The link is made to belong to another account, which is what the remedies must detect
        // along the path.
        ASSERT_EQ(::lchown(folder.file("shared/box").c_str(), kNobody, kNobody), 0);
        // This path resolves into mine/a.exe, but only through the other account's link, so the
        // remedy must refuse and leave the file untouched.
        const RemedyOutcome outcome = r.remedy(folder.file("shared/box/a.exe"));
        EXPECT_FALSE(outcome);
        EXPECT_EQ(outcome.reason, "its folder is reached through a link of another account");
        EXPECT_EQ(test_support::read_file(folder.file("mine/a.exe")), "keep");

        // A link made by the test's own account is followed, and the remedy reaches mine/a.exe;
        // for both delete and rename the original name is then gone.
        ASSERT_EQ(::symlink(folder.file("mine").c_str(), folder.file("own").c_str()), 0);
        EXPECT_TRUE(r.remedy(folder.file("own/a.exe")));
        EXPECT_EQ(::access(folder.file("mine/a.exe").c_str(), F_OK), -1);
    }
}

}  // namespace
