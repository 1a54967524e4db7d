/*
 * Trims tray notice texts by characters rather than by UTF-16 code units.
 */
#include "gui/shell/tray_notice.h"

QString first_characters(const QString& text, int count) {
    qsizetype end = 0;
    for (int taken = 0; taken < count && end < text.size(); ++taken)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return text.left(end);
}
