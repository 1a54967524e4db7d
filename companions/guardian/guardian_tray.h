// The notification-area shell of the resident program: an icon whose click opens the windowed
// program, a timer that runs GuardianMonitor's check, the automatic updates and the look at the
// newest scheduled scan, and the tray message for their notices.
// Where no notification area exists (yet: at logon the panel may start after us), the checks go
// on, notices go to the log, and the icon is shown as soon as an area appears.
#pragma once
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <string>

#include "companions/guardian/blocked_notices.h"
#include "companions/guardian/guardian_monitor.h"
#include "companions/guardian/headless_scan_server_restart.h"
#include "companions/guardian/scheduled_scan_notice.h"
#include "gui/updates/automatic_updates.h"
#include "platform/message_server.h"
#include "platform/service_control.h"

namespace guardian {

class GuardianTray {
public:
    // `program_folder` holds the windowed program "vamgui"; `data_root` the settings and what
    // the updates install.
    GuardianTray(std::unique_ptr<platform::ServiceControl> control, std::string program_folder, std::string data_root);

    // Checks at once, then every kCheckInterval, and takes the scan server's notices of programs
    // it refused to run.
    void start();

private:
    void check();
    void show_icon_when_possible();
    void show_notice(const std::string& title, const std::string& text, QSystemTrayIcon::MessageIcon icon);
    void open_windowed_program() const;
    void listen_for_blocked_programs();
    void take_blocked_notice(const std::string& message);

    std::unique_ptr<platform::ServiceControl> control_;
    GuardianMonitor monitor_;
    std::string program_folder_;
    HeadlessScanServerRestart restart_;
    updates::AutomaticUpdates updates_;
    ScheduledScanNotices scheduled_scans_;
    QSystemTrayIcon tray_;
    QTimer timer_;
    bool said_no_tray_ = false;
    BlockedNotices blocked_notices_;
    std::unique_ptr<platform::MessageServer> blocked_socket_;  // last: its thread uses the rest
};

}  // namespace guardian
