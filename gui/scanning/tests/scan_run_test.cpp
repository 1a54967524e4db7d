// A scan run on a journal of what the window and the link were asked to do, in order: the walk
// and its requests, the masks of each scan mode, the size limit, the counters, the pacing and the
// fast pace's bound on waiting requests, Stop, a start from inside a running walk, a link that is
// or goes down, and "Scan finished!".
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/scanning/link_requests.h"
#include "gui/scanning/mask_matching.h"
#include "gui/scanning/run_exclusions.h"
#include "gui/scanning/scan_run.h"
#include "test_support/test_support.h"

namespace {

using namespace scanning;
using Journal = std::vector<std::string>;
using SendResult = scanlink::ScanLink::SendResult;

constexpr std::int64_t kMegabyte = 1'048'576;

// The window, the link and the pause in one: each call is written to the journal, paths
// relative to the scratch folder; answers come from the public fields.
class FakeWindow final : public RunView,
                         public RunChoices,
                         public RequestSender,
                         public scanlink::Pauses,
                         public EventPump {
public:
    explicit FakeWindow(std::string base) : base_(std::move(base) + "/") {}

    void scan_targets_enabled(bool enabled) override { journal.push_back(enabled ? "targets on" : "targets off"); }
    void counters_reset() override { journal.push_back("labels 0"); }
    void results_cleared() override { journal.push_back("results cleared"); }
    void walk_started() override { journal.push_back("walk started"); }
    void walk_ended() override {
        journal.push_back("walk ended");
        waiting_at_walk_end = waiting;
    }
    void file_requested(const std::string& path, std::int32_t scanned) override {
        journal.push_back("Scanned: " + std::to_string(scanned) + " " + relative(path));
        if (fail_on_request) throw std::runtime_error("label failed");
    }
    void scan_finished() override {
        journal.push_back("Scan finished!");
        if (on_scan_finished) on_scan_finished();
    }
    void no_connection() override { journal.push_back("no connection to server"); }

    int scan_mode() override { return mode; }
    int scan_pace() override { return pace; }
    std::vector<std::string> extension_list() override {
        journal.push_back("extension list read");
        return extensions;
    }
    int max_file_size_mb() override { return limit_mb; }
    int heuristics_level() override { return level; }
    std::vector<std::string> my_computer_roots() override {
        journal.push_back("roots read");
        return roots;
    }
    std::string choose_folder() override {
        journal.push_back("folder chosen");
        return folder;
    }
    Exclusions exclusions() override {
        Exclusions chosen;
        for (const std::string& entry : excluded) chosen.add(entry);
        return chosen;
    }

    bool prepare_run() override {
        journal.push_back("prepare run");
        return link_up;
    }
    SendResult send(const std::string& path, int heuristics) override {
        journal.push_back("send " + relative(path) + " " + std::to_string(heuristics));
        const auto scripted = send_results.find(relative(path));
        const SendResult result = scripted == send_results.end() ? SendResult::Sent : scripted->second;
        if (result == SendResult::Sent) most_waiting = std::max(most_waiting, ++waiting);
        return result;
    }
    void drain() override {
        journal.push_back("drain");
        waiting = 0;
    }
    // The scan server takes one waiting request per call that finds no room.
    bool wait_for_room(std::size_t limit, std::chrono::milliseconds) override {
        if (waiting <= limit) return true;
        --waiting;
        return false;
    }

    void sleep(std::chrono::milliseconds duration) override {
        journal.push_back("sleep " + std::to_string(duration.count()) + " ms");
    }

    void pump_events() override {
        journal.push_back("pump");
        ++pumps;
        if (on_pump) on_pump(pumps);
    }

    // The requests in the order they went out.
    std::vector<std::string> sent() const {
        std::vector<std::string> paths;
        for (const std::string& line : journal)
            if (line.starts_with("send ")) paths.push_back(line.substr(5, line.rfind(' ') - 5));
        return paths;
    }
    // The journal without the pumps, which the walk makes at every folder entry.
    Journal without_pumps() const {
        Journal lines;
        for (const std::string& line : journal)
            if (line != "pump") lines.push_back(line);
        return lines;
    }

    Journal journal;
    int mode = kAllFiles;
    int pace = kSpecifiedPace;
    std::vector<std::string> extensions;
    int limit_mb = 1;
    int level = 3;
    std::vector<std::string> roots;
    std::string folder;
    std::vector<std::string> excluded;  // exclusion list entries
    bool link_up = true;
    std::map<std::string, SendResult> send_results;  // by relative path; others are Sent
    std::function<void(int pump)> on_pump;           // told the count of pumps so far
    std::function<void()> on_scan_finished;
    bool fail_on_request = false;
    int pumps = 0;
    std::size_t waiting = 0;  // requests sent and not yet taken by the scan server
    std::size_t most_waiting = 0;
    std::size_t waiting_at_walk_end = 0;

private:
    std::string relative(const std::string& path) const {
        return path.starts_with(base_) ? path.substr(base_.size()) : path;
    }
    std::string base_;
};

// A scratch folder to fill with files, the fake window on it, and the run.
struct Rig {
    explicit Rig(std::chrono::milliseconds pause = kRequestPause, std::string mountinfo = kMountInfoPath,
                 std::size_t in_flight = kFastRequestsInFlight)
        : run({window, window, window, window, window, counters, pause, in_flight, std::move(mountinfo)}) {}

    void file(const std::string& relative, std::int64_t size = 1) const {
        const std::filesystem::path path = dir.file(relative);
        std::filesystem::create_directories(path.parent_path());
        test_support::write_file(path.string(), "");
        std::filesystem::resize_file(path, size);  // sparse: a megabyte costs no disk
    }
    std::string folder(const std::string& relative) const { return dir.file(relative); }

    test_support::TempDir dir;
    FakeWindow window{dir.path()};
    ScanCounters counters;
    ScanRun run;
};

Journal operator+(Journal first, const Journal& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const Journal kFolderStart{"targets off", "labels 0", "results cleared", "folder chosen", "prepare run"};
const Journal kMyComputerStart{"targets off", "labels 0", "results cleared", "roots read", "prepare run"};
const Journal kRunEnd{"targets on"};

// One file's request with the default pause, the heuristics level 3 and the count after it.
Journal request(const std::string& path, int scanned) {
    return {"send " + path + " 3", "Scanned: " + std::to_string(scanned) + " " + path, "sleep 5 ms", "drain"};
}

// The walk of one root that ends without a lost link.
Journal walk(const Journal& inside) {
    return Journal{"walk started"} + inside + Journal{"walk ended", "Scan finished!"};
}

TEST(ScanRunFolder, WalksTheChosenFolderWithARequestPauseAndDrainPerFile) {
    Rig rig;
    rig.file("root/b.exe");
    rig.file("root/a.exe");
    rig.file("root/sub/c.exe");
    rig.window.folder = rig.folder("root");
    rig.counters = {7, 3, 2};
    rig.run.scan_folder();

    // root: a.exe, b.exe, sub; then sub: c.exe. The events are pumped at every entry.
    const Journal files = Journal{"pump"} + request("root/a.exe", 1) + Journal{"pump"} + request("root/b.exe", 2) +
                          Journal{"pump", "pump"} + request("root/sub/c.exe", 3);
    EXPECT_EQ(rig.window.journal, kFolderStart + walk(files) + kRunEnd);
    EXPECT_EQ(rig.counters.scanned, 3);
    EXPECT_EQ(rig.counters.detections, 0);
    EXPECT_EQ(rig.counters.cured, 0);
    EXPECT_FALSE(rig.run.active());
}

TEST(ScanRunFolder, WithoutAPauseTheDrainFollowsTheRequest) {
    Rig rig(std::chrono::milliseconds(0));
    rig.file("root/a.exe");
    rig.window.folder = rig.folder("root");
    rig.run.scan_folder();
    EXPECT_EQ(rig.window.without_pumps(),
              kFolderStart + walk({"send root/a.exe 3", "Scanned: 1 root/a.exe", "drain"}) + kRunEnd);
}

TEST(ScanRunFolder, CancelledBrowserClearsTheRunAndWalksNothing) {
    Rig rig;
    rig.counters = {7, 3, 2};
    rig.run.scan_folder();
    EXPECT_EQ(rig.window.journal, (Journal{"targets off", "labels 0", "results cleared", "folder chosen"} + kRunEnd));
    EXPECT_EQ(rig.counters.scanned + rig.counters.detections + rig.counters.cured, 0);
}

TEST(ScanRunMyComputer, WalksEachRootInTurnWithScanFinishedAfterEach) {
    Rig rig;
    rig.file("one/a.exe");
    rig.file("two/b.exe");
    rig.window.roots = {rig.folder("one"), rig.folder("two")};
    rig.run.scan_my_computer();
    EXPECT_EQ(rig.window.without_pumps(),
              kMyComputerStart + walk(request("one/a.exe", 1)) + walk(request("two/b.exe", 2)) + kRunEnd);
}

TEST(ScanRunMyComputer, MasksAreTakenAnewForEachRoot) {
    Rig rig;
    rig.file("one/a.txt");
    rig.file("two/b.txt");
    rig.file("two/c.exe");
    rig.window.roots = {rig.folder("one"), rig.folder("two")};
    rig.window.on_scan_finished = [&] { rig.window.mode = kPredefinedFiles; };
    rig.run.scan_my_computer();
    EXPECT_EQ(rig.window.sent(), (std::vector<std::string>{"one/a.txt", "two/c.exe"}));
}

// Which of the folder's files each scan mode requests, in walk order.
struct MaskRow {
    const char* name;
    int mode;
    std::vector<std::string> extensions;
    std::vector<std::string> requested;
};
void PrintTo(const MaskRow& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<std::string> kMaskFolder = {"HOSTS",    "REPORT.PDF", "autorun.inf", "notes.txt",
                                              "page.htm", "report.pdf", "setup.exe"};

const MaskRow kMaskRows[] = {
    {"all_files_take_names_without_a_dot_too", kAllFiles, {}, kMaskFolder},
    {"predefined_files_without_regard_to_case",
     kPredefinedFiles,
     {},
     {"HOSTS", "REPORT.PDF", "page.htm", "report.pdf", "setup.exe"}},
    {"custom_extensions_and_whole_names", kCustom, {".txt", "", "autorun.inf"}, {"autorun.inf", "notes.txt"}},
    {"custom_list_without_masks_takes_every_file", kCustom, {""}, kMaskFolder},
    {"no_selection_is_all_files", 7, {".txt"}, kMaskFolder},
};

class ScanRunMasks : public ::testing::TestWithParam<MaskRow> {};

TEST_P(ScanRunMasks, SelectTheRequestedFiles) {
    Rig rig;
    for (const std::string& name : kMaskFolder) rig.file("root/" + name);
    rig.window.folder = rig.folder("root");
    rig.window.mode = GetParam().mode;
    rig.window.extensions = GetParam().extensions;
    rig.run.scan_folder();

    std::vector<std::string> requested;
    for (const std::string& name : GetParam().requested) requested.push_back("root/" + name);
    EXPECT_EQ(rig.window.sent(), requested);
    const bool read = std::ranges::count(rig.window.journal, "extension list read") == 1;
    EXPECT_EQ(read, GetParam().mode == kCustom);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScanRunMasks, ::testing::ValuesIn(kMaskRows), test_support::RowName());

// One file of the given size under the given limit; a file over it is neither sent nor counted,
// and no pause or drain follows.
struct SizeRow {
    const char* name;
    int limit_mb;
    std::int64_t size;
    bool requested;
};
void PrintTo(const SizeRow& row, std::ostream* out) {
    *out << row.name;
}

const SizeRow kSizeRows[] = {
    {"empty", 1, 0, true},
    {"exactly_the_limit", 1, kMegabyte, true},
    {"one_byte_over", 1, kMegabyte + 1, false},
    {"exactly_a_larger_limit", 3, 3 * kMegabyte, true},
    {"one_byte_over_a_larger_limit", 3, 3 * kMegabyte + 1, false},
    {"limit_below_one_is_one", 0, kMegabyte + 1, false},
};

class ScanRunSizeLimit : public ::testing::TestWithParam<SizeRow> {};

TEST_P(ScanRunSizeLimit, IsInclusive) {
    Rig rig;
    rig.file("root/file.bin", GetParam().size);
    rig.window.folder = rig.folder("root");
    rig.window.limit_mb = GetParam().limit_mb;
    rig.run.scan_folder();

    const Journal files = GetParam().requested ? request("root/file.bin", 1) : Journal{};
    EXPECT_EQ(rig.window.without_pumps(), kFolderStart + walk(files) + kRunEnd);
    EXPECT_EQ(rig.counters.scanned, GetParam().requested ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScanRunSizeLimit, ::testing::ValuesIn(kSizeRows), test_support::RowName());

// What the link makes of one/b.exe, the second of four files on two roots: only requests that
// went out are counted; a link that goes down ends the walk and the run with "no connection to
// server".
struct SendRow {
    const char* name;
    SendResult second;
    const char* after_second;  // a file not sent is neither counted nor paced nor drained
    std::vector<std::string> sent;
    std::int32_t scanned;
    const char* last_message;
    bool second_root_walked;
};
void PrintTo(const SendRow& row, std::ostream* out) {
    *out << row.name;
}

const SendRow kSendRows[] = {
    {"sent",
     SendResult::Sent,
     "Scanned: 2 one/b.exe",
     {"one/a.exe", "one/b.exe", "one/c.exe", "two/d.exe"},
     4,
     "Scan finished!",
     true},
    {"path_refused_is_skipped",
     SendResult::PathRefused,
     "pump",
     {"one/a.exe", "one/b.exe", "one/c.exe", "two/d.exe"},
     3,
     "Scan finished!",
     true},
    {"link_down_ends_the_run",
     SendResult::LinkDown,
     "pump",
     {"one/a.exe", "one/b.exe"},
     1,
     "no connection to server",
     false},
};

class ScanRunSendResults : public ::testing::TestWithParam<SendRow> {};

TEST_P(ScanRunSendResults, DecideCountAndWalk) {
    Rig rig;
    for (const char* name : {"one/a.exe", "one/b.exe", "one/c.exe", "two/d.exe"}) rig.file(name);
    rig.window.roots = {rig.folder("one"), rig.folder("two")};
    rig.window.send_results["one/b.exe"] = GetParam().second;
    rig.run.scan_my_computer();

    EXPECT_EQ(rig.window.sent(), GetParam().sent);
    EXPECT_EQ(rig.counters.scanned, GetParam().scanned);
    const Journal& journal = rig.window.journal;
    const auto send_b = std::find(journal.begin(), journal.end(), "send one/b.exe 3");
    ASSERT_LT(send_b + 1, journal.end());
    EXPECT_EQ(send_b[1], GetParam().after_second);
    const Journal tail(journal.end() - 2, journal.end());
    EXPECT_EQ(tail, (Journal{GetParam().last_message, "targets on"}));
    EXPECT_EQ(std::ranges::count(journal, "walk started"), GetParam().second_root_walked ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScanRunSendResults, ::testing::ValuesIn(kSendRows), test_support::RowName());

// The link still down after the one re-link: the run says so and walks nothing.
struct LinkDownRow {
    const char* name;
    std::function<void(ScanRun&)> start;
    const char* target_read;
};
void PrintTo(const LinkDownRow& row, std::ostream* out) {
    *out << row.name;
}

class ScanRunLinkDown : public ::testing::TestWithParam<LinkDownRow> {};

TEST_P(ScanRunLinkDown, ShowsNoConnectionAndWalksNothing) {
    Rig rig;
    rig.file("root/a.exe");
    rig.window.roots = {rig.folder("root")};
    rig.window.folder = rig.folder("root");
    rig.window.link_up = false;
    GetParam().start(rig.run);
    EXPECT_EQ(rig.window.journal, (Journal{"targets off", "labels 0", "results cleared", GetParam().target_read,
                                           "prepare run", "no connection to server", "targets on"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, ScanRunLinkDown,
                         ::testing::Values(LinkDownRow{"my_computer", &ScanRun::scan_my_computer, "roots read"},
                                           LinkDownRow{"folder", &ScanRun::scan_folder, "folder chosen"}),
                         test_support::RowName());

// Stop pressed at a given folder entry of a two-root "My Computer" run: the walk ends there
// (the entry's file is not requested), "Scan finished!" is shown for that root only.
// The fast pace sends without pause or drain, never lets more than the bound wait, runs the
// window's events while it waits for room, shows the last request, and lets every request go out
// before the walk ends.
TEST(ScanRunFastPace, KeepsAtMostTheBoundWaitingAndEmptiesTheQueueBeforeTheWalkEnds) {
    constexpr std::size_t kBound = 4;
    Rig rig(kRequestPause, kMountInfoPath, kBound);
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i) {
        const std::string name = "root/f" + std::to_string(100 + i) + ".exe";
        rig.file(name);
        expected.push_back(name);
    }
    rig.window.folder = rig.folder("root");
    rig.window.pace = kFastPace;
    rig.run.scan_folder();

    EXPECT_EQ(rig.window.sent(), expected);
    EXPECT_EQ(rig.counters.scanned, 30);
    EXPECT_EQ(rig.window.most_waiting, kBound);
    EXPECT_EQ(rig.window.waiting_at_walk_end, 0u);
    EXPECT_EQ(
        std::ranges::count_if(rig.window.journal,
                              [](const std::string& line) { return line == "drain" || line.starts_with("sleep"); }),
        0);
    // One pump at the folder entry; the others while waiting for room, at least one per request
    // beyond the bound.
    EXPECT_GE(rig.window.pumps, 1 + 30 - static_cast<int>(kBound));
    const Journal lines = rig.window.without_pumps();
    const Journal tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (Journal{"Scanned: 30 root/f129.exe", "walk ended", "Scan finished!", "targets on"}));
}

TEST(ScanRunFastPace, StopWhileWaitingForRoomSendsNothingMore) {
    Rig rig(kRequestPause, kMountInfoPath, 2);
    for (int i = 0; i < 10; ++i) rig.file("root/f" + std::to_string(i) + ".exe");
    rig.window.folder = rig.folder("root");
    rig.window.pace = kFastPace;
    rig.window.on_pump = [&](int pump) {
        if (pump == 3) rig.run.stop();
    };
    rig.run.scan_folder();

    const auto sent = rig.window.sent().size();
    EXPECT_GE(sent, 2u);
    EXPECT_LT(sent, 10u);
    EXPECT_EQ(rig.window.pumps, 3);
    EXPECT_EQ(rig.counters.scanned, static_cast<std::int32_t>(sent));
    const Journal tail(rig.window.journal.end() - 3, rig.window.journal.end());
    EXPECT_EQ(tail, (Journal{"walk ended", "Scan finished!", "targets on"}));
}

// The run hands the list to its walk: an excluded folder is left out whole and a name pattern
// leaves out files and folders alike (the walk's tests show an excluded folder is never opened).
TEST(ScanRunExclusions, LeaveOutWhatTheListNames) {
    Rig rig;
    for (const char* name : {"root/a.exe", "root/skip/b.exe", "root/keep/c.exe", "root/keep/d.tmp", "root/tmp/e.exe"})
        rig.file(name);
    rig.window.folder = rig.folder("root");
    rig.window.excluded = {rig.folder("root/skip"), "*.tmp", "TMP"};
    rig.run.scan_folder();
    EXPECT_EQ(rig.window.sent(), (std::vector<std::string>{"root/a.exe", "root/keep/c.exe"}));
    EXPECT_EQ(rig.run.walked_roots(), std::vector<std::string>{rig.folder("root")});
}

// The window's runs: the data root's list, and always its quarantine, whose copies a walk would
// otherwise act on again; a list that cannot be read is logged and leaves out the quarantine only.
TEST(RunExclusions, TheQuarantineAlwaysAndTheListWhenItCanBeRead) {
    test_support::TempDir data;
    std::vector<std::string> log;
    const auto logged = [&](const std::string& line) { log.push_back(line); };
    test_support::write_file(data.file("exclude.lst"), "*.iso\n/srv/backups\n");
    const Exclusions read = run_exclusions(data.path(), logged);
    for (const std::string& path : {data.file("Quarantine"), data.file("Quarantine/a.exe"),
                                    std::string("/srv/backups/x"), std::string("/home/u/disk.iso")})
        EXPECT_TRUE(read.excludes(path)) << path;
    EXPECT_FALSE(read.excludes(data.file("Quarantined.exe")));
    EXPECT_FALSE(read.excludes("/home/u/a.exe"));
    EXPECT_TRUE(log.empty());

    std::filesystem::remove(data.file("exclude.lst"));
    std::filesystem::create_directory(data.file("exclude.lst"));
    const Exclusions unreadable = run_exclusions(data.path(), logged);
    EXPECT_TRUE(unreadable.excludes(data.file("Quarantine/a.exe")));
    EXPECT_FALSE(unreadable.excludes("/home/u/disk.iso"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.front().ends_with("; this scan leaves out only the quarantine")) << log.front();
}

struct StopRow {
    const char* name;
    int at_pump;
    std::vector<std::string> sent;
};
void PrintTo(const StopRow& row, std::ostream* out) {
    *out << row.name;
}

const StopRow kStopRows[] = {
    {"at_the_first_entry", 1, {}},
    {"between_two_files", 2, {"one/a.exe"}},
    {"before_the_last_file", 3, {"one/a.exe", "one/b.exe"}},
};

class ScanRunStop : public ::testing::TestWithParam<StopRow> {};

TEST_P(ScanRunStop, EndsTheWalkAtTheNextEntryAndTheRunAfterThatRoot) {
    Rig rig;
    for (const char* name : {"one/a.exe", "one/b.exe", "one/c.exe", "two/d.exe"}) rig.file(name);
    rig.window.roots = {rig.folder("one"), rig.folder("two")};
    rig.window.on_pump = [&](int pump) {
        if (pump == GetParam().at_pump) rig.run.stop();
    };
    rig.run.scan_my_computer();

    EXPECT_EQ(rig.window.sent(), GetParam().sent);
    EXPECT_EQ(rig.counters.scanned, static_cast<std::int32_t>(GetParam().sent.size()));
    EXPECT_EQ(rig.window.pumps, GetParam().at_pump);
    EXPECT_EQ(std::ranges::count(rig.window.journal, "walk started"), 1);
    const Journal tail(rig.window.journal.end() - 3, rig.window.journal.end());
    EXPECT_EQ(tail, (Journal{"walk ended", "Scan finished!", "targets on"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, ScanRunStop, ::testing::ValuesIn(kStopRows), test_support::RowName());

TEST(ScanRunStopFlag, AStopBetweenRunsHoldsBackNoLaterRun) {
    Rig rig;
    for (const char* name : {"one/a.exe", "two/b.exe"}) rig.file(name);
    rig.window.roots = {rig.folder("one"), rig.folder("two")};
    rig.window.folder = rig.folder("one");
    rig.run.stop();  // nothing walks: only the flag is set
    rig.run.scan_folder();
    EXPECT_EQ(rig.window.sent(), (std::vector<std::string>{"one/a.exe"}));
    rig.run.scan_my_computer();
    EXPECT_EQ(rig.window.sent(), (std::vector<std::string>{"one/a.exe", "one/a.exe", "two/b.exe"}));
}

TEST(ScanRunAbort, EndsTheWalkAtTheNextEntry) {
    Rig rig;
    for (const char* name : {"root/a.exe", "root/b.exe"}) rig.file(name);
    rig.window.folder = rig.folder("root");
    rig.window.on_pump = [&](int pump) {
        if (pump == 2) rig.run.abort_walk();
    };
    rig.run.scan_folder();
    EXPECT_EQ(rig.window.sent(), (std::vector<std::string>{"root/a.exe"}));
    EXPECT_EQ(rig.window.pumps, 2);
}

// Both scan targets pressed from inside a running walk, as the event pump could deliver them:
// neither touches the running scan (its counters, list, masks, Stop or "Scan finished!").
TEST(ScanRunNestedStart, DoesNothingWhileARunWalks) {
    Rig rig;
    for (const char* name : {"one/a.exe", "one/b.txt", "two/c.exe"}) rig.file(name);
    rig.window.roots = {rig.folder("two")};
    rig.window.folder = rig.folder("one");
    bool active_inside = false;
    rig.window.on_pump = [&](int pump) {
        if (pump != 2) return;
        active_inside = rig.run.active();
        rig.window.mode = kPredefinedFiles;  // a nested start would take these masks over
        rig.window.journal.push_back("nested starts");
        rig.run.scan_my_computer();
        rig.run.scan_folder();
        rig.window.journal.push_back("nested starts returned");
    };
    rig.run.scan_folder();

    EXPECT_TRUE(active_inside);
    EXPECT_FALSE(rig.run.active());
    const Journal files =
        request("one/a.exe", 1) + Journal{"nested starts", "nested starts returned"} + request("one/b.txt", 2);
    EXPECT_EQ(rig.window.without_pumps(), kFolderStart + walk(files) + kRunEnd);
    EXPECT_EQ(rig.counters.scanned, 2);
}

// The window's general error report shows the error; the scan target buttons come back, and
// Stop stays enabled without "Scan finished!".
TEST(ScanRunError, EscapingTheWalkEndsTheRun) {
    Rig rig;
    for (const char* name : {"root/a.exe", "root/b.exe"}) rig.file(name);
    rig.window.folder = rig.folder("root");
    rig.window.fail_on_request = true;
    EXPECT_THROW(rig.run.scan_folder(), std::runtime_error);
    const Journal expected{"walk started", "send root/a.exe 3", "Scanned: 1 root/a.exe"};
    EXPECT_EQ(rig.window.without_pumps(), kFolderStart + expected + kRunEnd);
    EXPECT_FALSE(rig.run.active());
}

// The window's link is made late and destroyed when the window closes, even from inside a walk.
TEST(LinkRequests, AMissingLinkIsALinkThatIsDown) {
    scanlink::RequestedPaths requested;
    LinkRequests requests([] { return static_cast<scanlink::ScanLink*>(nullptr); }, requested);
    EXPECT_FALSE(requests.prepare_run());
    EXPECT_EQ(requests.send("/home/u/a.exe", 3), SendResult::LinkDown);
    requests.drain();
    EXPECT_EQ(requested.held(), 0u);
}

// A tmpfs mounted below the scanned folder: a "Folder" run enters it by the mount table, unless
// the table says it is a kernel file system; "My Computer" never leaves a root's own.
class ScanRunMounts : public ::testing::Test {
protected:
    void SetUp() override {
        seed.file("root/a.exe");
        std::filesystem::create_directories(seed.folder("root/mem"));
        if (::mount("tmpfs", seed.folder("root/mem").c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root with CAP_SYS_ADMIN)";
        mounted = true;
        seed.file("root/mem/b.exe");
    }
    void TearDown() override {
        if (mounted) ::umount(seed.folder("root/mem").c_str());
    }
    Rig seed;
    bool mounted = false;
};

TEST_F(ScanRunMounts, AFolderRunEntersATmpfsBelowIt) {
    seed.window.folder = seed.folder("root");
    seed.run.scan_folder();
    EXPECT_EQ(seed.window.sent(), (std::vector<std::string>{"root/a.exe", "root/mem/b.exe"}));
}

TEST_F(ScanRunMounts, MyComputerStaysOnTheRootsFileSystem) {
    seed.window.roots = {seed.folder("root")};
    seed.run.scan_my_computer();
    EXPECT_EQ(seed.window.sent(), std::vector<std::string>{"root/a.exe"});
}

TEST_F(ScanRunMounts, TheRunsMountTableDecides) {
    char real[4096];
    ASSERT_NE(::realpath(seed.folder("root/mem").c_str(), real), nullptr);
    const std::string table = seed.folder("mountinfo");
    test_support::write_file(
        table, "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:9 / " + std::string(real) + " rw - proc proc rw\n");
    Rig rig(kRequestPause, table);
    rig.window.folder = seed.folder("root");
    rig.run.scan_folder();
    // The fake window names paths relative to its own scratch folder, so these come whole.
    EXPECT_EQ(rig.window.sent(), std::vector<std::string>{seed.folder("root/a.exe")});
}

}  // namespace
