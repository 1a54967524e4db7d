// Takes the README's picture of the main window: the window is built offscreen over a scratch
// data folder (default settings, a two-line version list), a navigation button is pressed
// ("JvSpeedButton1", Scan, unless another is named), and the window's own rendering is saved as
// PNG. Run through scripts/screenshot.sh.
#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>
#include <fstream>

#include "gui/common/vam_application.h"
#include "gui/scanlink/version_list_file.h"
#include "gui/settings/settings_table.h"
#include "gui/shell/main_window.h"

int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: screenshot_main_window OUTPUT.png [BUTTON]\n");
        return 2;
    }
    const QTemporaryDir data;
    const std::string root = data.path().toStdString();
    std::ofstream(root + "/" + scanlink::kVersionListFileName) << "237\r\n23\r\n";

    ShellSetup setup;
    setup.data_root = root;
    setup.settings = {root + "/" + settings::kSettingsFileName, root + "/autostart", root + "/guardian"};
    setup.load_cleaner_db = [] {};
    setup.start_system_move = [](QWindow&) { return false; };
    setup.end_program = [] {};
    MainWindow window(std::move(setup));
    window.show();
    const QString button = QString::fromLatin1(argc == 3 ? argv[2] : "JvSpeedButton1");
    if (auto* navigation = window.findChild<QAbstractButton*>(button)) {
        navigation->click();
    } else {
        std::fprintf(stderr, "no button %s\n", qPrintable(button));
        return 2;
    }
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
