// The guardian program itself, started offscreen from a scratch application folder (no scan
// server there, and no notification area offscreen): it must come up, say that it has no
// notification area and that the server is not running, and keep running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(GuardianProgram, StartsOffscreenWithoutANotificationAreaAndKeepsChecking) {
    const test_support::TempDir dir;
    fs::copy_file(GUARDIAN_PROGRAM, dir.file("guardian"));
    fs::copy_file(UPDATE_LIBRARY, dir.file("libupdate.so"));

    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const std::string program = dir.file("guardian");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::dup2(err[1], 2);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);

    // Read what it logs until both lines are there or it ends; a minute only guards a hang.
    std::string log;
    const auto has = [&](const char* text) { return log.find(text) != std::string::npos; };
    pollfd fd{err[0], POLLIN, 0};
    while (!(has("guardian: no notification area available") && has("guardian: scan server not running (state 1)"))) {
        if (::poll(&fd, 1, 60000) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n <= 0) break;
        log.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    EXPECT_TRUE(has("guardian: no notification area available")) << log;
    EXPECT_TRUE(has("guardian: scan server not running (state 1)")) << log;
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "guardian ended: " << log;
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n" << log;
}

}  // namespace
