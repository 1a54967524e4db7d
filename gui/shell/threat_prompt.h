// The threat prompt: a small always-on-top window that names an infected file and its threat and
// lets the user pick what happens to it. Created hidden at start and kept until the program
// ends, so the choice and the "Apply to all" tick survive from one prompt to the next and across
// scans. It only asks; the verdict handler carries out the answer.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;

namespace Ui {
class ThreatPrompt;
}

class ThreatPrompt : public QDialog {
    Q_OBJECT

public:
    // The four choices, numbered as the choice group's items.
    enum class Action { None = -1, Disinfect = 0, Delete = 1, Quarantine = 2, Ignore = 3 };

    struct Choice {
        Action action = Action::None;  // None: no item selected, or the prompt ended without OK
        bool applyToAll = false;       // "Apply to all" was ticked when the answer was given
        bool operator==(const Choice&) const = default;
    };

    explicit ThreatPrompt(QWidget* parent = nullptr);
    ~ThreatPrompt() override;
    Q_DISABLE_COPY_MOVE(ThreatPrompt)

    // The answer for one detection. Once "Apply to all" has been ticked and confirmed, the
    // remembered choice is answered at once without showing anything, for the rest of the run.
    // Otherwise the prompt shows the path and asks about the detection name, greys out
    // "Disinfect" unless it is offered (the cleaner knows a remedy), and waits modally (every
    // other window disabled) for "OK".
    Choice ask(const QString& detectionName, const QString& path, bool disinfectOffered);

    // "Apply to all" as ticked now, and the remembered choice.
    bool applyToAll() const;
    Action rememberedChoice() const;

    // The prompt's parts; the form gives them the product's object names (in the comments).
    QLabel* titleLabel() const;                          // Label1
    QLabel* pathLabel() const;                           // Label2
    QLabel* questionLabel() const;                       // Label3
    QAbstractButton* choiceButton(Action action) const;  // the items of the choice group; null for None
    QAbstractButton* applyToAllBox() const;              // CheckBox1
    QAbstractButton* okButton() const;                   // Button1

    // Tests: the next ask() shows the prompt without a modal loop and lets `user` act on it as a
    // person would (clicking items, the tick box, "OK"); used once.
    using User = std::function<void(ThreatPrompt&)>;
    void setNextAnswer(User user);
    // A user who picks `action` (a greyed-out item cannot be picked), sets the tick and presses OK.
    static User answer(Action action, bool applyToAll);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void darkenHeader();
    void FormShow();
    void Button1Click();  // "OK"
    Choice currentChoice() const;

    std::unique_ptr<Ui::ThreatPrompt> ui_;
    bool disinfectOffered_ = true;
    User nextUser_;
    bool confirmed_ = false;  // "OK" ended the current prompt
};
