// The application object of the windowed program: its title, its look (font, colours), and the
// last net of the general error report for errors that escape an event handler.
#pragma once
#include <QApplication>

namespace vam {

// Tahoma is not on Linux. DejaVu Sans Condensed stands to Tahoma as DejaVu Sans (Bitstream Vera)
// stands to Verdana, Tahoma's wider sibling: the nearest shapes and widths we can install.
inline constexpr const char* kFontFamily = "DejaVu Sans Condensed";
inline constexpr const char* kFallbackFontFamily = "DejaVu Sans";
inline constexpr int kFontPointSize = 8;

class VamApplication : public QApplication {
public:
    VamApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The look shared by every window of the program; VamApplication applies it, tests too.
void apply_look();

}  // namespace vam
