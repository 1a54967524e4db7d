// vamgui: the windowed program. The main window comes first (its creation reads the settings,
// loads the remediation database, makes the extension list editor and the threat prompt it owns
// and sets up the scan link); the message loop's first act shows the main window.
#include <QTimer>
#include <QWindow>

#include "ApplicationIcon.h"
#include "Autostart.h"
#include "TForm1.h"
#include "VamApplication.h"
#include "app_paths.h"
#include "remediation.h"
#include "service_control_factory.h"
#include "SettingsTable.h"

int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    QApplication::setWindowIcon(applicationIcon());

    const std::string programRoot = platform::program_root();
    const std::string dataRoot = platform::data_root();
    ShellSetup setup;
    setup.data_root = dataRoot;
    setup.settings = {dataRoot + "/" + settings::kSettingsFileName, platform::kSystemAutostartFolder,
                      programRoot + "/guardian"};
    setup.load_cleaner_db = [] { remediation::load_cleaner_db(); };
    setup.start_system_move = [](QWindow& window) { return window.startSystemMove(); };
    setup.end_program = [] { QCoreApplication::exit(0); };
    setup.service_control = [] { return platform::make_service_control(); };

    TForm1 form(std::move(setup));
    QTimer::singleShot(0, &form, [&form] {
        form.show();
        form.raise();
        form.activateWindow();
    });
    return QApplication::exec();
}
