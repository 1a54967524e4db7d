#include "companions/guardian/guardian_tray.h"

#include <QApplication>
#include <QStyle>

#include "companions/update/include/update.h"
#include "platform/component_log.h"

namespace guardian {
namespace {

constexpr int kNoticeMilliseconds = 10000;

}  // namespace

GuardianTray::GuardianTray(std::unique_ptr<platform::ServiceControl> control, std::string program_folder)
    : control_(std::move(control)), monitor_(*control_), program_folder_(std::move(program_folder)) {
    tray_.setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    tray_.setToolTip(QStringLiteral("Varnolex Antimalware"));
    QObject::connect(&tray_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) open_windowed_program();
    });
    QObject::connect(&tray_, &QSystemTrayIcon::messageClicked, [this] { open_windowed_program(); });
    timer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kCheckInterval));
    QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
}

void GuardianTray::start() {
    check();
    timer_.start();
}

void GuardianTray::show_icon_when_possible() {
    if (tray_.isVisible()) return;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_.show();
        if (said_no_tray_) platform::log_component_line("guardian", "a notification area appeared; the icon is shown");
    } else if (!said_no_tray_) {
        said_no_tray_ = true;
        const std::string interval = std::to_string(kCheckInterval.count()) + " s";
        platform::log_component_line("guardian", "no notification area available; checking the scan server every " +
                                                     interval + ", notices go to this log");
    }
}

void GuardianTray::check() {
    show_icon_when_possible();
    const CheckResult result = monitor_.check();
    if (!result.log.empty()) platform::log_component_line("guardian", result.log);
    const auto icon = result.running ? QStyle::SP_ComputerIcon : QStyle::SP_MessageBoxWarning;
    tray_.setIcon(QApplication::style()->standardIcon(icon));
    tray_.setToolTip(result.running ? QStringLiteral("Varnolex Antimalware")
                                    : QStringLiteral("Varnolex Antimalware\nScan server is not responding."));
    if (!result.notice) return;
    if (tray_.isVisible() && QSystemTrayIcon::supportsMessages()) {
        tray_.showMessage(QString::fromStdString(result.notice->title), QString::fromStdString(result.notice->text),
                          QSystemTrayIcon::Warning, kNoticeMilliseconds);
    } else {
        platform::log_component_line("guardian", "notice: " + result.notice->text);
    }
}

void GuardianTray::open_windowed_program() const {
    // Detached in a session of its own, so the window outlives this program; the update library
    // logs a missing or unusable vamgui.
    ExecNewProcess((program_folder_ + "/vamgui").c_str(), true);
}

}  // namespace guardian
