// The notification-area shell of the resident program: an icon whose click opens the windowed
// program, a timer that runs GuardianMonitor's check, and the tray message for its notices.
// Where no notification area exists (yet: at logon the panel may start after us), the checks go
// on, notices go to the log, and the icon is shown as soon as an area appears.
#pragma once
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <string>

#include "companions/guardian/guardian_monitor.h"
#include "platform/service_control.h"

namespace guardian {

class GuardianTray {
public:
    // `program_folder` holds the windowed program "vamgui".
    GuardianTray(std::unique_ptr<platform::ServiceControl> control, std::string program_folder);

    // Checks at once, then every kCheckInterval.
    void start();

private:
    void check();
    void show_icon_when_possible();
    void open_windowed_program() const;

    std::unique_ptr<platform::ServiceControl> control_;
    GuardianMonitor monitor_;
    std::string program_folder_;
    QSystemTrayIcon tray_;
    QTimer timer_;
    bool said_no_tray_ = false;
};

}  // namespace guardian
