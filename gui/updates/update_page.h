// The update page: the progress bar, the log of the run and "Stop". "Update Now" runs the update
// here (update_run.h); the main window only switches to the page and gives it the scan server's
// restart.
#pragma once
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "gui/updates/update_run.h"

class QAbstractButton;
class QListWidget;
class QProgressBar;
class HttpTransport;

namespace Ui {
class UpdatePage;
}

struct UpdatePageSetup {
    std::string data_root;
    std::string settings_file;  // "vam.ini", which may name the update server
    std::function<void(const std::string& program)> start_program;
    std::function<bool(std::string_view content, std::string_view signature)> signature_valid;
    std::chrono::milliseconds stall_limit{90'000};
    std::chrono::milliseconds merge_time_limit{std::chrono::minutes(10)};
};

class UpdatePage : public QWidget, private updates::RunView {
    Q_OBJECT

public:
    explicit UpdatePage(UpdatePageSetup setup, QWidget* parent = nullptr);
    ~UpdatePage() override;
    Q_DISABLE_COPY_MOVE(UpdatePage)

    // One update run against `scan_server`; refused (false) while a run lasts. A failing step
    // throws UpdateError for the general error report.
    bool runUpdate(updates::ScanServerRestart& scan_server);
    bool running() const { return running_; }

    QProgressBar* progressBar() const;    // ProgressBar1
    QListWidget* updateLog() const;       // updatelog
    QAbstractButton* stopButton() const;  // stopbtn

signals:
    void pageWanted();
    void trayNoticeWanted(const QString& title, const QString& text);

private:
    void stopbtnClick();

    void clear_log() override;
    void append_log(const std::string& line) override;
    void set_progress(int percent) override;
    void set_stop_enabled(bool enabled) override;
    void show_update_page() override;
    void show_tray_notice(const std::string& title, const std::string& text) override;
    void show_completion() override;
    void wait(std::chrono::milliseconds duration) override;
    bool stop_requested() const override { return stopRequested_; }

    std::unique_ptr<Ui::UpdatePage> ui_;
    UpdatePageSetup setup_;
    HttpTransport* transport_ = nullptr;
    bool running_ = false;
    bool stopRequested_ = false;
};
