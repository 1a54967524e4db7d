// guardian: the resident program started at logon. It sits in the notification area, checks the
// scan server every 30 seconds, gives notice when it does not run, runs the automatic updates
// when they are on, and opens the windowed program when clicked.
#include <QApplication>
#include <exception>

#include "companions/guardian/guardian_tray.h"
#include "platform/app_paths.h"
#include "platform/component_log.h"
#include "platform/service_control_factory.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnolex Antimalware"));
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        guardian::GuardianTray tray(platform::make_service_control(), platform::program_root(), platform::data_root());
        tray.start();
        return QApplication::exec();
    } catch (const std::exception& error) {
        platform::log_component_line("guardian", std::string("cannot watch the scan server: ") + error.what());
        return 1;
    }
}
