// vamgui: the windowed program. The main window comes first (its creation reads the settings,
// loads the remediation database, makes the extension list editor and the threat prompt it owns
// and sets up the scan link); the message loop's first act shows the main window.
#include <QTimer>

#include "gui/common/vam_application.h"
#include "gui/shell/application_icon.h"
#include "gui/shell/main_window.h"
#include "gui/shell/program_setup.h"

int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    QApplication::setWindowIcon(application_icon());

    MainWindow window(program_shell_setup());
    QTimer::singleShot(0, &window, [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    });
    return QApplication::exec();
}
