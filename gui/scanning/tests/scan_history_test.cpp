// The scan history file: its lines, appends from several programs, rotation, and what a crash
// in the middle of an append leaves.
#include "gui/scanning/scan_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

ScanRecord record(std::int64_t files, std::string program = "vamscan") {
    ScanRecord r;
    r.start = at(1'800'000'000 + files);
    r.end = at(1'800'000'060 + files);
    r.program = std::move(program);
    r.targets = {"/home/ann"};
    r.files = files;
    return r;
}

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
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(scanning::parse_history_line(line), r);
}

TEST(ScanHistoryLine, ForeignOrTornLinesDoNotReadBack) {
    const std::string whole = scanning::history_line(record(3));
    for (const std::string& line : {whole.substr(0, whole.size() / 2), std::string("[]"), std::string("{}"),
                                    std::string(R"({"start":"yesterday"})")}) {
        EXPECT_FALSE(scanning::parse_history_line(line).has_value()) << line;
    }
    std::string negative = whole;
    negative.replace(negative.find("\"files\":3"), 9, "\"files\":-3");
    EXPECT_FALSE(scanning::parse_history_line(negative).has_value());
}

TEST(ScanHistoryFile, AppendsInOrderAndAMissingFileIsEmpty) {
    TempDir dir;
    const std::string history = dir.file("scan-history.jsonl");
    EXPECT_TRUE(read_scan_history(history).empty());
    for (int files = 1; files <= 3; ++files) ASSERT_EQ(append_scan_record(history, record(files)), 0);
    EXPECT_EQ(files_of(read_scan_history(history)), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(append_scan_record(dir.file("missing/history.jsonl"), record(1)), ENOENT);
}

// The installed data root is shared by the product's group: so is a history started there.
TEST(ScanHistoryFile, ANewHistoryIsWritableByTheGroupThatMayWriteItsFolder) {
    const mode_t umask_before = ::umask(022);
    for (const mode_t folder_mode : {0775, 0755}) {
        TempDir dir;
        ::chmod(dir.path().c_str(), folder_mode);
        const std::string history = dir.file("scan-history.jsonl");
        ASSERT_EQ(append_scan_record(history, record(1)), 0);
        struct stat file {};
        ASSERT_EQ(::stat(history.c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, folder_mode == 0775 ? 0664u : 0644u) << std::oct << folder_mode;
    }
    ::umask(umask_before);
}

TEST(ScanHistoryFile, ALineTornByACrashIsSkippedAndTheNextRecordStandsOnItsOwnLine) {
    TempDir dir;
    const std::string history = dir.file("scan-history.jsonl");
    const std::string torn = scanning::history_line(record(2));
    write_file(history, scanning::history_line(record(1)) + torn.substr(0, 40));
    EXPECT_EQ(files_of(read_scan_history(history)), (std::vector<std::int64_t>{1}));
    ASSERT_EQ(append_scan_record(history, record(3)), 0);
    EXPECT_EQ(files_of(read_scan_history(history)), (std::vector<std::int64_t>{1, 3}));
}

TEST(ScanHistoryFile, RotatesAtTheSizeKeepingOnePreviousFile) {
    TempDir dir;
    const std::string history = dir.file("scan-history.jsonl");
    const std::size_t line_size = scanning::history_line(record(1)).size();
    const std::size_t rotate_at = 2 * line_size;  // two records per file
    for (int files = 1; files <= 5; ++files) ASSERT_EQ(append_scan_record(history, record(files), rotate_at), 0);
    // 1 2 | 3 4 | 5: the first file went when the second was rotated.
    EXPECT_EQ(files_of(read_scan_history(history)), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_EQ(read_file(history), scanning::history_line(record(5)));
}

// Two programs append at once, rotating once on the way: every record is kept whole.
TEST(ScanHistoryFile, ConcurrentAppendsFromTwoProcessesLoseAndTearNothing) {
    TempDir dir;
    const std::string history = dir.file("scan-history.jsonl");
    constexpr int kEach = 300;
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
    EXPECT_EQ(::stat((history + ".1").c_str(), &rotated), 0);
    const auto records = read_scan_history(history);
    ASSERT_EQ(records.size(), 2u * kEach);
    for (const char* program : {"first", "second"}) {
        std::int64_t next = 1000;
        for (const auto& r : records)
            if (r.program == program) {
                EXPECT_EQ(r.files, next++) << program;
            }
        EXPECT_EQ(next, 1000 + kEach) << program;
    }
}

}  // namespace
