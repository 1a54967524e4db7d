/*
 * Wires the tray icon, a repeating timer and a socket for blocked-program messages around the
 * monitor, the automatic updates and the scheduled-scan check. Each timer tick runs check(), which
 * retries showing the icon, logs and shows the monitor's result, then the notices from the updates
 * and from the scheduled scan. Notices fall back to the log when no icon is visible or messages
 * are unsupported. Socket messages are queued to the Qt event loop, so BlockedNotices is only
 * touched on the tray's thread.
 */
#include "companions/guardian/guardian_tray.h"

#include <unistd.h>
#include <QApplication>
#include <QMetaObject>
#include <QStyle>

#include "companions/update/include/update.h"
#include "gui/common/event_loop_wait.h"
#include "gui/updates/headless_update_run.h"
#include "platform/blocked_notice.h"
#include "platform/component_log.h"
#include "platform/message_socket.h"

namespace guardian {
namespace {

constexpr int kNoticeMilliseconds = 10000;

void log_line(const std::string& line) {
    platform::log_component_line("guardian", line);
}

}  // namespace

// Member order matters: monitor_ and restart_ take *control_, so control_ is declared and built
// first; the update lambda reaches restart_ through this only when an update runs, after
// construction.
GuardianTray::GuardianTray(std::unique_ptr<platform::ServiceControl> control, std::string program_folder,
                           std::string data_root)
    : control_(std::move(control)),
      monitor_(*control_),
      program_folder_(std::move(program_folder)),
      restart_(*control_, data_root, vam::wait_in_event_loop, log_line, std::string(platform::kDefaultInstance)),
      updates_({data_root + "/vam.ini", data_root,
                [this, data_root](updates::RunView& view) {
                    updates::run_headless_update({data_root, data_root + "/vam.ini"}, restart_, view);
                },
                vam::wait_in_event_loop, log_line},
               updates::AutomaticUpdates::Clock::now()),
      scheduled_scans_(data_root + "/" + scanning::kScanHistoryFileName) {
    tray_.setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    tray_.setToolTip(QStringLiteral("Varnolex Antimalware"));
    // Only a single or double click opens the window; other activations, such as the context menu,
    // do nothing.
    QObject::connect(&tray_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) open_windowed_program();
    });
    QObject::connect(&tray_, &QSystemTrayIcon::messageClicked, [this] { open_windowed_program(); });
    // kCheckInterval in milliseconds, 30 s giving 30000; the timer repeats until stopped.
    timer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kCheckInterval));
    QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
}

void GuardianTray::start() {
    // The first check runs at once rather than one interval later; listening starts last, after
    // the icon has had its first chance to show.
    check();
    timer_.start();
    listen_for_blocked_programs();
}

// Only the scan server (root's, or ours in a build tree) may tell us; the socket thread hands
// each message to the event loop, where the tray lives.
void GuardianTray::listen_for_blocked_programs() {
    const uid_t own = ::getuid();
    blocked_socket_ = std::make_unique<platform::MessageServer>(
        platform::blocked_notice_socket_name(own),
        [this](const std::shared_ptr<platform::ServerConnection>&, std::string message) {
            // Queued, so take_blocked_notice runs later on the event loop's thread; the message is
            // moved into the lambda because it must outlive this callback.
            QMetaObject::invokeMethod(
                &tray_, [this, message = std::move(message)] { take_blocked_notice(message); }, Qt::QueuedConnection);
        },
        [own](const platform::PeerCredentials& client) { return client.uid == 0 || client.uid == own; });
    // A failed listen is only logged; the tray goes on without blocked-program notices.
    if (!blocked_socket_->listen())
        log_line("cannot take notices of blocked programs: " + blocked_socket_->listen_error().message());
}

void GuardianTray::take_blocked_notice(const std::string& message) {
    const auto decision = blocked_notices_.take(message, BlockedNotices::Clock::now());
    if (!decision.log.empty()) log_line(decision.log);
    if (decision.notice) show_notice(decision.notice->title, decision.notice->text, QSystemTrayIcon::Warning);
}

void GuardianTray::show_icon_when_possible() {
    // said_no_tray_ is never reset, so the "no notification area" line is logged once and later
    // marks that the "appeared" line is due.
    if (tray_.isVisible()) return;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_.show();
        if (said_no_tray_) log_line("a notification area appeared; the icon is shown");
    } else if (!said_no_tray_) {
        said_no_tray_ = true;
        const std::string interval = std::to_string(kCheckInterval.count()) + " s";
        log_line("no notification area available; checking the scan server every " + interval +
                 ", notices go to this log");
    }
}

void GuardianTray::check() {
    show_icon_when_possible();
    const CheckResult result = monitor_.check();
    if (!result.log.empty()) log_line(result.log);
    // Icon and tooltip are set at every check, switching to the warning icon while the server is
    // down.
    const auto icon = result.running ? QStyle::SP_ComputerIcon : QStyle::SP_MessageBoxWarning;
    tray_.setIcon(QApplication::style()->standardIcon(icon));
    tray_.setToolTip(result.running ? QStringLiteral("Varnolex Antimalware")
                                    : QStringLiteral("Varnolex Antimalware\nScan server is not responding."));
    if (result.notice) show_notice(result.notice->title, result.notice->text, QSystemTrayIcon::Warning);
    for (const auto& notice : updates_.check(updates::AutomaticUpdates::Clock::now()))
        show_notice(notice.title, notice.text, QSystemTrayIcon::Information);
    if (const auto notice = scheduled_scans_.check(std::chrono::system_clock::now()))
        show_notice(notice->title, notice->text, QSystemTrayIcon::Warning);
}

void GuardianTray::show_notice(const std::string& title, const std::string& text, QSystemTrayIcon::MessageIcon icon) {
    if (tray_.isVisible() && QSystemTrayIcon::supportsMessages()) {
        tray_.showMessage(QString::fromStdString(title), QString::fromStdString(text), icon, kNoticeMilliseconds);
    } else {
        // Only the text is logged, not the title.
        log_line("notice: " + text);
    }
}

void GuardianTray::open_windowed_program() const {
    // Detached in a session of its own, so the window outlives this program; the update library
    // logs a missing or unusable vamgui.
    ExecNewProcess((program_folder_ + "/vamgui").c_str(), true);
}

}  // namespace guardian
