/*
 * Builds the frameless main window and routes its work. The settings, quarantine and update pages
 * are set into the tab widget's pages, and the scan page gets a server notice and a history
 * button. A scan reaches scanning::ScanRun through ScanRunWindow, which gives the run this
 * window's widgets, settings, extension list, folder choice and event pump. Verdicts from the scan
 * link come back through VerdictRelay to verdictArrived, which checks them with VerdictGate and
 * adds rows to the scan list. The link, requested_ and counters_ are shared by the run, the gate
 * and the detection handler. The constructor's order, the first-show supervision and the
 * relay-first shutdown all protect that shared state.
 */
#include "gui/shell/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "companions/update/signature/file_signature.h"
#include "gui/common/error_report.h"
#include "gui/common/handler_connection.h"
#include "gui/common/message_boxes.h"
#include "gui/scanlink/scan_link.h"
#include "gui/scanlink/version_list_file.h"
#include "gui/scanning/library_remedies.h"
#include "gui/scanning/link_requests.h"
#include "gui/scanning/mask_matching.h"
#include "gui/scanning/mount_selection.h"
#include "gui/scanning/remediation.h"
#include "gui/scanning/run_exclusions.h"
#include "gui/scanning/scan_run.h"
#include "gui/settings/browser_launcher.h"
#include "gui/shell/application_icon.h"
#include "gui/shell/exclusion_list_editor.h"
#include "gui/shell/folder_browser.h"
#include "gui/shell/progress_counters.h"
#include "gui/shell/scan_history_dialog.h"
#include "gui/shell/scan_history_entry.h"
#include "gui/shell/schedule_editor.h"
#include "gui/shell/supervision_dialogs.h"
#include "gui/shell/threat_prompt.h"
#include "gui/shell/threat_prompt_question.h"
#include "gui/shell/verdict_relay.h"
#include "platform/component_log.h"
#include "ui_main_window.h"

namespace {

// Upper bound for a tray notice, in seconds. ShowTrayNotice clamps to it before multiplying by
// 1000, so the longest notice is 3,600,000 ms.
constexpr int kLongestTrayNoticeSeconds = 3600;

// Maps the program's notice kinds onto Qt's tray icons. Error becomes Qt's Critical; the others
// keep their names.
QSystemTrayIcon::MessageIcon message_icon(TrayNoticeIcon icon) {
    switch (icon) {
        case TrayNoticeIcon::None:
            return QSystemTrayIcon::NoIcon;
        case TrayNoticeIcon::Information:
            return QSystemTrayIcon::Information;
        case TrayNoticeIcon::Warning:
            return QSystemTrayIcon::Warning;
        case TrayNoticeIcon::Error:
            return QSystemTrayIcon::Critical;
    }
    // Reached only for a value outside the four enumerators, which then shows no icon.
    return QSystemTrayIcon::NoIcon;
}

}  // namespace

// The main window's side of a scan run: its widgets and message boxes, the settings page and the
// extension list editor, the processing of pending events, the scan link and real sleeps.
class MainWindow::ScanRunWindow final : public scanning::RunView,
                                        public scanning::RunChoices,
                                        public scanning::EventPump {
public:
    // requests reads the link through a lambda at each use, so a link made later by Button1Click,
    // or reset at shutdown, is the one it sees. requested_ is the same record that the verdict
    // gate checks replies against.
    explicit ScanRunWindow(MainWindow& window)
        : requests([&window] { return window.link_.get(); }, window.requested_), window_(window) {}

    // Both scan targets switch together, so neither can start a second run while one is set up.
    void scan_targets_enabled(bool enabled) override {
        window_.myComputerButton()->setEnabled(enabled);
        window_.folderButton()->setEnabled(enabled);
    }
    // The detection and cured counters are zeroed through ProgressCounters; only the scanned label
    // is set here.
    void counters_reset() override {
        window_.scannedLabel()->setText(QStringLiteral("Scanned: 0"));
        window_.progressCounters_->show_zero();
    }
    void results_cleared() override { window_.scanList()->clear(); }
    // Stop is usable only while a walk runs, and the progress page is brought forward for it.
    void walk_started() override {
        window_.stopButton()->setEnabled(true);
        window_.showPage(Page::Progress);
    }
    void walk_ended() override { window_.stopButton()->setEnabled(false); }
    // The label shows the path shortened in the middle to its pixel width, and the tooltip keeps
    // it whole. For example, a long path becomes "/home/…/file.bin".
    void file_requested(const std::string& path, std::int32_t scanned) override {
        QLabel& label = *window_.currentFileLabel();
        const QString full = QString::fromStdString(path);
        label.setToolTip(full);
        label.setText(label.fontMetrics().elidedText(full, Qt::ElideMiddle, label.width()));
        window_.scannedLabel()->setText(QStringLiteral("Scanned: ") + QString::number(scanned));
    }
    void scan_finished() override {
        vam::MessageBoxes::show(vam::MessageKind::Information, QStringLiteral("Scan finished!"));
    }
    // setConnectionText also shows the scan page's server notice when service control is set up.
    // The error box follows.
    void no_connection() override {
        const QString text = QString::fromLatin1(scanlink::kNoConnectionText);
        window_.setConnectionText(text);
        vam::MessageBoxes::show(vam::MessageKind::Error, text);
    }

    // Each choice is read from the settings page when the run asks, so a changed setting counts
    // from the next run on.
    int scan_mode() override { return setting(settings::Setting::ScanFiles); }
    int scan_pace() override { return setting(settings::Setting::ScanPace); }
    // Taken from the extension editor's current list whether or not its window is open, so unsaved
    // edits count at once.
    std::vector<std::string> extension_list() override {
        std::vector<std::string> entries;
        for (const QString& entry : window_.extensionEditor().entries()) entries.push_back(entry.toStdString());
        return entries;
    }
    int max_file_size_mb() override { return setting(settings::Setting::MaxFileSize); }
    int heuristics_level() override { return setting(settings::Setting::Heuristics); }
    // Roots supplied by the setup take precedence over the mounts found by
    // scanning::my_computer_roots.
    std::vector<std::string> my_computer_roots() override {
        return window_.setup_.my_computer_roots ? window_.setup_.my_computer_roots() : scanning::my_computer_roots();
    }
    // The exclusions are read from the data root at each run, so edits made in the exclusion
    // editor apply to the next scan. Problems found while reading are written to the component log
    // as "vamgui".
    scanning::Exclusions exclusions() override {
        return scanning::run_exclusions(window_.setup_.data_root,
                                        [](const std::string& line) { platform::log_component_line("vamgui", line); });
    }
    // A setup-supplied chooser takes precedence over the folder dialog. A cancelled choice comes
    // back as an empty string.
    std::string choose_folder() override {
        const QString folder =
            window_.setup_.choose_folder ? window_.setup_.choose_folder(window_) : browse_for_folder(window_);
        return folder.toStdString();
    }

    // Handles pending events when the run asks, so clicks such as Stop are seen while the run
    // holds this thread.
    void pump_events() override { QCoreApplication::processEvents(); }

    // Public so that ScanRun::Parts can take both by reference; they live as long as this object.
    scanning::LinkRequests requests;
    SleepPauses pauses;

private:
    // Reads the value currently held by the settings page, not the settings file.
    int setting(settings::Setting key) const { return window_.settingsPage_->value(key); }

    MainWindow& window_;
};

// The order matters. The pages come before anything that reads settings, and the relay exists
// before FormCreate's Button1Click captures it. The scan run is made only after every part it is
// given. The extension editor comes last.
MainWindow::MainWindow(ShellSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      ui_(std::make_unique<Ui::MainWindow>()),
      setup_(std::move(setup)) {
    ui_->setupUi(this);
    // The window keeps the form's designed size; the pages' fixed geometries depend on it.
    setFixedSize(size());
    setWindowIcon(application_icon());

    // Each page widget goes into a margin-free layout so it fills its tab page.
    settingsPage_ = new SettingsPage(setup_.settings, page(Page::Settings));
    auto* settingsLayout = new QVBoxLayout(page(Page::Settings));
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->addWidget(settingsPage_);
    quarantinePage_ = new QuarantinePage(setup_.data_root, page(Page::Quarantine));
    auto* quarantineLayout = new QVBoxLayout(page(Page::Quarantine));
    quarantineLayout->setContentsMargins(0, 0, 0, 0);
    quarantineLayout->addWidget(quarantinePage_);
    makeUpdatePage();
    // Hidden until setConnectionText gets a non-empty link text while service control is set up.
    // Its "start" link runs startScanServerFromNotice.
    serverNotice_ = new QLabel(page(Page::Scan));
    serverNotice_->setObjectName(QStringLiteral("serverNotice"));
    serverNotice_->setGeometry(8, 322, 560, 20);
    serverNotice_->setTextFormat(Qt::RichText);
    serverNotice_->setText(QStringLiteral("<span style=\"color:#ffffff; font-weight:bold\">%1 &mdash; "
                                          "<a href=\"start\" style=\"color:#ffffff\">start the scan server</a></span>")
                               .arg(QString::fromLatin1(scanlink::kNoConnectionText)));
    serverNotice_->hide();
    connect(serverNotice_, &QLabel::linkActivated, this,
            [this] { vam::run_handler([this] { startScanServerFromNotice(); }); });
    // The history entry writes its records under the data root and is given the scan list that
    // holds the results.
    historyEntry_ = std::make_unique<ScanHistoryEntry>(setup_.data_root, *scanList());
    historyButton_ = new QPushButton(QStringLiteral("History..."), page(Page::Scan));
    historyButton_->setObjectName(QStringLiteral("scanHistoryButton"));
    historyButton_->setToolTip(QStringLiteral("The scans made so far, what they found and what was done"));
    historyButton_->setGeometry(568, 312, 97, 26);
    connect(historyButton_, &QAbstractButton::clicked, this,
            [this] { vam::run_handler([this] { showScanHistory(); }); });
    connect(settingsPage_, &SettingsPage::exclusionsWanted, this,
            [this] { vam::run_handler([this] { showExclusionEditor(); }); });
    // Placed beside the settings page's own controls, below "Exclusions...".
    scheduleButton_ = new QPushButton(QStringLiteral("Schedule..."), settingsPage_);
    scheduleButton_->setObjectName(QStringLiteral("scheduleButton"));
    scheduleButton_->setToolTip(QStringLiteral("Folders scanned on the days and at the time you choose"));
    scheduleButton_->setGeometry(464, 214, 121, 25);
    connect(scheduleButton_, &QAbstractButton::clicked, this,
            [this] { vam::run_handler([this] { showScheduleEditor(); }); });

    // The tray icon is shown only for a notice. The single-shot timer, or a click on the message,
    // hides it again.
    tray_.setParent(this);
    tray_.setObjectName(QStringLiteral("tray"));
    tray_.setIcon(application_icon());
    tray_.setToolTip(QString::fromLatin1(vam::kApplicationTitle));
    trayNoticeEnd_.setSingleShot(true);
    connect(&trayNoticeEnd_, &QTimer::timeout, this, &MainWindow::endTrayNotice);
    connect(&tray_, &QSystemTrayIcon::messageClicked, this, &MainWindow::endTrayNotice);

    vam::on_click(scanButton(), this, &MainWindow::JvSpeedButton1Click);
    vam::on_click(settingsButton(), this, &MainWindow::JvSpeedButton2Click);
    vam::on_click(quarantineButton(), this, &MainWindow::JvSpeedButton3Click);
    vam::on_click(aboutButton(), this, &MainWindow::JvSpeedButton4Click);
    vam::on_click(updateButton(), this, &MainWindow::JvSpeedButton5Click);
    vam::on_click(webPageButton(), this, &MainWindow::SpeedButton6Click);
    vam::on_click(closeButton(), this, &MainWindow::JvSpeedButton7Click);
    vam::on_click(myComputerButton(), this, &MainWindow::SpeedButton7Click);
    vam::on_click(folderButton(), this, &MainWindow::SpeedButton11Click);
    vam::on_click(stopButton(), this, &MainWindow::stopbtn2Click);
    vam::on_click(startConnectionButton(), this, &MainWindow::Button1Click);

    threatPrompt_ = std::make_unique<ThreatPrompt>();
    promptQuestion_ = std::make_unique<ThreatPromptQuestion>(*threatPrompt_);
    progressCounters_ = std::make_unique<ProgressCounters>(*detectionsLabel(), *curedLabel());
    scanning::Remedies* remedies = setup_.remedies;
    // Remedies supplied by the setup take precedence. Otherwise this window owns a
    // LibraryRemedies, whose member outlives the detection handler's use of it.
    if (!remedies) remedies = (libraryRemedies_ = std::make_unique<scanning::LibraryRemedies>()).get();
    detectionHandler_ = std::make_unique<scanning::DetectionHandler>(*remedies, *promptQuestion_, counters_,
                                                                     promptMemory_, *progressCounters_);
    // The gate admits verdicts only against requested_ and this process's user id.
    gate_ = std::make_unique<scanlink::VerdictGate>(requested_, ::getuid());
    // Parented to the window, so Qt deletes it with it. Verdicts reach verdictArrived only through
    // this relay.
    verdictRelay_ = new VerdictRelay(
        [this](const platform::PeerCredentials& peer, const std::string& message) { verdictArrived(peer, message); },
        this);
    // One ScanRunWindow serves as the run's view, choices and event pump; its requests and pauses
    // are passed as separate parts.
    scanRunWindow_ = std::make_unique<ScanRunWindow>(*this);
    scanRun_ = std::make_unique<scanning::ScanRun>(
        scanning::ScanRun::Parts{*scanRunWindow_, *scanRunWindow_, scanRunWindow_->requests, scanRunWindow_->pauses,
                                 *scanRunWindow_, counters_, setup_.request_pause});
    // Widths in pixels for file name, location, detection and action.
    const std::pair<int, int> columns[] = {{0, 140}, {1, 200}, {2, 150}, {3, 150}};
    for (const auto& [column, width] : columns) scanList()->setColumnWidth(column, width);
    connect(settingsPage_, &SettingsPage::cancelled, this, [this] { showPage(Page::Scan); });

    // The page control's own surface and the scan page's bare background hide the scan target
    // menu. The menu's buttons track the pointer for their hover look and pass moves on, so the
    // menu and the scan page's picture keep them from reaching the page.
    for (QWidget* keeper : scanTargetMenu()) keeper->setAttribute(Qt::WA_NoMousePropagation);
    ui_->Image8->setAttribute(Qt::WA_NoMousePropagation);
    // Tracking lets pointer moves without a pressed button reach eventFilter, which then hides the
    // scan target menu.
    pageControl()->setMouseTracking(true);
    page(Page::Scan)->setMouseTracking(true);
    pageControl()->installEventFilter(this);
    page(Page::Scan)->installEventFilter(this);

    // Inside run_handler, a failure while loading settings or the database ends FormCreate but not
    // the constructor.
    vam::run_handler([this] { FormCreate(); });

    // Made after FormCreate: a "Custom" restored from the settings file opens nothing, only a
    // choice made afterwards does.
    extensionEditor_ = std::make_unique<ExtensionListEditor>(setup_.data_root);
    connect(settingsPage_, &SettingsPage::customScanChosen, extensionEditor_.get(), &ExtensionListEditor::showEditor);

    // The window is centred on the primary screen's usable area. Without a primary screen it keeps
    // the position it has.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The history entry goes before the link is shut down. FormClose may already have shut the link
// down, so shutDownLink may run a second time here.
MainWindow::~MainWindow() {
    historyEntry_.reset();
    shutDownLink();
}

// The relay first: a verdict thread blocked on this thread is released before the link joins it.
// Closed from within a verdict's handler (the threat prompt is up), the link goes only once that
// handler has returned.
void MainWindow::shutDownLink() {
    // The walk is aborted first so it stops sending new requests over the link that is about to
    // go.
    scanRun_->abort_walk();
    // Without a relay no verdict thread can be waiting, so the link goes at once.
    if (!verdictRelay_) {
        link_.reset();
        return;
    }
    verdictRelay_->close();
    verdictRelay_->whenIdle([this] { link_.reset(); });
}

// Settings are loaded before the transparency setting is read. The link is started last, after the
// pages are set up.
void MainWindow::FormCreate() {
    settingsPage_->LoadSettings();
    predefinedMasks_.emplace();
    for (const std::string_view mask : scanning::kPredefinedMasks)
        predefinedMasks_->append(QString::fromLatin1(mask.data(), static_cast<qsizetype>(mask.size())));
    // The setting runs from 0 to 255. For example, 204 gives an opacity of 0.8.
    setWindowOpacity(settingsPage_->value(settings::Setting::Transparency) / 255.0);
    setup_.load_cleaner_db();
    letPagesFillThePageControl();
    hideTabsAndShowScanPage();
    Button1Click();
}

// The link set-up; a failed connect only sets the hidden label.
void MainWindow::Button1Click() {
    // Clicks after close would otherwise make a new link after shutDownLink.
    if (closed_) return;  // the link was shut down with the window
    // The link is made once and reused on later clicks. The lambda copies the relay pointer, so
    // verdicts go to the relay whichever thread calls it.
    if (!link_)
        link_ = std::make_unique<scanlink::ScanLink>(
            [relay = verdictRelay_](const platform::PeerCredentials& peer, std::string message) {
                relay->deliver(peer, std::move(message));
            },
            requested_, setup_.scan_instance, ::getuid());
    // Each click tries to connect again; the resulting label is copied to the hidden label and the
    // notice.
    link_->startconnection();
    setConnectionText(QString::fromStdString(link_->connection_label()));
}

void MainWindow::verdictArrived(const platform::PeerCredentials& peer, const std::string& message) {
    // A rejected verdict comes back empty and is dropped. A clean file adds no row.
    const auto verdict = gate_->admit(peer, message, scanlink::VerdictGate::Clock::now());
    if (!verdict || verdict->reply.clean) return;
    const scanlink::VerdictReply& reply = verdict->reply;
    // Shown whatever its request: a late detection of a slow scan must not vanish.
    const scanning::ResultRow row = verdict->requested
                                        ? detectionHandler_->handle(reply.detection_name, reply.path,
                                                                    settingsPage_->value(settings::Setting::Action))
                                        : scanning::unrequested_row(reply.detection_name, reply.path);
    // The item's parent is the scan list, so the list owns it.
    auto* item = new QTreeWidgetItem(scanList());
    item->setText(0, QString::fromStdString(row.file_name));
    item->setText(1, QString::fromStdString(row.location));
    item->setText(2, QString::fromStdString(row.detection_name));
    item->setText(3, QString::fromStdString(row.action_text));
    // Why an action failed, wherever the pointer rests on the row.
    if (!row.failure_reason.empty())
        for (int column = 0; column < item->columnCount(); ++column)
            item->setToolTip(column, QString::fromStdString(row.failure_reason));
}

void MainWindow::SpeedButton7Click() {
    recordedRun([this] { scanRun_->scan_my_computer(); });
}

void MainWindow::SpeedButton11Click() {
    recordedRun([this] { scanRun_->scan_folder(); });
}

// A start that reaches a running walk does nothing, and records nothing either. The last run's
// record is complete before this one clears the results list.
void MainWindow::recordedRun(const std::function<void()>& run) {
    // A running walk receives the call itself, and no new record is started.
    if (scanRun_->active()) {
        run();
        return;
    }
    // Completes the last run's record before the new run clears the results list.
    historyEntry_->append();
    const auto start = std::chrono::system_clock::now();
    run();
    // A run that walked no root leaves no record. Otherwise the record gets the start time, the
    // roots walked and the scanned count.
    if (!scanRun_->walked_roots().empty()) historyEntry_->runEnded(start, scanRun_->walked_roots(), counters_.scanned);
}

void MainWindow::showScanHistory() {
    // The pending record is completed first, so the dialog, which is given the data root, can show
    // the latest run.
    historyEntry_->append();
    ScanHistoryDialog dialog(setup_.data_root, this);
    dialog.exec();
}

void MainWindow::showExclusionEditor() {
    // A new editor for each opening, so the list is read fresh each time. It is modal and goes
    // away when exec returns.
    ExclusionListEditor editor(setup_.data_root, setup_.settings.settings_socket, this);
    editor.exec();
}

void MainWindow::showScheduleEditor() {
    // Made anew for each opening from the settings file and socket, like the exclusion editor.
    ScheduleEditor editor(setup_.settings.settings_file, setup_.settings.settings_socket, this);
    editor.exec();
}

void MainWindow::stopbtn2Click() {
    // Leaves the run to end on its own; the page and the buttons are reset by the run's view
    // calls.
    scanRun_->stop();
}

// In place of a hook on the page control's window procedure: without a pane frame each page
// covers the whole page control, so with the tabs hidden the pages look like plain panels that
// the navigation buttons exchange.
void MainWindow::letPagesFillThePageControl() {
    // Document mode drops the tab pane frame.
    pageControl()->setDocumentMode(true);
}

void MainWindow::hideTabsAndShowScanPage() {
    // With the tab bar hidden, pages change only through showPage.
    pageControl()->tabBar()->hide();
    showPage(Page::Scan);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows, such as a restore after minimising, neither read the version list nor supervise
    // the server again.
    if (shown_) return;
    shown_ = true;
    vam::run_handler([this] { FormShow(); });
}

// The version list is read once, before the window first appears; the About page shows what
// it held then. It stays empty when the file cannot be read.
void MainWindow::FormShow() {
    // Set before anything is read, so the About page sees an empty list, not an unset one, when
    // reading fails.
    versionList_.emplace();
    const std::string path = setup_.data_root + "/" + scanlink::kVersionListFileName;
    // A link that an earlier step could not make is made here, so the supervision still runs.
    if (setup_.service_control && !link_) Button1Click();
    // Supervision needs both service control and a link; otherwise the file is read directly.
    const std::vector<std::string> lines =
        setup_.service_control && link_ ? superviseScanServer(path) : scanlink::read_version_list(path);
    for (const std::string& line : lines) versionList_->append(QString::fromStdString(line));
}

// The supervisor reads the version list last, whatever happened before, and reports a failure
// itself.
std::vector<std::string> MainWindow::superviseScanServer(const std::string& versionListPath) {
    // A new service control is made for each supervision and released when it ends.
    const std::unique_ptr<platform::ServiceControl> control = setup_.service_control();
    // Local message boxes and sleeps are used unless the setup provides its own.
    MessageBoxSupervisionDialogs boxes;
    SleepPauses sleeps;
    scanlink::ScanServerSupervisor supervisor(
        *control, setup_.supervision_dialogs ? *setup_.supervision_dialogs : boxes,
        setup_.supervision_pauses ? *setup_.supervision_pauses : sleeps, *link_, versionListPath);
    // The step's outcome is kept, and the link label is refreshed because the step may have
    // reconnected.
    showOutcome_ = supervisor.ShowStep();
    setConnectionText(QString::fromStdString(link_->connection_label()));
    return supervisor.version_list();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // closed_ makes FormClose run once however many close events arrive. end_program is called on
    // each of them.
    if (!closed_) {
        closed_ = true;
        vam::run_handler([this] { FormClose(); });
    }
    event->accept();
    setup_.end_program();
}

void MainWindow::FormClose() {
    // The link goes before the history record is completed, so no verdict adds a row to the run
    // being recorded.
    shutDownLink();
    historyEntry_->append();
    predefinedMasks_.reset();
    versionList_.reset();
    emit cleanedUp();
}

bool MainWindow::HeaderHitTest(QPoint position) const {
    // A half-open test: a header at x 0 with width 700 covers x 0 to 699, and a press at 700 is
    // outside.
    const QRect header = headerPicture()->geometry();
    const bool inside = position.x() >= header.left() && position.x() < header.left() + header.width() &&
                        position.y() >= header.top() && position.y() < header.top() + header.height();
    if (!inside) return false;
    const QWidget* under = childAt(position);
    // The web page and close buttons sit on the header and keep their own clicks.
    return under != webPageButton() && under != closeButton();
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    vam::run_handler([&] { FormMouseDown(event); });
}

// Presses reach the window itself when they fall on its bare surface or on a picture, which
// passes them on; only the header picture and the bare surface move it.
void MainWindow::FormMouseDown(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    // On the header only the left button drags. On the bare surface, where childAt finds nothing,
    // any button does.
    const bool moves = HeaderHitTest(position) ? event->button() == Qt::LeftButton : childAt(position) == nullptr;
    if (!moves) return;
    // The window system's own move is preferred; only when it is refused does a manual drag keep
    // the offset.
    if (QWindow* window = windowHandle(); window && setup_.start_system_move(*window)) return;
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    // While an offset is held and a button is still down, the window follows the pointer by that
    // offset.
    if (dragOffset_ && event->buttons() != Qt::NoButton) move(event->globalPosition().toPoint() - *dragOffset_);
}

void MainWindow::mouseReleaseEvent(QMouseEvent*) {
    // Ends a manual drag whichever button was released.
    dragOffset_.reset();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        if (watched == pageControl()) vam::run_handler([this] { objcMouseMove(); });
        if (watched == page(Page::Scan)) vam::run_handler([this] { TabSheet1MouseMove(); });
    }
    // The event always passes on; the filter only watches.
    return QWidget::eventFilter(watched, event);
}

void MainWindow::objcMouseMove() {
    setScanTargetMenuVisible(false);
}

void MainWindow::TabSheet1MouseMove() {
    setScanTargetMenuVisible(false);
}

void MainWindow::setScanTargetMenuVisible(bool visible) {
    // All four parts, both pictures and both buttons, show or hide together.
    for (QWidget* part : scanTargetMenu()) part->setVisible(visible);
}

void MainWindow::JvSpeedButton1Click() {
    // Also opens the scan target menu; a later pointer move over the page or the tab widget hides
    // it.
    showPage(Page::Scan);
    setScanTargetMenuVisible(true);
}

void MainWindow::JvSpeedButton2Click() {
    showPage(Page::Settings);
}

// With an empty quarantine the page on screen stays.
void MainWindow::JvSpeedButton3Click() {
    // openList is false when the quarantine is empty, which leaves the current page on screen.
    if (quarantinePage_->openList()) showPage(Page::Quarantine);
}

// The hidden label keeps the link's text; the notice shows it with the way out.
void MainWindow::setConnectionText(const QString& text) {
    connectionLabel()->setText(text);
    // The notice offers a start only where the server can be controlled, and never for an empty
    // text.
    serverNotice_->setVisible(!text.isEmpty() && setup_.service_control);
}

void MainWindow::startScanServerFromNotice() {
    // A link is made first if none exists, so startAndLink has one to relink.
    if (!link_) Button1Click();
    scanServerRestart_->startAndLink();
    // Without a link the text is cleared, which also hides the notice.
    setConnectionText(link_ ? QString::fromStdString(link_->connection_label()) : QString());
}

// A click while a run lasts only shows the page: the run goes on.
void MainWindow::JvSpeedButton5Click() {
    showPage(Page::Update);
    // The update run uses the same restart helper as the rest of the window.
    if (!updatePage_->running()) updatePage_->runUpdate(*scanServerRestart_);
}

void MainWindow::makeUpdatePage() {
    UpdatePageSetup updates;
    updates.data_root = setup_.data_root;
    updates.settings_file = setup_.settings.settings_file;
    // The setup's launcher is used when given; otherwise the program is started with
    // exec_new_process.
    updates.start_program = setup_.start_program ? setup_.start_program : [](const std::string& program) {
        remediation::exec_new_process(program, true);
    };
    updates.signature_valid = [](std::string_view content, std::string_view signature) {
        return update::signature_valid(content, signature);
    };
    // Without a setup value the update page keeps its own stall limit.
    if (setup_.update_stall_limit) updates.stall_limit = *setup_.update_stall_limit;
    updatePage_ = new UpdatePage(std::move(updates), page(Page::Update));
    auto* layout = new QVBoxLayout(page(Page::Update));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(updatePage_);
    connect(updatePage_, &UpdatePage::pageWanted, this, [this] { showPage(Page::Update); });
    connect(updatePage_, &UpdatePage::trayNoticeWanted, this, [this](const QString& title, const QString& text) {
        ShowTrayNotice(title, text, TrayNoticeIcon::Information, 10);
    });
    // The setup's dialogs are used if given, else the window's boxes. Its callback sets the update
    // bar to 100.
    restartDialogs_ = std::make_unique<ReleaseShowingDialogs>(
        setup_.supervision_dialogs ? *setup_.supervision_dialogs : restartBoxes_,
        [this] { updatePage_->progressBar()->setValue(100); });
    restartPauses_ = std::make_unique<EventLoopPauses>();
    // The relinker is looked up at each use, so it is the current link, or null when none exists.
    scanServerRestart_ = std::make_unique<WindowScanServerRestart>(
        WindowScanServerRestart::Parts{setup_.service_control, *restartDialogs_,
                                       setup_.supervision_pauses ? *setup_.supervision_pauses : *restartPauses_,
                                       [this]() -> scanlink::RequestRelinker* { return link_.get(); },
                                       setup_.data_root + "/" + scanlink::kVersionListFileName});
}

// The About page is made current only when both version lines were there.
void MainWindow::JvSpeedButton4Click() {
    // Before the first show versionList_ is unset, value_or gives an empty list, and line(0)
    // throws, so neither label is set.
    fillAboutPage();
    showPage(Page::About);
}

// Stops at a missing line: with one line the build label is already filled.
void MainWindow::fillAboutPage() {
    const QStringList lines = versionList_.value_or(QStringList{});
    const auto line = [&lines](int index) {
        // With one line, index 1 throws "List index out of bounds (1)" after the build label is
        // set.
        if (index >= lines.size()) throw vam::Error("List index out of bounds (" + std::to_string(index) + ")");
        return lines.at(index);
    };
    buildLabel()->setText(QStringLiteral("Build ") + line(0));
    revisionLabel()->setText(QStringLiteral("Revision ") + line(1));
}

void MainWindow::SpeedButton6Click() {
    // The link is the vendor site with "node/10" appended.
    settings::OpenInBrowser(QString::fromLatin1(kVendorSite) + QStringLiteral("node/10"));
}

// A running walk is aborted and the stop flag set, so the scan handler returns and the loop can end.
void MainWindow::JvSpeedButton7Click() {
    // end_program follows the stop so the program ends even with a walk under way.
    scanRun_->stop();
    setup_.end_program();
}

void MainWindow::ShowTrayNotice(const QString& title, const QString& text, TrayNoticeIcon icon, int seconds) {
    // For example, 10 becomes 10,000 ms, -5 becomes 0, and 5000 is capped to 3,600,000.
    const int milliseconds = std::clamp(seconds, 0, kLongestTrayNoticeSeconds) * 1000;
    tray_.show();
    // Title and text are cut to the longest lengths the tray allows before showing.
    tray_.showMessage(first_characters(title, kTrayNoticeTitleLength), first_characters(text, kTrayNoticeTextLength),
                      message_icon(icon), milliseconds);
    // The timer hides the icon when the notice's time is over.
    trayNoticeEnd_.start(milliseconds);
}

void MainWindow::endTrayNotice() {
    trayNoticeEnd_.stop();
    tray_.hide();
}

QTabWidget* MainWindow::pageControl() const {
    return ui_->objc;
}

QWidget* MainWindow::page(Page which) const {
    // A Page value is taken as the tab index, so the enum's order must match the form's tab order.
    return pageControl()->widget(static_cast<int>(which));
}

MainWindow::Page MainWindow::currentPage() const {
    return static_cast<Page>(pageControl()->currentIndex());
}

void MainWindow::showPage(Page which) {
    pageControl()->setCurrentWidget(page(which));
}

QAbstractButton* MainWindow::scanButton() const {
    return ui_->JvSpeedButton1;
}

QAbstractButton* MainWindow::settingsButton() const {
    return ui_->JvSpeedButton2;
}

QAbstractButton* MainWindow::quarantineButton() const {
    return ui_->JvSpeedButton3;
}

QAbstractButton* MainWindow::aboutButton() const {
    return ui_->JvSpeedButton4;
}

QAbstractButton* MainWindow::updateButton() const {
    return ui_->JvSpeedButton5;
}

QAbstractButton* MainWindow::webPageButton() const {
    return ui_->SpeedButton6;
}

QAbstractButton* MainWindow::closeButton() const {
    return ui_->SpeedButton8;
}

QWidget* MainWindow::headerPicture() const {
    return ui_->Image2;
}

std::array<QWidget*, 4> MainWindow::scanTargetMenu() const {
    // Both pictures and both target buttons; myComputerButton and folderButton are two of them.
    return {ui_->Image6, ui_->SpeedButton7, ui_->Image7, ui_->SpeedButton11};
}

QAbstractButton* MainWindow::myComputerButton() const {
    return ui_->SpeedButton7;
}

QAbstractButton* MainWindow::folderButton() const {
    return ui_->SpeedButton11;
}

QLabel* MainWindow::connectionLabel() const {
    return ui_->Label12;
}

QAbstractButton* MainWindow::startConnectionButton() const {
    return ui_->Button1;
}

QLabel* MainWindow::currentFileLabel() const {
    return ui_->Label1;
}

QLabel* MainWindow::scannedLabel() const {
    return ui_->Label2;
}

QLabel* MainWindow::detectionsLabel() const {
    return ui_->Label3;
}

QLabel* MainWindow::curedLabel() const {
    return ui_->Label4;
}

QAbstractButton* MainWindow::stopButton() const {
    return ui_->stopbtn2;
}

QTreeWidget* MainWindow::scanList() const {
    return ui_->ListView1;
}

QLabel* MainWindow::buildLabel() const {
    return ui_->Label19;
}

QLabel* MainWindow::revisionLabel() const {
    return ui_->Label20;
}
