// The main window: borderless, moved by its header picture, six pages behind hidden tabs that
// only the navigation buttons exchange, the About page, the notification-area icon, and the two
// ways the program ends (the close button, and closing the window through the window system).
#pragma once
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/scanlink/requested_paths.h"
#include "gui/scanlink/scan_server_supervisor.h"
#include "gui/scanlink/verdict_gate.h"
#include "gui/scanning/detection_handling.h"
#include "gui/scanning/file_search.h"
#include "gui/settings/SettingsPage.h"
#include "gui/shell/TForm6.h"
#include "gui/shell/TrayNotice.h"
#include "platform/message_socket.h"
#include "platform/service_control.h"

class Tnotify;
class VerdictRelay;
class TnotifyPrompt;
class LabelCounters;
namespace scanlink {
class ScanLink;
}
namespace scanning {
class LibraryRemedies;
}

namespace Ui {
class TForm1;
}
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
};

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(ShellSetup setup, QWidget* parent = nullptr);
    ~TForm1() override;

    SettingsPage& settingsPage() { return *settingsPage_; }
    // The extension list editor, created after the settings are loaded and kept while the
    // window lives; "Custom" chosen on the settings page shows it.
    TForm6& extensionEditor() { return *form6_; }

    // The threat prompt, owned by the main window for the program run.
    Tnotify& threatPrompt() { return *notify_; }
    const scanning::ScanCounters& counters() const { return counters_; }
    scanlink::ScanLink& scanLink() { return *link_; }
    // What the show step's supervision ended with; empty when it did not run.
    const std::optional<scanlink::ScanServerSupervisor::ShowOutcome>& showOutcome() const { return showOutcome_; }

    // The predefined mask list and the version list, while they exist.
    const std::optional<QStringList>& predefinedMasks() const { return predefinedMasks_; }
    const std::optional<QStringList>& versionList() const { return versionList_; }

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
    void Button1Click();        // "startconnection"
    void SpeedButton7Click();   // "My Computer"
    void SpeedButton11Click();  // "Folder"
    void stopbtn2Click();
    void searchfilesFindFile(const std::string& path);
    void searchfilesProgress();
    class RunGuard;
    void setRunActive(bool active);
    void startRun();
    // Walks one root; false when the link went down during the walk (the run ends).
    bool scanRoot(const std::string& root);
    void showNoConnection();
    void verdictArrived(const platform::PeerCredentials& peer, const std::string& message);
    void shutDownLink();
    void FormClose();
    void FormMouseDown(QMouseEvent* event);
    void installPageHook();
    void hidePageTabs();

    void JvSpeedButton1Click();  // "Scan"
    void JvSpeedButton2Click();  // "Settings"
    void JvSpeedButton3Click();  // "Quarantine"
    void JvSpeedButton4Click();  // "About"
    void JvSpeedButton5Click();  // "Update Now"
    void SpeedButton6Click();    // the web page button
    void JvSpeedButton7Click();  // the close button
    void objcMouseMove();
    void TabSheet1MouseMove();
    void setScanTargetMenuVisible(bool visible);
    void endTrayNotice();

    std::unique_ptr<Ui::TForm1> ui;
    ShellSetup setup_;
    std::unique_ptr<Tnotify> notify_;
    std::unique_ptr<TnotifyPrompt> prompt_;
    std::unique_ptr<LabelCounters> counterLabels_;
    std::unique_ptr<scanning::LibraryRemedies> libraryRemedies_;
    scanning::ScanCounters counters_;
    scanning::PromptMemory promptMemory_;
    std::unique_ptr<scanning::DetectionHandler> detections_;
    scanlink::RequestedPaths requested_;
    std::unique_ptr<scanlink::VerdictGate> gate_;
    VerdictRelay* relay_ = nullptr;  // a child; outlives link_
    std::unique_ptr<scanlink::ScanLink> link_;
    scanning::FileSearch search_;
    bool stopFlag_ = false;
    bool runActive_ = false;  // a Folder or My Computer run is under way
    bool linkLost_ = false;   // a request could not go out during the current walk
    std::optional<scanlink::ScanServerSupervisor::ShowOutcome> showOutcome_;
    SettingsPage* settingsPage_ = nullptr;
    std::unique_ptr<TForm6> form6_;
    std::optional<QStringList> predefinedMasks_;
    std::optional<QStringList> versionList_;
    QSystemTrayIcon tray_;
    QTimer trayNoticeEnd_;
    bool shown_ = false;
    bool closed_ = false;
    std::optional<QPoint> dragOffset_;  // set while the window follows the pointer itself
};
