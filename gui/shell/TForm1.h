// The main window: borderless, moved by its header picture, six pages behind hidden tabs that
// only the navigation buttons exchange, the About page, the notification-area icon, and the two
// ways the program ends (the close button, and closing the window through the window system).
#pragma once
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SettingsPage.h"
#include "TForm6.h"
#include "TrayNotice.h"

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
