/*
 * Shows each message as a modal box, or, while recording is on, appends its kind, title and text
 * to a shared list that tests take back.
 */
#include "gui/common/message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace vam {
namespace {

bool g_recording = false;
std::vector<ShownMessage> g_recorded;

// Error and Stop share the critical icon; the return after the switch covers a value outside the
// enum.
QMessageBox::Icon icon_of(MessageKind kind) {
    switch (kind) {
        case MessageKind::Plain:
            return QMessageBox::NoIcon;
        case MessageKind::Information:
            return QMessageBox::Information;
        case MessageKind::Error:
        case MessageKind::Stop:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

QString MessageBoxes::title(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information:
            return QStringLiteral("Information");
        case MessageKind::Error:
            return QStringLiteral("Error");
        case MessageKind::Plain:
        case MessageKind::Stop:
            break;
    }
    return QString::fromLatin1(kApplicationTitle);
}

void MessageBoxes::show(MessageKind kind, const QString& text) {
    // Recording returns before any dialog is built, so no box waits for a click.
    if (g_recording) {
        g_recorded.push_back({kind, title(kind), text});
        return;
    }
    QMessageBox box(icon_of(kind), title(kind), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void MessageBoxes::record_instead_of_showing(bool record) {
    g_recording = record;
    // The list is cleared both when recording is switched on and when it is switched off, so
    // recording starts empty.
    g_recorded.clear();
}

std::vector<ShownMessage> MessageBoxes::take_recorded() {
    return std::exchange(g_recorded, {});
}

}  // namespace vam
