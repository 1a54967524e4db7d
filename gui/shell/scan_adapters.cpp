#include "gui/shell/scan_adapters.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <thread>
#include <utility>

#include "gui/common/error_report.h"
#include "gui/common/message_boxes.h"
#include "gui/shell/threat_prompt.h"

scanning::PromptAnswer ThreatPromptQuestion::ask(const scanning::PromptRequest& request) {
    static const std::string prefix = "Has been detected as ";
    static const std::string suffix = " What should be done with the file?";
    // ThreatPrompt builds the question itself from the detection name.
    std::string name = request.question_label;
    if (name.starts_with(prefix) && name.ends_with(suffix))
        name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const ThreatPrompt::Choice choice =
        prompt_.ask(QString::fromStdString(name), QString::fromStdString(request.path_label),
                    request.disinfect_enabled ? QString() : QStringLiteral("nofile"));
    return {static_cast<int>(choice.action), choice.applyToAll};
}

void LabelCounters::detections_raised(std::int32_t count) {
    detections_.setText(QStringLiteral("Detections: ") + QString::number(count));
}

void LabelCounters::cured_raised(std::int32_t count) {
    cured_.setText(QStringLiteral("Cured: ") + QString::number(count));
}

scanlink::SupervisionDialogs::Answer MessageBoxSupervisionDialogs::ask_error(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    const int result = box.exec();
    if (result == QMessageBox::Yes) return Answer::Yes;
    if (result == QMessageBox::No) return Answer::No;
    return Answer::Closed;
}

void MessageBoxSupervisionDialogs::show_error(const std::string& text) {
    vam::MessageBoxes::show(vam::MessageKind::Error, QString::fromStdString(text));
}

void MessageBoxSupervisionDialogs::show_information(const std::string& text) {
    vam::MessageBoxes::show(vam::MessageKind::Information, QString::fromStdString(text));
}

void MessageBoxSupervisionDialogs::report_error(const std::string& text) {
    vam::show_error_report(QString::fromStdString(text));
}

void SleepPauses::sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

VerdictRelay::VerdictRelay(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

void VerdictRelay::deliver(const platform::PeerCredentials& peer, std::string message) {
    {
        // One verdict at a time, whichever connection brings it: the handler works on one
        // current detection, and the threat prompt must not open over itself. A second
        // connection's verdict waits here until the first one's handler has returned.
        std::unique_lock lock(mutex_);
        turn_.wait(lock, [this] { return closed_ || inFlight_ == 0; });
        if (closed_) return;
        ++inFlight_;
    }
    QMetaObject::invokeMethod(
        this,
        [this, &peer, &message] {
            if (closedOnMain_) return;
            ++running_;
            vam::run_handler([&] { handler_(peer, message); });
            if (--running_ == 0 && whenIdle_)
                QMetaObject::invokeMethod(this, std::exchange(whenIdle_, {}), Qt::QueuedConnection);
        },
        Qt::BlockingQueuedConnection);
    const std::lock_guard lock(mutex_);
    --inFlight_;
    returned_.notify_all();
    turn_.notify_one();
}

void VerdictRelay::whenIdle(std::function<void()> action) {
    if (running_ == 0)
        action();
    else
        whenIdle_ = std::move(action);
}

void VerdictRelay::close() {
    closedOnMain_ = true;
    std::unique_lock lock(mutex_);
    closed_ = true;
    turn_.notify_all();
    // A sink counted in flight has posted its call or is about to: each round runs what has been
    // posted (as a no-op) and waits a little for the rest. Handlers running below this call on
    // the main thread's stack return only after it.
    while (inFlight_ > running_) {
        lock.unlock();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        lock.lock();
        returned_.wait_for(lock, std::chrono::milliseconds(10), [this] { return inFlight_ <= running_; });
    }
}
