/*
 * Serves the update run's restart and re-link of the scan server. The service control, the
 * relinker and the supervisor are created on first use and kept for later calls. The relinker
 * looks up the window's link at every call, so it follows a link that startconnection replaced or
 * that closing the window removed. Without make_control, restart throws, relink does nothing and
 * startAndLink returns false.
 */
#include "gui/shell/scan_server_restart.h"

#include "gui/updates/update_error.h"

namespace {

// Follows the window's current link, which "startconnection" may have replaced.
class CurrentLink final : public scanlink::RequestRelinker {
public:
    explicit CurrentLink(std::function<scanlink::RequestRelinker*()> link) : link_(std::move(link)) {}
    bool startconnection() override {
        scanlink::RequestRelinker* link = link_();
        // A null link, as after the window is closed, counts as failure.
        return link && link->startconnection();
    }
    bool connect_again() override {
        scanlink::RequestRelinker* link = link_();
        return link && link->connect_again();
    }

private:
    std::function<scanlink::RequestRelinker*()> link_;
};

}  // namespace

WindowScanServerRestart::WindowScanServerRestart(Parts parts) : parts_(std::move(parts)) {}

WindowScanServerRestart::~WindowScanServerRestart() = default;

void WindowScanServerRestart::restart(std::chrono::milliseconds pause) {
    if (!parts_.make_control) throw updates::UpdateError("The scan server cannot be restarted from this program.");
    try {
        supervisor().RestartScanServer(pause);
    } catch (const scanlink::SupervisionError& error) {
        // Supervision errors are rethrown as UpdateError carrying the same text.
        throw updates::UpdateError(error.what());
    }
}

void WindowScanServerRestart::relink() {
    if (parts_.make_control) supervisor().RelinkAfterRestart();
}

bool WindowScanServerRestart::startAndLink() {
    if (!parts_.make_control) return false;
    supervisor().StartAndLink();
    return true;
}

scanlink::ScanServerSupervisor& WindowScanServerRestart::supervisor() {
    if (!supervisor_) {
        // control_ and relinker_ are built before the supervisor because it is handed references
        // to both; they stay alive as members for as long as it does.
        control_ = parts_.make_control();
        relinker_ = std::make_unique<CurrentLink>(parts_.link);
        supervisor_ = std::make_unique<scanlink::ScanServerSupervisor>(*control_, parts_.dialogs, parts_.pauses,
                                                                       *relinker_, parts_.version_list_path);
    }
    return *supervisor_;
}
