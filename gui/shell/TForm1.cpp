#include "gui/shell/TForm1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "gui/scanlink/scan_link.h"
#include "gui/scanning/library_remedies.h"
#include "gui/scanning/link_requests.h"
#include "gui/scanning/mount_selection.h"
#include "gui/scanning/scan_run.h"
#include "gui/settings/BrowserLauncher.h"
#include "gui/shell/ApplicationIcon.h"
#include "gui/shell/ErrorReport.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ScanAdapters.h"
#include "gui/shell/Tnotify.h"
#include "gui/shell/VersionList.h"
#include "ui_TForm1.h"

namespace {

// The masks of scan mode 1 ("Predefined Files"), in the order the scan tries them.
const char* const kPredefinedMasks[] = {
    "*.exe", "*.com", "*.bat", "*.vxd", "*.dll", "*.sys", "*.lnk", "*.pif",  "*.chm", "*.html", "*.pdf",
    "*.htm", "*.cpl", "*.scr", "*.jpg", "*.",    "*.js",  "*.doc", "*.docx", "*.xls", "*.xlsx", "*.xla",
};

constexpr int kLongestTrayNoticeSeconds = 3600;

QSystemTrayIcon::MessageIcon messageIcon(TrayNoticeIcon icon) {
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
    return QSystemTrayIcon::NoIcon;
}

}  // namespace

// The main window's side of a scan run: its widgets and message boxes, the settings page and the
// extension list editor, the processing of pending events, the scan link and real sleeps.
class TForm1::ScanRunWindow final : public scanning::RunView, public scanning::RunChoices, public scanning::EventPump {
public:
    explicit ScanRunWindow(TForm1& form)
        : requests([&form] { return form.link_.get(); }, form.requested_), form_(form) {}

    void scan_targets_enabled(bool enabled) override {
        form_.ui->SpeedButton7->setEnabled(enabled);
        form_.ui->SpeedButton11->setEnabled(enabled);
    }
    void results_cleared() override { form_.ui->ListView1->clear(); }
    void walk_started() override {
        form_.ui->stopbtn2->setEnabled(true);
        form_.ui->objc->setCurrentWidget(form_.ui->TabSheet2);
    }
    void walk_ended() override { form_.ui->stopbtn2->setEnabled(false); }
    void file_requested(const std::string& path, std::int32_t scanned) override {
        QLabel& label = *form_.ui->Label1;
        const QString full = QString::fromStdString(path);
        label.setToolTip(full);
        label.setText(label.fontMetrics().elidedText(full, Qt::ElideMiddle, label.width()));
        form_.ui->Label2->setText(QStringLiteral("Scanned: ") + QString::number(scanned));
    }
    void scan_finished() override {
        vam::MessageBoxes::show(vam::MessageKind::Information, QStringLiteral("Scan finished!"));
    }
    void no_connection() override {
        const QString text = QString::fromLatin1(scanlink::kNoConnectionText);
        form_.ui->Label12->setText(text);
        vam::MessageBoxes::show(vam::MessageKind::Error, text);
    }

    int scan_mode() override { return setting(settings::Setting::ScanFiles); }
    std::vector<std::string> extension_list() override {
        std::vector<std::string> entries;
        for (const QString& entry : form_.form6_->entries()) entries.push_back(entry.toStdString());
        return entries;
    }
    int max_file_size_mb() override { return setting(settings::Setting::MaxFileSize); }
    int heuristics_level() override { return setting(settings::Setting::Heuristics); }
    std::vector<std::string> my_computer_roots() override {
        return form_.setup_.my_computer_roots ? form_.setup_.my_computer_roots() : scanning::my_computer_roots();
    }
    std::string choose_folder() override {
        const QString folder = form_.setup_.choose_folder ? form_.setup_.choose_folder(form_)
                                                          : QFileDialog::getExistingDirectory(
                                                                &form_, QStringLiteral("Select Folder To Scan: "));
        return folder.toStdString();
    }

    void pump_events() override { QCoreApplication::processEvents(); }

    scanning::LinkRequests requests;
    SleepPauses pauses;

private:
    int setting(settings::Setting key) const { return form_.settingsPage_->value(key); }

    TForm1& form_;
};

TForm1::TForm1(ShellSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      ui(std::make_unique<Ui::TForm1>()),
      setup_(std::move(setup)) {
    ui->setupUi(this);
    setFixedSize(size());
    setWindowIcon(applicationIcon());

    settingsPage_ = new SettingsPage(setup_.settings, ui->TabSheet3);
    auto* settingsLayout = new QVBoxLayout(ui->TabSheet3);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->addWidget(settingsPage_);

    tray_.setParent(this);
    tray_.setObjectName(QStringLiteral("tray"));
    tray_.setIcon(applicationIcon());
    tray_.setToolTip(QString::fromLatin1(vam::kApplicationTitle));
    trayNoticeEnd_.setSingleShot(true);
    connect(&trayNoticeEnd_, &QTimer::timeout, this, &TForm1::endTrayNotice);
    connect(&tray_, &QSystemTrayIcon::messageClicked, this, &TForm1::endTrayNotice);

    const auto onClick = [this](QAbstractButton* button, void (TForm1::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { vam::runHandler([&] { (this->*handler)(); }); });
    };
    onClick(ui->JvSpeedButton1, &TForm1::JvSpeedButton1Click);
    onClick(ui->JvSpeedButton2, &TForm1::JvSpeedButton2Click);
    onClick(ui->JvSpeedButton3, &TForm1::JvSpeedButton3Click);
    onClick(ui->JvSpeedButton4, &TForm1::JvSpeedButton4Click);
    onClick(ui->JvSpeedButton5, &TForm1::JvSpeedButton5Click);
    onClick(ui->SpeedButton6, &TForm1::SpeedButton6Click);
    onClick(ui->SpeedButton8, &TForm1::JvSpeedButton7Click);
    onClick(ui->SpeedButton7, &TForm1::SpeedButton7Click);
    onClick(ui->SpeedButton11, &TForm1::SpeedButton11Click);
    onClick(ui->stopbtn2, &TForm1::stopbtn2Click);
    onClick(ui->Button1, &TForm1::Button1Click);

    notify_ = std::make_unique<Tnotify>();
    prompt_ = std::make_unique<TnotifyPrompt>(*notify_);
    counterLabels_ = std::make_unique<LabelCounters>(*ui->Label3, *ui->Label4);
    scanning::Remedies* remedies = setup_.remedies;
    if (!remedies) remedies = (libraryRemedies_ = std::make_unique<scanning::LibraryRemedies>()).get();
    detections_ =
        std::make_unique<scanning::DetectionHandler>(*remedies, *prompt_, counters_, promptMemory_, *counterLabels_);
    gate_ = std::make_unique<scanlink::VerdictGate>(requested_, ::getuid());
    relay_ = new VerdictRelay(
        [this](const platform::PeerCredentials& peer, const std::string& message) { verdictArrived(peer, message); },
        this);
    scanRunWindow_ = std::make_unique<ScanRunWindow>(*this);
    scanRun_ = std::make_unique<scanning::ScanRun>(
        scanning::ScanRun::Parts{*scanRunWindow_, *scanRunWindow_, scanRunWindow_->requests, scanRunWindow_->pauses,
                                 *scanRunWindow_, counters_, setup_.request_pause});
    const std::pair<int, int> columns[] = {{0, 140}, {1, 200}, {2, 150}, {3, 150}};
    for (const auto& [column, width] : columns) ui->ListView1->setColumnWidth(column, width);
    connect(settingsPage_, &SettingsPage::cancelled, this, [this] { ui->objc->setCurrentWidget(ui->TabSheet1); });

    // The page control's own surface and the scan page's bare background hide the scan target
    // menu. The menu's buttons track the pointer for their hover look and pass moves on, so the
    // menu and the scan page's picture keep them from reaching the page.
    for (QWidget* keeper :
         {static_cast<QWidget*>(ui->Image6), static_cast<QWidget*>(ui->SpeedButton7), static_cast<QWidget*>(ui->Image7),
          static_cast<QWidget*>(ui->SpeedButton11), static_cast<QWidget*>(ui->Image8)})
        keeper->setAttribute(Qt::WA_NoMousePropagation);
    ui->objc->setMouseTracking(true);
    ui->TabSheet1->setMouseTracking(true);
    ui->objc->installEventFilter(this);
    ui->TabSheet1->installEventFilter(this);

    vam::runHandler([this] { FormCreate(); });

    // Made after FormCreate: a "Custom" restored from the settings file opens nothing, only a
    // choice made afterwards does.
    form6_ = std::make_unique<TForm6>(setup_.data_root);
    connect(settingsPage_, &SettingsPage::customScanChosen, form6_.get(), &TForm6::showEditor);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() {
    shutDownLink();
}

// The relay first: a verdict thread blocked on this thread is released before the link joins it.
// Closed from within a verdict's handler (the threat prompt is up), the link goes only once that
// handler has returned.
void TForm1::shutDownLink() {
    scanRun_->abort_walk();
    if (!relay_) {
        link_.reset();
        return;
    }
    relay_->close();
    relay_->whenIdle([this] { link_.reset(); });
}

void TForm1::FormCreate() {
    settingsPage_->LoadSettings();
    predefinedMasks_.emplace();
    for (const char* mask : kPredefinedMasks) predefinedMasks_->append(QString::fromLatin1(mask));
    setWindowOpacity(settingsPage_->value(settings::Setting::Transparency) / 255.0);
    setup_.load_cleaner_db();
    installPageHook();
    hidePageTabs();
    Button1Click();
}

// The link set-up; a failed connect only sets the hidden label.
void TForm1::Button1Click() {
    if (closed_) return;  // the link was shut down with the window
    if (!link_)
        link_ = std::make_unique<scanlink::ScanLink>(
            [relay = relay_](const platform::PeerCredentials& peer, std::string message) {
                relay->deliver(peer, std::move(message));
            },
            requested_, setup_.scan_instance, ::getuid());
    link_->startconnection();
    ui->Label12->setText(QString::fromStdString(link_->connection_label()));
}

void TForm1::verdictArrived(const platform::PeerCredentials& peer, const std::string& message) {
    const auto reply = gate_->admit(peer, message, scanlink::RequestedPaths::Clock::now());
    if (!reply || reply->clean) return;
    const scanning::ResultRow row =
        detections_->handle(reply->detection_name, reply->path, settingsPage_->value(settings::Setting::Action));
    auto* item = new QTreeWidgetItem(ui->ListView1);
    item->setText(0, QString::fromStdString(row.file_name));
    item->setText(1, QString::fromStdString(row.location));
    item->setText(2, QString::fromStdString(row.detection_name));
    item->setText(3, QString::fromStdString(row.action_text));
}

void TForm1::SpeedButton7Click() {
    scanRun_->scan_my_computer();
}

void TForm1::SpeedButton11Click() {
    scanRun_->scan_folder();
}

void TForm1::stopbtn2Click() {
    scanRun_->stop();
}

// Without a pane frame each page covers the whole page control, so with the tabs hidden the
// pages look like plain panels that the navigation buttons exchange.
void TForm1::installPageHook() {
    ui->objc->setDocumentMode(true);
}

void TForm1::hidePageTabs() {
    ui->objc->tabBar()->hide();
    ui->objc->setCurrentIndex(0);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    vam::runHandler([this] { FormShow(); });
}

// The version list is read once, before the window first appears; the About page shows what
// it held then. It stays empty when the file cannot be read.
void TForm1::FormShow() {
    versionList_.emplace();
    if (!setup_.service_control || !link_) {
        versionList_ = readVersionList(setup_.data_root + "/" + kVersionListFileName);
        return;
    }
    const std::unique_ptr<platform::ServiceControl> control = setup_.service_control();
    MessageBoxSupervisionDialogs boxes;
    SleepPauses sleeps;
    // The supervisor reads the version list last, whatever happened before, and reports a
    // failure itself.
    scanlink::ScanServerSupervisor supervisor(*control,
                                              setup_.supervision_dialogs ? *setup_.supervision_dialogs : boxes,
                                              setup_.supervision_pauses ? *setup_.supervision_pauses : sleeps, *link_,
                                              setup_.data_root + "/" + kVersionListFileName);
    showOutcome_ = supervisor.ShowStep();
    ui->Label12->setText(QString::fromStdString(link_->connection_label()));
    for (const std::string& line : supervisor.version_list()) versionList_->append(QString::fromStdString(line));
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        vam::runHandler([this] { FormClose(); });
    }
    event->accept();
    setup_.end_program();
}

void TForm1::FormClose() {
    shutDownLink();
    predefinedMasks_.reset();
    versionList_.reset();
    emit cleanedUp();
}

bool TForm1::HeaderHitTest(QPoint position) const {
    const QRect header = ui->Image2->geometry();
    const bool inside = position.x() >= header.left() && position.x() < header.left() + header.width() &&
                        position.y() >= header.top() && position.y() < header.top() + header.height();
    if (!inside) return false;
    const QWidget* under = childAt(position);
    return under != ui->SpeedButton6 && under != ui->SpeedButton8;
}

void TForm1::mousePressEvent(QMouseEvent* event) {
    vam::runHandler([&] { FormMouseDown(event); });
}

// Presses reach the window itself when they fall on its bare surface or on a picture, which
// passes them on; only the header picture and the bare surface move it.
void TForm1::FormMouseDown(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const bool moves = HeaderHitTest(position) ? event->button() == Qt::LeftButton : childAt(position) == nullptr;
    if (!moves) return;
    if (QWindow* window = windowHandle(); window && setup_.start_system_move(*window)) return;
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_ && event->buttons() != Qt::NoButton) move(event->globalPosition().toPoint() - *dragOffset_);
}

void TForm1::mouseReleaseEvent(QMouseEvent*) {
    dragOffset_.reset();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        if (watched == ui->objc) vam::runHandler([this] { objcMouseMove(); });
        if (watched == ui->TabSheet1) vam::runHandler([this] { TabSheet1MouseMove(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::objcMouseMove() {
    setScanTargetMenuVisible(false);
}

void TForm1::TabSheet1MouseMove() {
    setScanTargetMenuVisible(false);
}

void TForm1::setScanTargetMenuVisible(bool visible) {
    for (QWidget* part : {static_cast<QWidget*>(ui->Image6), static_cast<QWidget*>(ui->SpeedButton7),
                          static_cast<QWidget*>(ui->Image7), static_cast<QWidget*>(ui->SpeedButton11)})
        part->setVisible(visible);
}

void TForm1::JvSpeedButton1Click() {
    ui->objc->setCurrentWidget(ui->TabSheet1);
    setScanTargetMenuVisible(true);
}

void TForm1::JvSpeedButton2Click() {
    ui->objc->setCurrentWidget(ui->TabSheet3);
}

void TForm1::JvSpeedButton3Click() {
    ui->objc->setCurrentWidget(ui->TabSheet4);
}

void TForm1::JvSpeedButton5Click() {
    ui->objc->setCurrentWidget(ui->TabSheet5);
}

// Stops at a missing line: with one line the build label is already filled, and the About page
// is made current only when both lines are there.
void TForm1::JvSpeedButton4Click() {
    const QStringList lines = versionList_.value_or(QStringList{});
    const auto line = [&lines](int index) {
        if (index >= lines.size()) throw vam::Error("List index out of bounds (" + std::to_string(index) + ")");
        return lines.at(index);
    };
    ui->Label19->setText(QStringLiteral("Build ") + line(0));
    ui->Label20->setText(QStringLiteral("Revision ") + line(1));
    ui->objc->setCurrentWidget(ui->TabSheet6);
}

void TForm1::SpeedButton6Click() {
    settings::OpenInBrowser(QString::fromLatin1(kVendorSite) + QStringLiteral("node/10"));
}

// A running walk is aborted and the stop flag set, so the scan handler returns and the loop can end.
void TForm1::JvSpeedButton7Click() {
    scanRun_->stop();
    setup_.end_program();
}

void TForm1::ShowTrayNotice(const QString& title, const QString& text, TrayNoticeIcon icon, int seconds) {
    const int milliseconds = std::clamp(seconds, 0, kLongestTrayNoticeSeconds) * 1000;
    tray_.show();
    tray_.showMessage(firstCharacters(title, kTrayNoticeTitleLength), firstCharacters(text, kTrayNoticeTextLength),
                      messageIcon(icon), milliseconds);
    trayNoticeEnd_.start(milliseconds);
}

void TForm1::endTrayNotice() {
    trayNoticeEnd_.stop();
    tray_.hide();
}
