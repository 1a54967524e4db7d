#include "gui/common/vam_application.h"

#include <QFont>
#include <QPalette>
#include <QStyleFactory>

#include "gui/common/error_report.h"
#include "gui/common/message_boxes.h"

namespace vam {

VamApplication::VamApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromLatin1(kApplicationTitle));
    // The main window ends the program when it closes, even while another window is open.
    setQuitOnLastWindowClosed(false);
    apply_look();
}

bool VamApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_current_exception();
        return false;
    }
}

void apply_look() {
    // One style on every desktop, so the window looks as drawn whatever the user's theme is.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QFont font;
    font.setFamilies({QString::fromLatin1(kFontFamily), QString::fromLatin1(kFallbackFontFamily)});
    font.setPointSize(kFontPointSize);
    QApplication::setFont(font);

    QPalette palette = QApplication::palette();
    const QColor window(100, 103, 104);
    const QColor text(240, 242, 242);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    // Fusion shades button faces lighter than this; the face still carries the text at 4.5:1.
    palette.setColor(QPalette::Button, QColor(66, 70, 72));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Base, QColor(250, 251, 251));
    palette.setColor(QPalette::Text, QColor(30, 34, 36));
    // Dark enough for white text at 4.5:1 (the lighter teal of the pictures gives 3.2:1).
    palette.setColor(QPalette::Highlight, QColor(32, 122, 114));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(250, 251, 251));
    palette.setColor(QPalette::ToolTipText, QColor(30, 34, 36));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(170, 174, 175));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(170, 174, 175));
    QApplication::setPalette(palette);
}

}  // namespace vam
