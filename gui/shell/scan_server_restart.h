// The scan server's restart and re-link as the update run needs them, through the supervision
// the main window owns: one service control and one supervisor kept across runs, waiting in the
// window's event loop.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "gui/scanlink/request_relinker.h"
#include "gui/scanlink/scan_server_supervisor.h"
#include "gui/updates/update_run.h"
#include "platform/service_control.h"

class WindowScanServerRestart final : public updates::ScanServerRestart {
public:
    struct Parts {
        // Empty: no service control here, and a restart is refused.
        std::function<std::unique_ptr<platform::ServiceControl>()> make_control;
        scanlink::SupervisionDialogs& dialogs;
        scanlink::Pauses& pauses;
        // The link to make again; null when the window has none (it has been closed).
        std::function<scanlink::RequestRelinker*()> link;
        std::string version_list_path;
    };

    explicit WindowScanServerRestart(Parts parts);
    ~WindowScanServerRestart() override;
    WindowScanServerRestart(const WindowScanServerRestart&) = delete;
    WindowScanServerRestart& operator=(const WindowScanServerRestart&) = delete;

    // Throws UpdateError with the service manager's text when a step is refused.
    void restart(std::chrono::milliseconds pause) override;
    void relink() override;
    // The scan page's offer when there is no connection: start the server and link to it. False
    // when there is no service control here.
    bool startAndLink();

private:
    scanlink::ScanServerSupervisor& supervisor();

    Parts parts_;
    std::unique_ptr<platform::ServiceControl> control_;
    std::unique_ptr<scanlink::RequestRelinker> relinker_;
    std::unique_ptr<scanlink::ScanServerSupervisor> supervisor_;
};
