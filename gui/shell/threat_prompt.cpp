#include "gui/shell/threat_prompt.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>

#include "gui/common/error_report.h"
#include "gui/common/handler_connection.h"
#include "gui/shell/application_icon.h"
#include "ui_threat_prompt.h"

// A dialog frame without a close box: the prompt ends only through "OK".
ThreatPrompt::ThreatPrompt(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::ThreatPrompt>()) {
    ui_->setupUi(this);
    setFixedSize(size());
    setWindowModality(Qt::ApplicationModal);
    // The light background needs dark text: the program's palette is made for its dark pages.
    QPalette colors = palette();
    colors.setColor(QPalette::Window, QColor(225, 220, 214));
    colors.setColor(QPalette::WindowText, QColor(30, 34, 36));
    colors.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 118, 114));
    setPalette(colors);
    setAutoFillBackground(true);
    QFont title = titleLabel()->font();
    title.setFamilies({QStringLiteral("Arial Unicode MS"), QStringLiteral("DejaVu Sans")});
    titleLabel()->setFont(title);
    ui_->Image4->setPixmap(application_icon().pixmap(ui_->Image4->size()));
    darkenHeader();
    ui_->buttonGroup->setId(ui_->disinfectChoice, static_cast<int>(Action::Disinfect));
    ui_->buttonGroup->setId(ui_->deleteChoice, static_cast<int>(Action::Delete));
    ui_->buttonGroup->setId(ui_->quarantineChoice, static_cast<int>(Action::Quarantine));
    ui_->buttonGroup->setId(ui_->ignoreChoice, static_cast<int>(Action::Ignore));
    vam::on_click(okButton(), this, &ThreatPrompt::Button1Click);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

ThreatPrompt::~ThreatPrompt() = default;

// The title's orange needs a darker ground than the main window's header picture gives it to
// stand out at 4.5:1, so the prompt shows that picture under a dark veil.
void ThreatPrompt::darkenHeader() {
    QPixmap header = ui_->Image3->pixmap();
    if (header.isNull()) return;
    QPainter painter(&header);
    painter.fillRect(header.rect(), QColor(0, 0, 0, 150));
    painter.end();
    ui_->Image3->setPixmap(header);
}

bool ThreatPrompt::applyToAll() const {
    return applyToAllBox()->isChecked();
}

ThreatPrompt::Action ThreatPrompt::rememberedChoice() const {
    const int id = ui_->buttonGroup->checkedId();
    return id < 0 ? Action::None : static_cast<Action>(id);
}

ThreatPrompt::Choice ThreatPrompt::currentChoice() const {
    return {rememberedChoice(), applyToAll()};
}

ThreatPrompt::Choice ThreatPrompt::ask(const QString& detectionName, const QString& path, bool disinfectOffered) {
    disinfectOffered_ = disinfectOffered;
    if (applyToAll()) return currentChoice();
    pathLabel()->setText(path);
    pathLabel()->setToolTip(path);
    questionLabel()->setText(QStringLiteral("Has been detected as ") + detectionName +
                             QStringLiteral(" What should be done with the file?"));
    confirmed_ = false;
    if (nextUser_) {
        const User user = std::exchange(nextUser_, nullptr);
        show();
        user(*this);
        hide();
    } else {
        exec();
    }
    return confirmed_ ? currentChoice() : Choice{};
}

void ThreatPrompt::setNextAnswer(User user) {
    nextUser_ = std::move(user);
}

ThreatPrompt::User ThreatPrompt::answer(Action action, bool applyToAll) {
    return [action, applyToAll](ThreatPrompt& prompt) {
        if (QAbstractButton* item = prompt.choiceButton(action)) item->click();
        if (prompt.applyToAll() != applyToAll) prompt.applyToAllBox()->click();
        prompt.okButton()->click();
    };
}

void ThreatPrompt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) vam::run_handler([this] { FormShow(); });
}

// Only the item is greyed out: a remembered "Disinfect" stays selected and then fails.
void ThreatPrompt::FormShow() {
    choiceButton(Action::Disinfect)->setEnabled(disinfectOffered_);
}

void ThreatPrompt::Button1Click() {
    confirmed_ = true;
    accept();
}

// No close box: Escape and the window system's close request (which QDialog turns into reject)
// leave the prompt open, so every shown detection gets an answer.
void ThreatPrompt::reject() {}

QLabel* ThreatPrompt::titleLabel() const {
    return ui_->Label1;
}

QLabel* ThreatPrompt::pathLabel() const {
    return ui_->Label2;
}

QLabel* ThreatPrompt::questionLabel() const {
    return ui_->Label3;
}

QAbstractButton* ThreatPrompt::choiceButton(Action action) const {
    return ui_->buttonGroup->button(static_cast<int>(action));
}

QAbstractButton* ThreatPrompt::applyToAllBox() const {
    return ui_->CheckBox1;
}

QAbstractButton* ThreatPrompt::okButton() const {
    return ui_->Button1;
}
