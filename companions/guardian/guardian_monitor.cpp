/*
 * Turns one service-state reading per call into a CheckResult. It gives a log line only when the
 * state differs from the previous call's, and one notice per outage after kChecksBeforeNotice
 * consecutive readings other than running.
 */
#include "companions/guardian/guardian_monitor.h"

namespace guardian {

CheckResult GuardianMonitor::check() {
    const int state = control_.current_state();
    CheckResult result;
    result.running = state == platform::service_state::kRunning;
    if (state != last_state_) {
        result.log =
            result.running ? "scan server running" : "scan server not running (state " + std::to_string(state) + ")";
        if (!control_.last_error().empty()) result.log += ": " + control_.last_error();
        last_state_ = state;
    }
    if (result.running) {
        checks_down_ = 0;
        noticed_ = false;
        return result;
    }
    // The counter keeps growing through a long outage; noticed_ alone keeps a second notice from
    // coming.
    if (++checks_down_ >= kChecksBeforeNotice && !noticed_) {
        noticed_ = true;
        result.notice = Notice{"Varnolex Antimalware", "Scan server is not responding."};
    }
    return result;
}

}  // namespace guardian
