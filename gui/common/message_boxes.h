// The program's message boxes, in one place so that every planned message and the general error
// report look alike and tests can read what would have been shown instead of a modal dialog
// waiting for a click.
#pragma once
#include <QString>
#include <vector>

namespace vam {

// The application title: the taskbar text and the caption of plain message boxes and of the
// general error report.
inline constexpr const char* kApplicationTitle = "Varnolex Antimalware";

enum class MessageKind {
    Plain,        // application title, no icon
    Information,  // "Information", information icon
    Error,        // "Error", error icon
    Stop,         // the general error report: application title, stop icon
};

struct ShownMessage {
    MessageKind kind;
    QString title;
    QString text;
    bool operator==(const ShownMessage&) const = default;
};

class MessageBoxes {
public:
    // Shows the message modally with an OK button.
    static void show(MessageKind kind, const QString& text);
    static QString title(MessageKind kind);

    // Tests: keep the messages instead of showing them, until switched off again.
    static void record_instead_of_showing(bool record);
    static std::vector<ShownMessage> take_recorded();
};

}  // namespace vam
