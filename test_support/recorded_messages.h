// Test helper: the message boxes that would have been shown, one "kind | title | text" line
// each, in order, so a comparison failure prints them readably.
#pragma once
#include <QStringList>

#include "gui/common/message_boxes.h"

namespace test_support {

inline QStringList take_shown_messages() {
    const auto kind_name = [](vam::MessageKind kind) {
        switch (kind) {
            case vam::MessageKind::Plain:
                return QStringLiteral("plain");
            case vam::MessageKind::Information:
                return QStringLiteral("information");
            case vam::MessageKind::Error:
                return QStringLiteral("error");
            case vam::MessageKind::Stop:
                return QStringLiteral("stop");
        }
        return QString();
    };
    QStringList lines;
    for (const vam::ShownMessage& message : vam::MessageBoxes::take_recorded())
        lines << QStringLiteral("%1 | %2 | %3").arg(kind_name(message.kind), message.title, message.text);
    return lines;
}

}  // namespace test_support
