#include "gui/shell/threat_prompt.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include "gui/shell/ErrorReport.h"
#include "gui/shell/application_icon.h"
#include "ui_threat_prompt.h"

namespace {

// The cleaner's answer for a threat it has no remedy for.
constexpr const char* kNoRemedy = "nofile";

}  // namespace

// A dialog frame without a close box: the prompt ends only through "OK".
ThreatPrompt::ThreatPrompt(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::ThreatPrompt>()) {
    ui->setupUi(this);
    setFixedSize(size());
    setWindowModality(Qt::ApplicationModal);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(225, 220, 214));
    setPalette(background);
    setAutoFillBackground(true);
    QFont title = ui->Label1->font();
    title.setFamilies({QStringLiteral("Arial Unicode MS"), QStringLiteral("DejaVu Sans")});
    ui->Label1->setFont(title);
    ui->Image4->setPixmap(applicationIcon().pixmap(ui->Image4->size()));
    ui->buttonGroup->setId(ui->disinfectChoice, static_cast<int>(Action::Disinfect));
    ui->buttonGroup->setId(ui->deleteChoice, static_cast<int>(Action::Delete));
    ui->buttonGroup->setId(ui->quarantineChoice, static_cast<int>(Action::Quarantine));
    ui->buttonGroup->setId(ui->ignoreChoice, static_cast<int>(Action::Ignore));
    connect(ui->Button1, &QPushButton::clicked, this, [this] { vam::runHandler([this] { Button1Click(); }); });
    if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

ThreatPrompt::~ThreatPrompt() = default;

bool ThreatPrompt::applyToAll() const {
    return ui->CheckBox1->isChecked();
}

ThreatPrompt::Action ThreatPrompt::rememberedChoice() const {
    const int id = ui->buttonGroup->checkedId();
    return id < 0 ? Action::None : static_cast<Action>(id);
}

ThreatPrompt::Choice ThreatPrompt::currentChoice() const {
    return {rememberedChoice(), applyToAll()};
}

ThreatPrompt::Choice ThreatPrompt::ask(const QString& detectionName, const QString& path,
                                       const QString& cleanerAnswer) {
    cleanerAnswer_ = cleanerAnswer;
    if (applyToAll()) return currentChoice();
    ui->Label2->setText(path);
    ui->Label2->setToolTip(path);
    ui->Label3->setText(QStringLiteral("Has been detected as ") + detectionName +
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
        if (action != Action::None)
            if (QAbstractButton* item = prompt.ui->buttonGroup->button(static_cast<int>(action))) item->click();
        if (prompt.ui->CheckBox1->isChecked() != applyToAll) prompt.ui->CheckBox1->click();
        prompt.ui->Button1->click();
    };
}

void ThreatPrompt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) vam::runHandler([this] { FormShow(); });
}

// Only the item is greyed out: a remembered "Disinfect" stays selected and then fails.
void ThreatPrompt::FormShow() {
    ui->disinfectChoice->setEnabled(cleanerAnswer_ != QLatin1String(kNoRemedy));
}

void ThreatPrompt::Button1Click() {
    confirmed_ = true;
    accept();
}

// No close box: Escape and the window system's close request (which QDialog turns into reject)
// leave the prompt open, so every shown detection gets an answer.
void ThreatPrompt::reject() {}
