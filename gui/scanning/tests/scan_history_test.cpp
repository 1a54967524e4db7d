// The scan history file: its lines, appends from several programs, rotation, and what a crash
// in the middle of an append leaves.
#include "gui/scanning/scan_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support/test_support.h"

namespace {

using scanning::append_scan_record;
using scanning::read_scan_history;
using scanning::ScanRecord;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

std::chrono::system_clock::time_point at(std::int64_t seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// Time point that many seconds after the epoch; the line test shows 1'800'000'012 written as
// 2027-01-15T08:00:12Z.
ScanRecord record(std::int64_t files, std::string program = "vamscan") {
    // Start and end both shift with `files`, so records with different counts differ in every
    // field that depends on it, and each scan lasts 60 seconds: record(12) runs from 08:00:12Z to
    // 08:01:12Z.
    ScanRecord r;
    r.start = at(1'800'000'000 + files);
    r.end = at(1'800'000'060 + files);
    r.program = std::move(program);
    r.targets = {"/home/ann"};
    r.files = files;
    return r;
}

// Each record() call gets a distinct `files` count, so this list of counts shows which records
// were read back and in what order.
std::vector<std::int64_t> files_of(const std::vector<ScanRecord>& records) {
    std::vector<std::int64_t> files;
    files.reserve(records.size());
    for (const auto& r : records) files.push_back(r.files);
    return files;
}

TEST(ScanHistoryLine, IsOneJsonLineThatReadsBackWhole) {
    ScanRecord r = record(12);
    r.targets = {"/home/ann", "/srv/x\ny\xFF"};
    r.errors = 1;
    r.detections = {{"Name.Threat", "/home/ann/evil.exe", "Removed"},
                    {"Content.Threat", "/srv/x\ny\xFF/\"a\"", "Can't remove: Permission denied"}};
    const std::string line = scanning::history_line(r);
    EXPECT_TRUE(line.starts_with(
        R"({"start":"2027-01-15T08:00:12Z","end":"2027-01-15T08:01:12Z","program":"vamscan","targets":["/home/ann","/srv/x\ny\udcff"],"files":12,"errors":1,"detections":[{"name":"Name.Threat","path":"/home/ann/evil.exe","action":"Removed"},)"))
        << line;
    EXPECT_TRUE(line.ends_with("}]}\n"));
    // The only newline is the final character, so a record never spans two lines.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    // Parsing the line gives back a record equal to the one written, including the odd bytes.
    EXPECT_EQ(scanning::parse_history_line(line), r);
}

TEST(ScanHistoryLine, ForeignOrTornLinesDoNotReadBack) {
    const std::string whole = scanning::history_line(record(3));
    // Half a line, a JSON array, an empty object and an unreadable time are all refused.
    for (const std::string& line : {whole.substr(0, whole.size() / 2), std::string("[]"), std::string("{}"),
                                    std::string(R"({"start":"yesterday"})")}) {
        EXPECT_FALSE(scanning::parse_history_line(line).has_value()) << line;
    }
    std::string negative = whole;
    // The nine characters "files":3 become "files":-3; a negative count is refused too.
    negative.replace(negative.find("\"files\":3"), 9, "\"files\":-3");
    EXPECT_FALSE(scanning::parse_history_line(negative).has_value());
}

TEST(ScanHistoryFile, AppendsInOrderAndAMissingFileIsEmpty) {
    TempDir dir;
    const std::string history = dir.file("scan-history.jsonl");
    // Reading a history that does not exist yields no records rather than an error.
    EXPECT_TRUE(read_scan_history(history).empty());
    for (int files = 1; files <= 3; ++files) ASSERT_EQ(append_scan_record(history, record(files)), 0);
    EXPECT_EQ(files_of(read_scan_history(history)), (std::vector<std::int64_t>{1, 2, 3}));
    // Append answers 0 on success and an errno value on failure; it does not create a missing
    // folder.
    EXPECT_EQ(append_scan_record(dir.file("missing/history.jsonl"), record(1)), ENOENT);
}

// Permission bits including setuid, setgid and sticky, or 0 when the path cannot be stat'ed.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The history names files of every account root scanned: its group (the product's
// administrators) reads it, nobody else does, whatever the umask of the program that began it.
TEST(ScanHistoryFile, ANewHistoryIsReadByTheGroupAloneWhateverTheUmask) {
    // umask() returns the previous mask, restored after the loop so later tests see the process's
    // own.
    const mode_t umask_before = ::umask(022);
    for (const mode_t umask : {0, 022, 077}) {
        TempDir dir;
        ::chmod(dir.path().c_str(), 02775);
        const std::string history = dir.file("scan-history.jsonl");
        ::umask(umask);
        // The second append checks that the mode set on the first append survives a later append.
        ASSERT_EQ(append_scan_record(history, record(1)), 0);
        ASSERT_EQ(append_scan_record(history, record(2)), 0);
        EXPECT_EQ(mode_of(history), 0640u) << "umask " << std::oct << umask;
    }
    ::umask(umask_before);
    TempDir dir;
    const std::string history = dir.file("scan-history.jsonl");
    // An existing empty file at 0600 counts as just begun, so the first append sets 0640.
    write_file(history, "");
    ::chmod(history.c_str(), 0600);
    ASSERT_EQ(append_scan_record(history, record(1)), 0);
    EXPECT_EQ(mode_of(history), 0640u) << "an empty file of ours is one just begun";
    ::chmod(history.c_str(), 0660);
    // Once the file holds a record, the append leaves its 0660 mode alone.
    ASSERT_EQ(append_scan_record(history, record(2)), 0);
    EXPECT_EQ(mode_of(history), 0660u) << "a history with records keeps the mode it was given";
}

// Where an account's scans are recorded: the data root's history where it may append to it,
// else a history of its own.
class OwnHistoryFile : public ::testing::Test {
protected:
    // Both folders are 0755 and owned by the test's account, so another account can enter them but
    // not create files in them.
    void SetUp() override {
        ::chmod(dir_.path().c_str(), 0755);
        ASSERT_EQ(::mkdir(data_.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(home_.c_str(), 0755), 0);
    }
    // `body`'s answer as another account (nobody) whose state folder is home_/.local/state,
    // when the test runs as root; skipped otherwise.
    std::string as_another_account(const std::function<std::string()>& body) {
        // Only root can hand the folder to uid 65534 and drop to another account; otherwise the
        // caller sees "skipped" and skips.
        if (!test_support::is_root()) return "skipped";
        ::chown(home_.c_str(), 65534, 65534);
        const std::string answer_file = dir_.file("answer");
        write_file(answer_file, "");
        ::chmod(answer_file.c_str(), 0666);
        const int status = test_support::run_as_unprivileged([&] {
            write_file(answer_file, body());
            return 0;
        });
        EXPECT_EQ(status, 0);
        return read_file(answer_file);
    }

    // The later members are built from dir_, so it must stay declared first.
    TempDir dir_;
    const std::string data_ = dir_.file("data");
    const std::string home_ = dir_.file("home");
    const std::string state_ = home_ + "/.local/state";
    const std::string shared_ = data_ + "/scan-history.jsonl";
    const std::string own_ = state_ + "/varnolex/scan-history.jsonl";
};

TEST_F(OwnHistoryFile, IsTheDataRootsWhereThisAccountMayAppend) {
    // Asked before any history exists, the account still gets the shared path.
    EXPECT_EQ(scanning::own_history_file(data_, state_), shared_) << "a folder of our own, no history yet";
    ASSERT_EQ(append_scan_record(shared_, record(1)), 0);
    EXPECT_EQ(scanning::own_history_file(data_, state_), shared_);
    // Choosing the shared history must not create the account's state folder.
    EXPECT_FALSE(std::filesystem::exists(home_ + "/.local")) << "no folder made for nothing";
    EXPECT_EQ(scanning::own_history_file(data_, ""), shared_) << "an account without a home";
}

TEST_F(OwnHistoryFile, IsTheAccountsOwnWhereRootsHistoryMayOnlyBeRead) {
    // The shared history is begun by the test's account, so the other account can read it but not
    // append.
    ASSERT_EQ(append_scan_record(shared_, record(1, "vamscan (scheduled)")), 0);
    ::chmod(data_.c_str(), 0775);  // as the data root, whose group may write it
    const std::string own = as_another_account([&] { return scanning::own_history_file(data_, state_); });
    if (own == "skipped") GTEST_SKIP() << "another account needs root";
    EXPECT_EQ(own, own_);
    // The account's own folder is made private to it.
    EXPECT_EQ(mode_of(state_ + "/varnolex"), 0700u);
    EXPECT_EQ(files_of(read_scan_history(shared_)), (std::vector<std::int64_t>{1})) << "root's history untouched";
}

// The other account cannot create a file in data_, so it records in its own history, and the
// shared one is never begun.
TEST_F(OwnHistoryFile, IsTheAccountsOwnWhereNoHistoryMayBeBegun) {
    const std::string own = as_another_account([&] {
        const std::string path = scanning::own_history_file(data_, state_);
        return append_scan_record(path, record(7)) == 0 ? path : "not recorded";
    });
    if (own == "skipped") GTEST_SKIP() << "another account needs root";
    EXPECT_EQ(own, own_);
    EXPECT_EQ(files_of(read_scan_history(own_)), (std::vector<std::int64_t>{7}));
    EXPECT_FALSE(std::filesystem::exists(shared_));
}

TEST(ScanHistoryFile, ALineTornByACrashIsSkippedAndTheNextRecordStandsOnItsOwnLine) {
    TempDir dir;
    const std::string history = dir.file("scan-history.jsonl");
    const std::string torn = scanning::history_line(record(2));
    // A whole line followed by 40 bytes of the next with no newline, as a crash mid-append would
    // leave.
    write_file(history, scanning::history_line(record(1)) + torn.substr(0, 40));
    EXPECT_EQ(files_of(read_scan_history(history)), (std::vector<std::int64_t>{1}));
    ASSERT_EQ(append_scan_record(history, record(3)), 0);
    // Record 3 has to start on a fresh line; otherwise it would merge with the torn bytes and be
    // lost.
    EXPECT_EQ(files_of(read_scan_history(history)), (std::vector<std::int64_t>{1, 3}));
}

TEST(ScanHistoryFile, RotatesAtTheSizeKeepingOnePreviousFile) {
    TempDir dir;
    const std::string history = dir.file("scan-history.jsonl");
    const std::size_t line_size = scanning::history_line(record(1)).size();
    // rotate_at is two lines, so the third append moves the full file to history.1 and starts
    // anew; the fifth replaces the old .1, which held records 1 and 2.
    const std::size_t rotate_at = 2 * line_size;  // two records per file
    for (int files = 1; files <= 5; ++files) ASSERT_EQ(append_scan_record(history, record(files), rotate_at), 0);
    // 1 2 | 3 4 | 5: the first file went when the second was rotated.
    EXPECT_EQ(files_of(read_scan_history(history)), (std::vector<std::int64_t>{3, 4, 5}));
    // After rotation the current file holds only the fifth record.
    EXPECT_EQ(read_file(history), scanning::history_line(record(5)));
}

// Two programs append at once, rotating once on the way: every record is kept whole.
TEST(ScanHistoryFile, ConcurrentAppendsFromTwoProcessesLoseAndTearNothing) {
    TempDir dir;
    const std::string history = dir.file("scan-history.jsonl");
    constexpr int kEach = 300;
    // The limit is about 300 lines, so 600 appends rotate at least once.
    const std::size_t rotate_at = kEach * scanning::history_line(record(1000)).size();
    std::vector<pid_t> children;
    for (const char* program : {"first", "second"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < kEach; ++i)
                if (append_scan_record(history, record(1000 + i, program), rotate_at) != 0) ::_exit(1);
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    struct stat rotated {};
    // The rotated file must exist, proving a rotation happened while both children appended.
    EXPECT_EQ(::stat((history + ".1").c_str(), &rotated), 0);
    const auto records = read_scan_history(history);
    // All 600 records appear across the current and previous file, so the rotation lost none.
    ASSERT_EQ(records.size(), 2u * kEach);
    for (const char* program : {"first", "second"}) {
        std::int64_t next = 1000;
        // Within each program its records appear in the order it appended them, 1000 through 1299.
        for (const auto& r : records)
            if (r.program == program) {
                EXPECT_EQ(r.files, next++) << program;
            }
        EXPECT_EQ(next, 1000 + kEach) << program;
    }
}

}  // namespace
