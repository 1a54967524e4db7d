// vamgui: the windowed program. The main window comes first (its creation reads the settings,
// loads the remediation database, makes the extension list editor and the threat prompt it owns
// and sets up the scan link); the message loop's first act shows the main window.
#include <QTimer>

#include "gui/shell/ApplicationIcon.h"
#include "gui/shell/ProgramSetup.h"
#include "gui/shell/TForm1.h"
#include "gui/shell/VamApplication.h"

int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    QApplication::setWindowIcon(applicationIcon());

    TForm1 form(programShellSetup());
    QTimer::singleShot(0, &form, [&form] {
        form.show();
        form.raise();
        form.activateWindow();
    });
    return QApplication::exec();
}
