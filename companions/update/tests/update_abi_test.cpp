// ExecNewProcess of the real libupdate.so: the program starts in its own folder, detached, with
// nothing of the caller's but standard output and error, and leaves no zombie; anything that is
// not an executable regular file starts nothing and is logged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "companions/update/include/update.h"
#include "test_support/exported_names.h"
#include "test_support/test_support.h"

namespace {

using test_support::read_file;
using test_support::write_file;

// Everything the started script reports about itself, written once it has finished.
struct Report {
    std::string folder;
    long session = 0;
    long group = 0;
    std::string descriptors;
};

// The script writes its working folder, its /proc stat line and its open descriptors into
// the folder it runs in, then renames the result into place so a reader never sees half.
constexpr const char* kScript =
    "#!/bin/sh\n"
    "{ pwd; cat /proc/$$/stat; ls /proc/$$/fd | tr '\\n' ' '; echo; } > report.tmp\n"
    "mv report.tmp report.txt\n";

// Waits for the report; the script is short, so a minute only guards against a hang.
std::optional<Report> await_report(const std::string& folder) {
    const std::string path = folder + "/report.txt";
    for (int i = 0; i < 60000 && ::access(path.c_str(), F_OK) != 0; ++i) ::usleep(1000);
    if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
    std::istringstream in(read_file(path));
    Report report;
    std::string stat;
    std::getline(in, report.folder);
    std::getline(in, stat);
    std::getline(in, report.descriptors);
    // Fields after the command name in parentheses: state, ppid, pgrp, session.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    char state = 0;
    long parent = 0;
    fields >> state >> parent >> report.group >> report.session;
    return report;
}

// Captures what the library writes to standard error during one call.
std::string logged_by(const std::function<void()>& call) {
    std::FILE* capture = std::tmpfile();
    const int saved = ::dup(2);
    ::fflush(stderr);
    ::dup2(::fileno(capture), 2);
    call();
    ::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(capture);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, capture)) text += buffer;
    std::fclose(capture);
    return text;
}

bool has_children() {
    errno = 0;
    return !(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

class ExecNewProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(bin_);
        write_file(script_, kScript);
        ::chmod(script_.c_str(), 0755);
    }

    test_support::TempDir dir_;
    const std::string root_ = [this] {
        char buffer[PATH_MAX];
        return std::string(::realpath(dir_.path().c_str(), buffer) ? buffer : dir_.path().c_str());
    }();
    const std::string bin_ = root_ + "/Update/Program";
    const std::string script_ = bin_ + "/install.sh";
};

TEST(UpdateExports, ExactlyExecNewProcess) {
    EXPECT_EQ(test_support::exported_names(UPDATE_LIBRARY), std::set<std::string>{"ExecNewProcess"});
}

TEST_F(ExecNewProcessTest, RunsInItsOwnFolderWithNothingOfTheCallersAndNoZombie) {
    // A descriptor without close-on-exec, as a careless host might hold one.
    const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 57);
    ASSERT_EQ(leaked, 57);
    const auto log = logged_by([&] { ExecNewProcess(script_.c_str(), true); });
    ::close(leaked);
    EXPECT_NE(log.find("update: started " + script_), std::string::npos) << log;

    const auto report = await_report(bin_);
    ASSERT_TRUE(report) << "the script did not run";
    EXPECT_EQ(report->folder, bin_);
    EXPECT_NE(report->descriptors.find("0 1 "), std::string::npos) << "descriptors not read: " << report->descriptors;
    EXPECT_EQ((" " + report->descriptors).find(" 57 "), std::string::npos) << report->descriptors;
    EXPECT_NE(report->session, static_cast<long>(::getsid(0))) << "true: a session of its own";
    EXPECT_FALSE(has_children()) << "the program or a helper was left as this process's child";
}

TEST_F(ExecNewProcessTest, FalseKeepsTheCallersSessionAndProcessGroup) {
    ExecNewProcess(script_.c_str(), false);
    const auto report = await_report(bin_);
    ASSERT_TRUE(report) << "the script did not run";
    EXPECT_EQ(report->folder, bin_);
    EXPECT_EQ(report->session, static_cast<long>(::getsid(0)));
    EXPECT_EQ(report->group, static_cast<long>(::getpgrp()));
    EXPECT_FALSE(has_children());
}

TEST_F(ExecNewProcessTest, RelativePathCountsFromTheCurrentFolder) {
    char saved[PATH_MAX];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    ExecNewProcess("Update/Program/install.sh", true);
    ASSERT_EQ(::chdir(saved), 0);
    const auto report = await_report(bin_);
    ASSERT_TRUE(report) << "the script did not run";
    EXPECT_EQ(report->folder, bin_);
}

// None of these may start anything; each is logged. The marker file would show a start.
TEST_F(ExecNewProcessTest, WhatCannotBeExecutedStartsNothingAndIsLogged) {
    const std::string marker = root_ + "/started";
    const std::string body = "#!/bin/sh\ntouch " + marker + "\n";
    write_file(bin_ + "/plain.sh", body);
    ::chmod((bin_ + "/plain.sh").c_str(), 0644);
    write_file(bin_ + "/no-interpreter", "touch " + marker + "\n");  // no "#!": not executable by the kernel
    ::chmod((bin_ + "/no-interpreter").c_str(), 0755);
    ::mkdir((bin_ + "/folder").c_str(), 0755);
    ::mkfifo((bin_ + "/fifo").c_str(), 0755);
    const struct {
        const char* name;
        std::string path;
        const char* logged;
    } rows[] = {
        {"not_executable", bin_ + "/plain.sh", "is not an executable regular file"},
        {"folder", bin_ + "/folder", "is not an executable regular file"},
        {"fifo", bin_ + "/fifo", "is not an executable regular file"},
        {"missing", bin_ + "/missing", "is not an executable regular file"},
        {"empty_path", "", "is not an executable regular file"},
        {"no_interpreter_line", bin_ + "/no-interpreter", "cannot execute: Exec format error"},
    };
    for (const auto& row : rows) {
        const auto log = logged_by([&] { ExecNewProcess(row.path.c_str(), true); });
        EXPECT_NE(log.find("update: not started: "), std::string::npos) << row.name << ": " << log;
        EXPECT_NE(log.find(row.logged), std::string::npos) << row.name << ": " << log;
        EXPECT_FALSE(has_children()) << row.name;
    }
    const auto log = logged_by([] { ExecNewProcess(nullptr, true); });
    EXPECT_NE(log.find("update: not started: "), std::string::npos) << log;
    EXPECT_EQ(::access(marker.c_str(), F_OK), -1) << "something started";
}

}  // namespace
