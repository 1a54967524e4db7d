#include "TForm1.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "ApplicationIcon.h"
#include "BrowserLauncher.h"
#include "ErrorReport.h"
#include "MessageBoxes.h"
#include "VersionList.h"
#include "ui_TForm1.h"

namespace {

// The masks of scan mode 1 ("Predefined Files"), in the order the scan tries them.
const char* const kPredefinedMasks[] = {
    "*.exe", "*.com", "*.bat", "*.vxd", "*.dll", "*.sys", "*.lnk", "*.pif", "*.chm", "*.html", "*.pdf",
    "*.htm", "*.cpl", "*.scr", "*.jpg", "*.",    "*.js",  "*.doc", "*.docx", "*.xls", "*.xlsx", "*.xla",
};

constexpr int kLongestTrayNoticeSeconds = 3600;

QSystemTrayIcon::MessageIcon messageIcon(TrayNoticeIcon icon) {
    switch (icon) {
        case TrayNoticeIcon::None: return QSystemTrayIcon::NoIcon;
        case TrayNoticeIcon::Information: return QSystemTrayIcon::Information;
        case TrayNoticeIcon::Warning: return QSystemTrayIcon::Warning;
        case TrayNoticeIcon::Error: return QSystemTrayIcon::Critical;
    }
    return QSystemTrayIcon::NoIcon;
}

}  // namespace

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
        connect(button, &QAbstractButton::clicked, this, [this, handler] { vam::runHandler([&] { (this->*handler)(); }); });
    };
    onClick(ui->JvSpeedButton1, &TForm1::JvSpeedButton1Click);
    onClick(ui->JvSpeedButton2, &TForm1::JvSpeedButton2Click);
    onClick(ui->JvSpeedButton3, &TForm1::JvSpeedButton3Click);
    onClick(ui->JvSpeedButton4, &TForm1::JvSpeedButton4Click);
    onClick(ui->JvSpeedButton5, &TForm1::JvSpeedButton5Click);
    onClick(ui->SpeedButton6, &TForm1::SpeedButton6Click);
    onClick(ui->SpeedButton8, &TForm1::JvSpeedButton7Click);
    connect(settingsPage_, &SettingsPage::cancelled, this, [this] { ui->objc->setCurrentWidget(ui->TabSheet1); });

    // The page control's own surface and the scan page's bare background hide the scan target
    // menu. The menu's buttons track the pointer for their hover look and pass moves on, so the
    // menu and the scan page's picture keep them from reaching the page.
    for (QWidget* keeper : {static_cast<QWidget*>(ui->Image6), static_cast<QWidget*>(ui->SpeedButton7),
                            static_cast<QWidget*>(ui->Image7), static_cast<QWidget*>(ui->SpeedButton11),
                            static_cast<QWidget*>(ui->Image8)})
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

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
    settingsPage_->LoadSettings();
    predefinedMasks_.emplace();
    for (const char* mask : kPredefinedMasks) predefinedMasks_->append(QString::fromLatin1(mask));
    setWindowOpacity(settingsPage_->value(settings::Setting::Transparency) / 255.0);
    setup_.load_cleaner_db();
    installPageHook();
    hidePageTabs();
}

// Without a pane frame each page covers the whole page control, so with the tabs hidden the
// pages look like plain panels that the navigation buttons exchange.
void TForm1::installPageHook() { ui->objc->setDocumentMode(true); }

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
    versionList_ = readVersionList(setup_.data_root + "/" + kVersionListFileName);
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

void TForm1::mouseReleaseEvent(QMouseEvent*) { dragOffset_.reset(); }

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        if (watched == ui->objc) vam::runHandler([this] { objcMouseMove(); });
        if (watched == ui->TabSheet1) vam::runHandler([this] { TabSheet1MouseMove(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::objcMouseMove() { setScanTargetMenuVisible(false); }

void TForm1::TabSheet1MouseMove() { setScanTargetMenuVisible(false); }

void TForm1::setScanTargetMenuVisible(bool visible) {
    for (QWidget* part : {static_cast<QWidget*>(ui->Image6), static_cast<QWidget*>(ui->SpeedButton7),
                          static_cast<QWidget*>(ui->Image7), static_cast<QWidget*>(ui->SpeedButton11)})
        part->setVisible(visible);
}

void TForm1::JvSpeedButton1Click() {
    ui->objc->setCurrentWidget(ui->TabSheet1);
    setScanTargetMenuVisible(true);
}

void TForm1::JvSpeedButton2Click() { ui->objc->setCurrentWidget(ui->TabSheet3); }

void TForm1::JvSpeedButton3Click() { ui->objc->setCurrentWidget(ui->TabSheet4); }

void TForm1::JvSpeedButton5Click() { ui->objc->setCurrentWidget(ui->TabSheet5); }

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

void TForm1::SpeedButton6Click() { settings::OpenInBrowser(QString::fromLatin1(kVendorSite) + QStringLiteral("node/10")); }

void TForm1::JvSpeedButton7Click() { setup_.end_program(); }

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
