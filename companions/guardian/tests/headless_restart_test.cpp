// The automatic updates' scan server restart: the real scan server of a scratch application
// folder, run by the staged service control on a private instance, is stopped and started again
// and answers afterwards; a stop the service manager refuses ends the update with its text.
#include "companions/guardian/headless_scan_server_restart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gui/updates/update_error.h"
#include "platform/command_runner.h"
#include "platform/message_client.h"
#include "platform/message_socket.h"
#include "platform/process_probe.h"
#include "platform/staged_service_control.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A name unique per process and per call, so parallel test processes and successive tests each get
// their own sockets.
std::string private_instance() {
    static std::atomic<int> counter{0};
    return "guardian-restart-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

class StagedServer : public ::testing::Test {
protected:
    // Stages a scratch folder with a link to the built server, copies of both signature files and
    // an installed.txt, then starts the server and waits until its request socket answers.
    void SetUp() override {
        fs::create_symlink(VAMS_PATH, dir_.file("vams"));
        for (const char* name : {"signatures.vdb", "names.vdb"})
            fs::copy_file(std::string(APP_DIR) + "/" + name, dir_.file(name));
        // The file the restart's supervisor is given as data_root + "/installed.txt", with
        // data_root being this folder.
        test_support::write_file(dir_.file("installed.txt"), "0.1.0\r\n0\r\n");
        ASSERT_TRUE(control_.start()) << control_.last_error();
        ASSERT_TRUE(answers_within(10s));
    }
    // Stops a server left running, then waits up to 100 times 100 ms, 10 s in all, for the stopped
    // state.
    void TearDown() override {
        if (control_.current_state() == platform::service_state::kRunning) control_.stop();
        for (int i = 0; i < 100 && control_.current_state() != platform::service_state::kStopped; ++i)
            std::this_thread::sleep_for(100ms);
    }

    // Polls every 50 ms by connecting to the request socket, so a patience of 1 s gives 20 tries.
    bool answers_within(std::chrono::milliseconds patience) const {
        for (auto waited = 0ms; waited < patience; waited += 50ms) {
            platform::MessageClient client(platform::request_socket_name(instance_), {});
            if (client.try_connect()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The pid file's content; a changed content means a new process after the restart.
    std::string daemon_pid() const { return test_support::read_file(control_.pid_file()); }

    test_support::TempDir dir_;
    const std::string instance_ = private_instance();
    // Runs the server without real-time scanning, on the private instance, with one worker.
    platform::StagedServiceControl control_{
        dir_.file("vams"), std::make_unique<platform::ProcessCommandRunner>(), std::make_unique<platform::ProcProbe>(),
        std::vector<std::string>{"--no-realtime", "--instance", instance_, "--workers", "1", "--sigs",
                                 dir_.file("signatures.vdb"), "--names", dir_.file("names.vdb")}};
    std::vector<std::string> log_;
};

TEST_F(StagedServer, RestartRunsANewServerThatAnswersOnceRelinked) {
    guardian::HeadlessScanServerRestart restart(
        control_, dir_.path(), [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        [this](const std::string& line) { log_.push_back(line); }, instance_);
    const std::string before = daemon_pid();
    restart.restart(400ms);
    restart.relink();
    EXPECT_EQ(control_.current_state(), platform::service_state::kRunning);
    // A different pid shows that the server was stopped and started again rather than left
    // running.
    EXPECT_NE(daemon_pid(), before);
    EXPECT_TRUE(answers_within(1s));
    // A clean restart writes nothing to the log.
    EXPECT_EQ(log_, std::vector<std::string>{});
}

// Answers as a service manager that refuses to stop the server.
class RefusingControl final : public platform::ServiceControl {
public:
    // Reports running and hands out the name vams, so the restart gets as far as the refused stop.
    int current_state() override { return platform::service_state::kRunning; }
    bool start() override { return true; }
    bool stop() override {
        error_ = "Access denied.";
        return false;
    }
    std::optional<std::string> key_name_from_display_name(std::string_view) override { return "vams"; }
    const std::string& last_error() const override { return error_; }

private:
    std::string error_;
};

TEST(HeadlessScanServerRestart, ARefusedStopEndsTheUpdateWithTheManagersText) {
    RefusingControl control;
    test_support::TempDir dir;
    guardian::HeadlessScanServerRestart restart(
        control, dir.path(), [](std::chrono::milliseconds) {}, [](const std::string&) {}, private_instance());
    try {
        restart.restart(700ms);
        FAIL() << "the refused stop went unreported";
    } catch (const updates::UpdateError& error) {
        // The what() text is the control's last_error, unchanged.
        EXPECT_STREQ(error.what(), "Access denied.");
    }
}

}  // namespace
