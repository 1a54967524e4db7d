// The threat prompt offscreen: its texts, "Disinfect" greyed out by the cleaner's answer, each of
// the four choices with and without "Apply to all", the remembered choice, and that nothing but
// "OK" ends a shown prompt. Run by extension_list_editor_test.cpp's main.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include "gui/shell/threat_prompt.h"

Q_DECLARE_METATYPE(ThreatPrompt::Action)

namespace {

using Action = ThreatPrompt::Action;

// A user who only presses "OK", leaving the choice and the tick as they are.
void pressOk(ThreatPrompt& prompt) {
    prompt.okButton()->click();
}

// Whether "Disinfect" could be picked while the prompt asked about a detection.
std::optional<bool> disinfectEnabledWhenAsked(ThreatPrompt& prompt, bool offered) {
    std::optional<bool> enabled;
    prompt.setNextAnswer([&](ThreatPrompt& shown) {
        enabled = shown.choiceButton(Action::Disinfect)->isEnabled();
        pressOk(shown);
    });
    prompt.ask(QStringLiteral("Trojan.X"), QStringLiteral("/a"), offered);
    return enabled;
}

}  // namespace

class ThreatPromptTest : public QObject {
    Q_OBJECT

private slots:
    void hasTheCaptionsSizeAndFrame() {
        ThreatPrompt prompt;
        QCOMPARE(prompt.windowTitle(), QStringLiteral("Varnolex Antivirus"));
        QCOMPARE(prompt.size(), QSize(290, 428));
        QCOMPARE(prompt.titleLabel()->text(), QStringLiteral("Malware Found!"));
        QStringList items;
        for (const Action action : {Action::Disinfect, Action::Delete, Action::Quarantine, Action::Ignore})
            items << prompt.choiceButton(action)->text();
        QCOMPARE(items, (QStringList{"Disinfect", "Delete", "Move to Quarantine", "Ignore"}));
        QCOMPARE(prompt.applyToAllBox()->text(), QStringLiteral("Apply to all"));
        QCOMPARE(prompt.okButton()->text(), QStringLiteral("OK"));
        QVERIFY(prompt.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!prompt.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!prompt.windowFlags().testFlag(Qt::WindowSystemMenuHint));
        QCOMPARE(prompt.windowModality(), Qt::ApplicationModal);
    }

    // Each accessor gives the form's part of that object name.
    void partsCarryTheFormsObjectNames() {
        ThreatPrompt prompt;
        QCOMPARE(prompt.choiceButton(Action::None), nullptr);
        const std::pair<const QObject*, const char*> parts[] = {
            {&prompt, "notify"},
            {prompt.titleLabel(), "Label1"},
            {prompt.pathLabel(), "Label2"},
            {prompt.questionLabel(), "Label3"},
            {prompt.choiceButton(Action::Disinfect), "disinfectChoice"},
            {prompt.choiceButton(Action::Delete), "deleteChoice"},
            {prompt.choiceButton(Action::Quarantine), "quarantineChoice"},
            {prompt.choiceButton(Action::Ignore), "ignoreChoice"},
            {prompt.applyToAllBox(), "CheckBox1"},
            {prompt.okButton(), "Button1"},
        };
        for (const auto& [part, name] : parts) QCOMPARE(part->objectName(), QString::fromLatin1(name));
    }

    // Quarantine is preselected: a file deleted by a hasty "OK" cannot be brought back.
    void startsWithQuarantineSelectedAndUnticked() {
        ThreatPrompt prompt;
        QCOMPARE(prompt.rememberedChoice(), Action::Quarantine);
        QVERIFY(!prompt.applyToAll());
    }

    void namesTheFileAndTheThreat() {
        ThreatPrompt prompt;
        QString path;
        QString question;
        prompt.setNextAnswer([&](ThreatPrompt& shown) {
            path = shown.pathLabel()->text();
            question = shown.questionLabel()->text();
            pressOk(shown);
        });
        prompt.ask(QStringLiteral("Trojan.X"), QStringLiteral("/home/u/a.exe"), true);
        QCOMPARE(path, QStringLiteral("/home/u/a.exe"));
        QCOMPARE(question, QStringLiteral("Has been detected as Trojan.X What should be done with the file?"));
    }

    // A file name is chosen by whoever planted it: it must never be read as markup.
    void showsNamesAsPlainText() {
        ThreatPrompt prompt;
        prompt.setNextAnswer(pressOk);
        prompt.ask(QStringLiteral("<b>X</b>"), QStringLiteral("/tmp/<i>a</i>"), true);
        QCOMPARE(prompt.pathLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(prompt.questionLabel()->textFormat(), Qt::PlainText);
    }

    void disinfectIsGreyedOutUnlessOffered_data() {
        QTest::addColumn<bool>("offered");
        QTest::newRow("offered") << true;
        QTest::newRow("not offered") << false;
    }
    void disinfectIsGreyedOutUnlessOffered() {
        QFETCH(bool, offered);
        ThreatPrompt prompt;
        QCOMPARE(disinfectEnabledWhenAsked(prompt, offered), std::optional<bool>(offered));
    }

    void disinfectComesBackForTheNextDetection() {
        ThreatPrompt prompt;
        QCOMPARE(disinfectEnabledWhenAsked(prompt, false), std::optional<bool>(false));
        QCOMPARE(disinfectEnabledWhenAsked(prompt, true), std::optional<bool>(true));
    }

    void answersEachChoice_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("applyToAll");
        const std::pair<const char*, Action> choices[] = {{"Disinfect", Action::Disinfect},
                                                          {"Delete", Action::Delete},
                                                          {"Move to Quarantine", Action::Quarantine},
                                                          {"Ignore", Action::Ignore}};
        for (const auto& [name, action] : choices) {
            QTest::addRow("%s", name) << action << false;
            QTest::addRow("%s, apply to all", name) << action << true;
        }
    }
    // The first answer is the user's; the second shows the prompt again with the choice left
    // selected, unless "Apply to all" was ticked, which answers it without showing anything.
    void answersEachChoice() {
        QFETCH(Action, action);
        QFETCH(bool, applyToAll);
        ThreatPrompt prompt;
        prompt.setNextAnswer(ThreatPrompt::answer(action, applyToAll));
        QCOMPARE(prompt.ask(QStringLiteral("A"), QStringLiteral("/a"), true),
                 (ThreatPrompt::Choice{action, applyToAll}));
        QVERIFY(!prompt.isVisible());

        bool shownAgain = false;
        prompt.setNextAnswer([&](ThreatPrompt& shown) {
            shownAgain = true;
            pressOk(shown);
        });
        QCOMPARE(prompt.ask(QStringLiteral("B"), QStringLiteral("/b"), true),
                 (ThreatPrompt::Choice{action, applyToAll}));
        QCOMPARE(shownAgain, !applyToAll);
    }

    // "Disinfect" stays selected while greyed out, and a greyed-out item cannot be picked.
    void aGreyedOutDisinfectStaysTheAnswerButCannotBePicked() {
        ThreatPrompt prompt;
        prompt.setNextAnswer(ThreatPrompt::answer(Action::Disinfect, false));
        prompt.ask(QStringLiteral("A"), QStringLiteral("/a"), true);
        prompt.setNextAnswer(pressOk);
        QCOMPARE(prompt.ask(QStringLiteral("B"), QStringLiteral("/b"), false).action, Action::Disinfect);

        prompt.setNextAnswer(ThreatPrompt::answer(Action::Ignore, false));
        prompt.ask(QStringLiteral("C"), QStringLiteral("/c"), true);
        prompt.setNextAnswer(ThreatPrompt::answer(Action::Disinfect, false));
        QCOMPARE(prompt.ask(QStringLiteral("D"), QStringLiteral("/d"), false).action, Action::Ignore);
    }

    // No close box: Escape and a close request leave the prompt waiting for "OK".
    void onlyOkEndsAShownPrompt() {
        ThreatPrompt prompt;
        bool visibleAfterEscape = false;
        bool closed = true;
        prompt.setNextAnswer([&](ThreatPrompt& shown) {
            QTest::keyClick(&shown, Qt::Key_Escape);
            visibleAfterEscape = shown.isVisible();
            closed = shown.close();
            ThreatPrompt::answer(Action::Ignore, false)(shown);
        });
        QCOMPARE(prompt.ask(QStringLiteral("A"), QStringLiteral("/a"), true),
                 (ThreatPrompt::Choice{Action::Ignore, false}));
        QVERIFY(visibleAfterEscape);
        QVERIFY(!closed);
    }

    // Without an injected answer the prompt runs its own modal loop until "OK".
    void waitsModallyForOk() {
        ThreatPrompt prompt;
        QWidget* modal = nullptr;
        QTimer::singleShot(0, &prompt, [&] {
            modal = QApplication::activeModalWidget();
            prompt.choiceButton(Action::Quarantine)->click();
            pressOk(prompt);
        });
        QCOMPARE(prompt.ask(QStringLiteral("A"), QStringLiteral("/a"), true),
                 (ThreatPrompt::Choice{Action::Quarantine, false}));
        QCOMPARE(modal, &prompt);
        QVERIFY(!prompt.isVisible());
    }
};

int runThreatPromptTests(int argc, char** argv) {
    ThreatPromptTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "threat_prompt_test.moc"
