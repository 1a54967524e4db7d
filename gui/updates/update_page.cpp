/*
 * Connects an update run to the Qt page. runUpdate takes the data root's update lock, builds a
 * transport from the settings file's address and drives an UpdateRun that uses this page as its
 * view, so the run's log lines, progress and Stop state land on this page's widgets. The running_
 * and transport_ fields are shared with the Stop handler: they are set for the length of runUpdate
 * and cleared by a scope guard however the run ends. Stop acts in two ways: it aborts the transfer
 * under way, and it sets stopRequested_, which the run's next check or wait turns into
 * UpdateStopped.
 */
#include "gui/updates/update_page.h"

#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "gui/common/handler_connection.h"
#include "gui/common/message_boxes.h"
#include "gui/updates/http_transport.h"
#include "gui/updates/update_address.h"
#include "gui/updates/update_error.h"
#include "gui/updates/update_lock.h"
#include "ui_update_page.h"

UpdatePage::UpdatePage(UpdatePageSetup setup, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::UpdatePage>()), setup_(std::move(setup)) {
    ui_->setupUi(this);
    vam::on_click(stopButton(), this, &UpdatePage::stopbtnClick);
}

UpdatePage::~UpdatePage() = default;

bool UpdatePage::runUpdate(updates::ScanServerRestart& scan_server) {
    // wait() spins a nested event loop, so the window can ask for a second run while one lasts;
    // this refuses it without throwing.
    if (running_) return false;
    // The resident program's automatic update may be under way; a data root this user may not
    // write has no lock to take, and the run says what it cannot write.
    const updates::UpdateLock lock = updates::UpdateLock::try_take(setup_.data_root);
    // Only Busy refuses the run. With Unavailable the run goes on without a lock, and `lock` holds
    // no file.
    if (lock.outcome() == updates::UpdateLock::Outcome::Busy)
        throw updates::UpdateError("Another update is running. Try again when it has finished.");
    // Set only after the lock check, so a Busy refusal leaves the page idle and the guard below is
    // not yet armed.
    running_ = true;
    stopRequested_ = false;
    // The address is read at every run, so an administrator's change needs no restart.
    HttpTransport transport(updates::update_base_address(setup_.settings_file), setup_.stall_limit);
    // transport_ points at a local; RunEnd is declared after it, so it is destroyed first and
    // nulls the pointer before the transport goes away, and a late Stop click finds nothing to
    // abort.
    transport_ = &transport;
    struct RunEnd {
        UpdatePage& page;
        ~RunEnd() {
            page.running_ = false;
            page.transport_ = nullptr;
        }
    } end{*this};
    // The run holds references to the transport, the scan server and this page, all of which
    // outlive it because `run` is declared last.
    updates::UpdateRun run({setup_.data_root, transport, scan_server, *this, setup_.signature_valid,
                            setup_.start_program, setup_.merge_time_limit,
                            updates::packaged_programs_for(setup_.data_root)});
    run.run();
    return true;
}

// Ends a run at its next step, and a transfer at once.
void UpdatePage::stopbtnClick() {
    // Clicks outside a run are ignored, so a stale Stop cannot mark the next run as stopped.
    if (!running_) return;
    stopRequested_ = true;
    if (transport_) transport_->abort();
}

void UpdatePage::clear_log() {
    updateLog()->clear();
}

void UpdatePage::append_log(const std::string& line) {
    updateLog()->addItem(QString::fromStdString(line));
}

void UpdatePage::set_progress(int percent) {
    progressBar()->setValue(percent);
}

void UpdatePage::set_stop_enabled(bool enabled) {
    stopButton()->setEnabled(enabled);
}

void UpdatePage::show_update_page() {
    emit pageWanted();
}

void UpdatePage::show_tray_notice(const std::string& title, const std::string& text) {
    emit trayNoticeWanted(QString::fromStdString(title), QString::fromStdString(text));
}

void UpdatePage::show_completion() {
    vam::MessageBoxes::show(vam::MessageKind::Information, QStringLiteral("Check for update complete."));
}

// Checks before waiting, so a Stop pressed during a step ends the run without waiting the full
// duration.
void UpdatePage::wait(std::chrono::milliseconds duration) {
    if (stopRequested_) throw updates::UpdateStopped();
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    // A Stop click quits the loop early; the check after exec then turns it into UpdateStopped.
    const auto connection = connect(stopButton(), &QAbstractButton::clicked, &loop, &QEventLoop::quit);
    loop.exec();
    disconnect(connection);
    if (stopRequested_) throw updates::UpdateStopped();
}

QProgressBar* UpdatePage::progressBar() const {
    return ui_->ProgressBar1;
}

QListWidget* UpdatePage::updateLog() const {
    return ui_->updatelog;
}

QAbstractButton* UpdatePage::stopButton() const {
    return ui_->stopbtn;
}
