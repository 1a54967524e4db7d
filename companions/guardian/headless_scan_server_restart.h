// The scan server's restart after an automatic update: the window's supervision steps (find the
// service, stop, pause, wait for the stop, start, then wait up to 20 s until it answers), with no
// dialog: what a window would show goes to the resident program's log.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "gui/scanlink/scan_server_supervisor.h"
#include "gui/updates/update_run.h"
#include "platform/service_control.h"

namespace guardian {

class HeadlessScanServerRestart final : public updates::ScanServerRestart {
public:
    using Wait = std::function<void(std::chrono::milliseconds)>;
    using Log = std::function<void(const std::string& line)>;

    // `instance` names the scan server's sockets; the server answers once its request socket
    // takes a connection.
    HeadlessScanServerRestart(platform::ServiceControl& control, std::string data_root, Wait wait, Log log,
                              std::string instance);
    ~HeadlessScanServerRestart() override;
    HeadlessScanServerRestart(const HeadlessScanServerRestart&) = delete;
    HeadlessScanServerRestart& operator=(const HeadlessScanServerRestart&) = delete;

    // Throws UpdateError with the service manager's text when a step is refused.
    void restart(std::chrono::milliseconds pause) override;
    void relink() override;

private:
    class Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace guardian
