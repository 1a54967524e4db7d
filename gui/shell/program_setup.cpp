/*
 * Builds the ShellSetup the windowed program hands to its main window: paths derived from the
 * program and data roots, and callables that load the cleaner database, move a window, end the
 * event loop and make a service control. Each callable only wraps its call, so nothing runs until
 * the window invokes it.
 */
#include "gui/shell/program_setup.h"

#include <QCoreApplication>
#include <QWindow>

#include "gui/scanning/remediation.h"
#include "gui/settings/settings_layout.h"
#include "gui/settings/settings_table.h"
#include "platform/app_paths.h"
#include "platform/autostart.h"
#include "platform/message_socket.h"
#include "platform/service_control_factory.h"

ShellSetup program_shell_setup() {
    const std::string programRoot = platform::program_root();
    const std::string dataRoot = platform::data_root();
    ShellSetup setup;
    setup.data_root = dataRoot;
    // The settings file sits in the data root and the resident program beside this program; the
    // two autostart folders are the user's and the machine-wide one.
    setup.settings = {dataRoot + "/" + settings::kSettingsFileName, platform::user_autostart_folder(),
                      programRoot + "/guardian", platform::kSystemAutostartFolder};
    // Installed, the data root's settings are root's: the user's own go to their file, and
    // changes of root's go through the scan server.
    if (!settings::settings_file_is_own(setup.settings.settings_file)) {
        // These two are set only when the settings file is not the user's own; otherwise they keep
        // the struct's defaults.
        setup.settings.user_settings_file = settings::user_settings_file();
        setup.settings.settings_socket = platform::settings_socket_name();
    }
    setup.load_cleaner_db = [] { remediation::load_cleaner_db(); };
    setup.start_system_move = [](QWindow& window) { return window.startSystemMove(); };
    setup.end_program = [] { QCoreApplication::exit(0); };
    setup.service_control = [] { return platform::make_service_control(); };
    return setup;
}
