/*
 * Carries out the scan server supervisor's dialogs with Qt message boxes, and its pauses either as
 * a plain thread sleep or as a wait inside the event loop. Only ask_error builds its own box,
 * because it needs a Yes or No answer. The other three dialogs hand their text to the shared
 * message-box and error-report helpers.
 */
#include "gui/shell/supervision_dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <thread>

#include "gui/common/error_report.h"
#include "gui/common/event_loop_wait.h"
#include "gui/common/message_boxes.h"

scanlink::SupervisionDialogs::Answer MessageBoxSupervisionDialogs::ask_error(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // Enter answers Yes and Escape answers No; exec blocks in its own event loop until the box is
    // answered.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    const int result = box.exec();
    if (result == QMessageBox::Yes) return Answer::Yes;
    if (result == QMessageBox::No) return Answer::No;
    // A result that matches neither button is reported as Closed.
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
    // Blocks the calling thread, so a window on that thread does not repaint until the pause ends.
    std::this_thread::sleep_for(duration);
}

void EventLoopPauses::sleep(std::chrono::milliseconds duration) {
    vam::wait_in_event_loop(duration);
}
