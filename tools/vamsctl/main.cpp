// vamsctl: starts, stops and reports the scan server through the same service control the
// windowed program uses (the system service when installed, the staged server otherwise).
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "platform/service_control.h"
#include "platform/service_control_factory.h"

namespace {

constexpr const char* kUsage =
    "Usage: vamsctl start|stop|status\n"
    "Controls the Varnolex scan server: the system service when installed, otherwise the\n"
    "vams of this program's folder.\n"
    "Exit status: 0 success (status: running), 1 failure, 2 wrong usage, 3 status: not running.\n";

const char* state_name(int state) {
    switch (state) {
        case platform::service_state::kStopped:
            return "stopped";
        case platform::service_state::kStartPending:
            return "starting";
        case platform::service_state::kStopPending:
            return "stopping";
        case platform::service_state::kRunning:
            return "running";
        case platform::service_state::kContinuePending:
            return "continuing";
        case platform::service_state::kPausePending:
            return "pausing";
        case platform::service_state::kPaused:
            return "paused";
        default:
            return "unknown";
    }
}

}  // namespace

// The stop command runs on after stop() returns, and the service manager may refuse it; a stop
// counts once the server no longer runs. Bounded like the init script's own wait.
static bool stop_finished(platform::ServiceControl& service) {
    for (int checks = 0; checks < 1200; ++checks) {
        const int state = service.current_state();
        if (state != platform::service_state::kStopPending) return state != platform::service_state::kRunning;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

int main(int argc, char** argv) {
    const std::string command = argc == 2 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (command != "start" && command != "stop" && command != "status") {
        std::cerr << kUsage;
        return 2;
    }
    try {
        const auto service = platform::make_service_control();
        if (command == "status") {
            const int state = service->current_state();
            std::cout << "Varnolex AM Scan Server: " << state_name(state) << "\n";
            if (state == platform::service_state::kUnknown && !service->last_error().empty())
                std::cerr << "vamsctl: " << service->last_error() << "\n";
            return state == platform::service_state::kRunning ? 0 : 3;
        }
        const bool done = command == "start" ? service->start() : service->stop();
        if (!done) {
            std::cerr << "vamsctl: " << service->last_error() << "\n";
            return 1;
        }
        if (command == "stop" && !stop_finished(*service)) {
            std::cerr << "vamsctl: the scan server is still running: the stop was refused or did not finish\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "vamsctl: " << e.what() << "\n";
        return 1;
    }
}
