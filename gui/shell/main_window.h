// The main window: borderless, moved by its header picture, six pages behind hidden tabs that
// only the navigation buttons exchange, the About page, the notification-area icon, and the two
// ways the program ends (the close button, and closing the window through the window system).
#pragma once
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/quarantine/quarantine_page.h"
#include "gui/scanlink/requested_paths.h"
#include "gui/scanlink/scan_server_supervisor.h"
#include "gui/scanlink/verdict_gate.h"
#include "gui/scanning/detection_handling.h"
#include "gui/settings/settings_page.h"
#include "gui/shell/extension_list_editor.h"
#include "gui/shell/scan_server_restart.h"
#include "gui/shell/supervision_dialogs.h"
#include "gui/shell/tray_notice.h"
#include "gui/updates/update_page.h"
#include "platform/message_socket.h"
#include "platform/service_control.h"

class ThreatPrompt;
class VerdictRelay;
class ThreatPromptQuestion;
class ProgressCounters;
class ScanHistoryEntry;
namespace scanlink {
class ScanLink;
}
namespace scanning {
class LibraryRemedies;
class ScanRun;
}  // namespace scanning

namespace Ui {
class MainWindow;
}
class QAbstractButton;
class QLabel;
class QTabWidget;
class QTreeWidget;
class QWindow;

// The vendor's web site; the web page button opens it followed by "node/10", and the About page
// shows it.
inline constexpr const char* kVendorSite = "https://www.varnolex.example/";

// What the main window needs from its surroundings. The program passes the real ones; tests
// pass scratch folders and recorders.
struct ShellSetup {
    std::string data_root;  // holds "installed.txt"
    settings::SettingsPlaces settings;
    std::function<void()> load_cleaner_db;
    // The window system's own move; false when it cannot, and the window then follows the
    // pointer itself.
    std::function<bool(QWindow&)> start_system_move;
    // Ends the message loop after the current message.
    std::function<void()> end_program;

    // The scan server instance the link talks to (tests run one of their own).
    std::string scan_instance = std::string(platform::kDefaultInstance);
    // "Folder": the chosen folder, empty when cancelled; empty function: the folder browser.
    std::function<QString(QWidget& owner)> choose_folder;
    // "My Computer": the roots to walk; empty function: the mounts of the local fixed disks.
    std::function<std::vector<std::string>()> my_computer_roots;
    // After each request, before the drain; paces the requests.
    std::chrono::milliseconds request_pause{5};
    // The show step's service control; empty function: no supervision (the version list is
    // still read).
    std::function<std::unique_ptr<platform::ServiceControl>()> service_control;
    // Its dialogs and pauses; null: message boxes and real sleeps.
    scanlink::SupervisionDialogs* supervision_dialogs = nullptr;
    scanlink::Pauses* supervision_pauses = nullptr;
    // The remedies of detections; null: the remediation libraries and the file system.
    scanning::Remedies* remedies = nullptr;
    // The update run: how it starts installed programs (empty: ExecNewProcess) and how long a
    // transfer may stall (empty: 90 s).
    std::function<void(const std::string& program)> start_program;
    std::optional<std::chrono::milliseconds> update_stall_limit;
};

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // The pages of the page control, in page order.
    enum class Page { Scan, Progress, Settings, Quarantine, Update, About };

    explicit MainWindow(ShellSetup setup, QWidget* parent = nullptr);
    ~MainWindow() override;
    Q_DISABLE_COPY_MOVE(MainWindow)

    SettingsPage& settingsPage() const { return *settingsPage_; }
    QuarantinePage& quarantinePage() const { return *quarantinePage_; }
    UpdatePage& updatePage() const { return *updatePage_; }
    // The extension list editor, created after the settings are loaded and kept while the
    // window lives; "Custom" chosen on the settings page shows it.
    ExtensionListEditor& extensionEditor() const { return *extensionEditor_; }
    // The threat prompt, owned by the main window for the program run.
    ThreatPrompt& threatPrompt() const { return *threatPrompt_; }

    const scanning::ScanCounters& counters() const { return counters_; }
    // What the show step's supervision ended with; empty when it did not run.
    const std::optional<scanlink::ScanServerSupervisor::ShowOutcome>& showOutcome() const { return showOutcome_; }

    // The predefined mask list and the version list, while they exist.
    const std::optional<QStringList>& predefinedMasks() const { return predefinedMasks_; }
    const std::optional<QStringList>& versionList() const { return versionList_; }

    // The window's parts; the form gives them the product's object names (in the comments).
    QTabWidget* pageControl() const;  // objc
    QWidget* page(Page which) const;  // TabSheet1 ... TabSheet6
    Page currentPage() const;
    QAbstractButton* scanButton() const;        // JvSpeedButton1
    QAbstractButton* settingsButton() const;    // JvSpeedButton2
    QAbstractButton* quarantineButton() const;  // JvSpeedButton3
    QAbstractButton* aboutButton() const;       // JvSpeedButton4
    QAbstractButton* updateButton() const;      // JvSpeedButton5
    QAbstractButton* webPageButton() const;     // SpeedButton6
    QAbstractButton* closeButton() const;       // SpeedButton8
    QWidget* headerPicture() const;             // Image2
    // The scan target menu: its two pictures and two buttons, shown and hidden together.
    std::array<QWidget*, 4> scanTargetMenu() const;  // Image6, SpeedButton7, Image7, SpeedButton11
    QAbstractButton* myComputerButton() const;       // SpeedButton7
    QAbstractButton* folderButton() const;           // SpeedButton11
    QLabel* connectionLabel() const;                 // Label12, hidden
    // Shown on the scan page while there is no connection, with a link that starts the server.
    QLabel* serverNotice() const { return serverNotice_; }
    QAbstractButton* scanHistoryButton() const { return historyButton_; }
    QAbstractButton* scheduleButton() const { return scheduleButton_; }  // "Schedule..." on the settings page
    QAbstractButton* startConnectionButton() const;                      // Button1, hidden
    QLabel* currentFileLabel() const;                                    // Label1
    QLabel* scannedLabel() const;                                        // Label2
    QLabel* detectionsLabel() const;                                     // Label3
    QLabel* curedLabel() const;                                          // Label4
    QAbstractButton* stopButton() const;                                 // stopbtn2
    QTreeWidget* scanList() const;                                       // ListView1
    QLabel* buildLabel() const;                                          // Label19
    QLabel* revisionLabel() const;                                       // Label20
    QSystemTrayIcon& trayIcon() { return tray_; }                        // tray

    // True where pressing moves the window: inside the header picture, but not on the web page
    // button or the close button.
    bool HeaderHitTest(QPoint clientPosition) const;

    // A balloon notice on the notification-area icon, which is shown for the notice's time
    // (a notice needs the icon in the notification area). The title is cut to 63 characters
    // and the text to 255.
    void ShowTrayNotice(const QString& title, const QString& text, TrayNoticeIcon icon, int seconds);

signals:
    // FormClose has run: the program-wide lists are released.
    void cleanedUp();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    // The show step's supervision of the scan server; the version list it read last.
    std::vector<std::string> superviseScanServer(const std::string& versionListPath);
    void Button1Click();  // "startconnection"
    void setConnectionText(const QString& text);
    void startScanServerFromNotice();
    void SpeedButton7Click();   // "My Computer"
    void SpeedButton11Click();  // "Folder"
    void stopbtn2Click();
    // A scan run, recorded in the scan history when it walked something.
    void recordedRun(const std::function<void()>& run);
    void showScanHistory();
    void showExclusionEditor();
    void showScheduleEditor();
    class ScanRunWindow;
    void verdictArrived(const platform::PeerCredentials& peer, const std::string& message);
    void shutDownLink();
    void FormClose();
    void FormMouseDown(QMouseEvent* event);
    void letPagesFillThePageControl();
    void hideTabsAndShowScanPage();
    void showPage(Page which);

    void JvSpeedButton1Click();  // "Scan"
    void JvSpeedButton2Click();  // "Settings"
    void JvSpeedButton3Click();  // "Quarantine"
    void JvSpeedButton4Click();  // "About"
    void fillAboutPage();
    void JvSpeedButton5Click();  // "Update Now"
    void makeUpdatePage();
    void SpeedButton6Click();    // the web page button
    void JvSpeedButton7Click();  // the close button's handler, though the button is SpeedButton8
    void objcMouseMove();
    void TabSheet1MouseMove();
    void setScanTargetMenuVisible(bool visible);
    void endTrayNotice();

    std::unique_ptr<Ui::MainWindow> ui_;
    ShellSetup setup_;
    std::unique_ptr<ThreatPrompt> threatPrompt_;
    std::unique_ptr<ThreatPromptQuestion> promptQuestion_;
    std::unique_ptr<ProgressCounters> progressCounters_;
    std::unique_ptr<scanning::LibraryRemedies> libraryRemedies_;
    scanning::ScanCounters counters_;
    scanning::PromptMemory promptMemory_;
    std::unique_ptr<scanning::DetectionHandler> detectionHandler_;
    scanlink::RequestedPaths requested_;
    std::unique_ptr<scanlink::VerdictGate> gate_;
    VerdictRelay* verdictRelay_ = nullptr;  // a child; outlives link_
    std::unique_ptr<scanlink::ScanLink> link_;
    std::unique_ptr<ScanRunWindow> scanRunWindow_;
    std::unique_ptr<scanning::ScanRun> scanRun_;
    std::optional<scanlink::ScanServerSupervisor::ShowOutcome> showOutcome_;
    SettingsPage* settingsPage_ = nullptr;
    QuarantinePage* quarantinePage_ = nullptr;
    UpdatePage* updatePage_ = nullptr;
    QLabel* serverNotice_ = nullptr;
    QAbstractButton* historyButton_ = nullptr;
    QAbstractButton* scheduleButton_ = nullptr;
    // Appends what is open when reset, which the destructor does first: it reads the results list.
    std::unique_ptr<ScanHistoryEntry> historyEntry_;
    // The update run's restart of the scan server: its dialogs move the update page's progress,
    // its pauses wait in the event loop.
    MessageBoxSupervisionDialogs restartBoxes_;
    std::unique_ptr<ReleaseShowingDialogs> restartDialogs_;
    std::unique_ptr<EventLoopPauses> restartPauses_;
    std::unique_ptr<WindowScanServerRestart> scanServerRestart_;
    std::unique_ptr<ExtensionListEditor> extensionEditor_;
    std::optional<QStringList> predefinedMasks_;
    std::optional<QStringList> versionList_;
    QSystemTrayIcon tray_;
    QTimer trayNoticeEnd_;
    bool shown_ = false;
    bool closed_ = false;
    std::optional<QPoint> dragOffset_;  // set while the window follows the pointer itself
};
