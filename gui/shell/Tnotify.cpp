/*
 * The threat prompt dialog asks what to do with a detected file and returns the chosen action and
 * whether it covers all later detections. ask stores the cleaner's answer, which FormShow reads
 * each time the program shows the dialog to grey out Disinfect. Once "apply to all" is ticked, ask
 * returns the remembered choice without showing anything. Radio and checkbox state stay between
 * prompts. setNextAnswer lets a scripted user built by answer drive a single prompt instead of the
 * modal loop.
 */
#include "gui/shell/Tnotify.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include "gui/shell/ApplicationIcon.h"
#include "gui/shell/ErrorReport.h"
#include "ui_Tnotify.h"

namespace {

// The cleaner's answer for a threat it has no remedy for.
constexpr const char* kNoRemedy = "nofile";

}  // namespace

// A dialog frame without a close box: the prompt ends only through "OK".
Tnotify::Tnotify(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::Tnotify>()) {
    ui->setupUi(this);
    // Locks the dialog at its designed size so the laid-out labels and choices keep their places.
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
    // Each button's id equals its Action value, so the checked id maps straight back to an Action
    // in rememberedChoice.
    ui->buttonGroup->setId(ui->disinfectChoice, static_cast<int>(Action::Disinfect));
    ui->buttonGroup->setId(ui->deleteChoice, static_cast<int>(Action::Delete));
    ui->buttonGroup->setId(ui->quarantineChoice, static_cast<int>(Action::Quarantine));
    ui->buttonGroup->setId(ui->ignoreChoice, static_cast<int>(Action::Ignore));
    connect(ui->Button1, &QPushButton::clicked, this, [this] { vam::runHandler([this] { Button1Click(); }); });
    // Centred on the primary screen; with no screen it stays where the window system places it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

Tnotify::~Tnotify() = default;

bool Tnotify::applyToAll() const {
    return ui->CheckBox1->isChecked();
}

Tnotify::Action Tnotify::rememberedChoice() const {
    const int id = ui->buttonGroup->checkedId();
    // checkedId is -1 while no choice is checked, which becomes Action::None.
    return id < 0 ? Action::None : static_cast<Action>(id);
}

Tnotify::Choice Tnotify::currentChoice() const {
    return {rememberedChoice(), applyToAll()};
}

Tnotify::Choice Tnotify::ask(const QString& detectionName, const QString& path, const QString& cleanerAnswer) {
    // Stored before the early return so that FormShow greys out Disinfect against this detection's
    // answer whenever the dialog is next shown.
    cleanerAnswer_ = cleanerAnswer;
    // With "apply to all" ticked, the remembered choice answers this and every later detection
    // without showing the prompt.
    if (applyToAll()) return currentChoice();
    ui->Label2->setText(path);
    ui->Label2->setToolTip(path);
    ui->Label3->setText(QStringLiteral("Has been detected as ") + detectionName +
                        QStringLiteral(" What should be done with the file?"));
    // Reset so that a prompt ended other than through OK, such as a scripted user that never
    // clicks it, yields an empty Choice.
    confirmed_ = false;
    if (nextUser_) {
        // std::exchange clears the scripted answer so it drives only this prompt; show() runs
        // FormShow first, so Disinfect is greyed just as it would be for a person.
        const User user = std::exchange(nextUser_, nullptr);
        show();
        user(*this);
        hide();
    } else {
        exec();
    }
    return confirmed_ ? currentChoice() : Choice{};
}

void Tnotify::setNextAnswer(User user) {
    nextUser_ = std::move(user);
}

Tnotify::User Tnotify::answer(Action action, bool applyToAll) {
    // Clicks the wanted item (None keeps the current one), toggles the checkbox only when it
    // differs, then clicks OK, going through the same signals as a person would.
    return [action, applyToAll](Tnotify& prompt) {
        if (action != Action::None)
            if (QAbstractButton* item = prompt.ui->buttonGroup->button(static_cast<int>(action))) item->click();
        if (prompt.ui->CheckBox1->isChecked() != applyToAll) prompt.ui->CheckBox1->click();
        prompt.ui->Button1->click();
    };
}

void Tnotify::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events from the window system skip FormShow; only show() and exec() from
    // the program refresh the Disinfect item.
    if (!event->spontaneous()) vam::runHandler([this] { FormShow(); });
}

// Only the item is greyed out: a remembered "Disinfect" stays selected and then fails.
void Tnotify::FormShow() {
    // Disinfect is disabled exactly when the cleaner's answer equals kNoRemedy.
    ui->disinfectChoice->setEnabled(cleanerAnswer_ != QLatin1String(kNoRemedy));
}

void Tnotify::Button1Click() {
    // Set before accept so ask sees the confirmation once exec or the scripted user returns.
    confirmed_ = true;
    accept();
}

// No close box: Escape and the window system's close request (which QDialog turns into reject)
// leave the prompt open, so every shown detection gets an answer.
void Tnotify::reject() {}
