// The windowed program as a user runs it, driven headless: copied into a scratch application
// folder beside the real libraries, databases and vams, it builds the main window from vamgui's
// own setup (settings, remediation database and quarantine in its own folder, the remediation
// libraries for the actions), lets the show step start the folder's scan server, answers Yes to
// its question, presses "My Computer" on the given roots and prints what the user would see.
//
//   window_driver --instance NAME --expect DETECTIONS ROOT...
//
// The scan server runs on the private instance NAME (so a real one is never touched) and is
// stopped again before the driver exits. Output, one item a line:
//   outcome=N                       the show step's outcome (0 running, 1 declined, 2 started, 3 failed)
//   dialog: TEXT                    each show step dialog
//   message: TITLE | TEXT           each message box
//   row: NAME | PATH | THREAT | ACTION
//   scanned=N detections=N cured=N
// Exits 0 once DETECTIONS rows have come (at most 20 s after the walk), 1 otherwise.
#include <QAbstractButton>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gui/common/message_boxes.h"
#include "gui/common/vam_application.h"
#include "gui/shell/main_window.h"
#include "gui/shell/program_setup.h"
#include "gui/shell/supervision_dialogs.h"
#include "platform/app_paths.h"
#include "platform/staged_service_control.h"

namespace {

using namespace std::chrono_literals;

void print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class PrintedDialogs final : public scanlink::SupervisionDialogs {
public:
    Answer ask_error(const std::string& text) override {
        print("dialog: " + text);
        return Answer::Yes;
    }
    void show_error(const std::string& text) override { print("dialog: " + text); }
    void show_information(const std::string& text) override { print("dialog: " + text); }
    void report_error(const std::string& text) override { print("dialog: " + text); }
};

std::unique_ptr<platform::StagedServiceControl> staged_control(const std::string& instance) {
    return std::make_unique<platform::StagedServiceControl>(
        platform::program_root() + "/vams", std::make_unique<platform::ProcessCommandRunner>(),
        std::make_unique<platform::ProcProbe>(), std::vector<std::string>{"--no-realtime", "--instance", instance});
}

void printShownMessages() {
    for (const vam::ShownMessage& message : vam::MessageBoxes::take_recorded())
        print("message: " + vam::MessageBoxes::title(message.kind).toStdString() + " | " + message.text.toStdString());
}

void stopServer(const std::string& instance) {
    auto control = staged_control(instance);
    if (control->current_state() != platform::service_state::kRunning) return;
    control->stop();
    for (int i = 0; i < 100 && control->current_state() != platform::service_state::kStopped; ++i)
        std::this_thread::sleep_for(100ms);
}

}  // namespace

int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    std::string instance;
    int expect = -1;
    std::vector<std::string> roots;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--instance" && i + 1 < argc)
            instance = argv[++i];
        else if (arg == "--expect" && i + 1 < argc)
            expect = std::atoi(argv[++i]);
        else
            roots.emplace_back(arg);
    }
    if (instance.empty() || expect < 0 || roots.empty()) {
        std::fputs("usage: window_driver --instance NAME --expect DETECTIONS ROOT...\n", stderr);
        return 2;
    }

    vam::MessageBoxes::record_instead_of_showing(true);
    PrintedDialogs dialogs;
    SleepPauses pauses;
    // As vamgui has it, but on a private scan server instance; the start-at-logon entry would
    // go to a scratch folder (nothing here saves the settings).
    ShellSetup setup = program_shell_setup();
    setup.settings.autostart_folder = setup.data_root + "/autostart";
    setup.scan_instance = instance;
    setup.my_computer_roots = [roots] { return roots; };
    setup.service_control = [instance]() -> std::unique_ptr<platform::ServiceControl> {
        return staged_control(instance);
    };
    setup.supervision_dialogs = &dialogs;
    setup.supervision_pauses = &pauses;

    int status = 1;
    {
        MainWindow window(std::move(setup));
        window.show();
        if (window.showOutcome()) print("outcome=" + std::to_string(static_cast<int>(*window.showOutcome())));
        window.myComputerButton()->click();

        QTimer wake;
        wake.start(10);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (window.counters().detections < expect && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        printShownMessages();
        const QTreeWidget* list = window.scanList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            print("row: " + QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}
                                .join(QStringLiteral(" | "))
                                .toStdString());
        }
        const scanning::ScanCounters& counters = window.counters();
        print("scanned=" + std::to_string(counters.scanned) + " detections=" + std::to_string(counters.detections) +
              " cured=" + std::to_string(counters.cured));
        status = counters.detections == expect ? 0 : 1;
    }
    stopServer(instance);
    return status;
}
