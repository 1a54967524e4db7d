// What the resident program decides at each check of the scan server, apart from any window
// system so that it can be tested with a scripted service control.
//
// Only state 4 counts as running. A notice is due once the server has been found not running at
// two checks in a row (so a restart after an update, seen at one check, is no alarm), and once
// per outage: after the server has been seen running again, the next outage is noticed anew.
#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "platform/service_control.h"

namespace guardian {

inline constexpr std::chrono::seconds kCheckInterval{30};
inline constexpr int kChecksBeforeNotice = 2;

struct Notice {
    std::string title;
    std::string text;
};

struct CheckResult {
    bool running = false;
    std::optional<Notice> notice;
    std::string log;  // a line for the log when the state changed, else empty
};

class GuardianMonitor {
public:
    explicit GuardianMonitor(platform::ServiceControl& control) : control_(control) {}

    CheckResult check();

private:
    platform::ServiceControl& control_;
    int last_state_ = -1;
    int checks_down_ = 0;
    bool noticed_ = false;
};

}  // namespace guardian
