// The general error report's text and its last net in the application object, and the cut of
// the tray notice's texts. Run by shell_test.cpp's main under the program's application object.
#include <QtTest>
#include <functional>
#include <new>

#include "gui/shell/ErrorReport.h"
#include "gui/shell/tests/RecordedMessages.h"
#include "gui/shell/tray_notice.h"

namespace {

// Throws from its own event handler, past every guard of ours.
class ThrowingObject : public QObject {
public:
    // Work run when a User event arrives; each test sets it before sending so that it throws.
    std::function<void()> toThrow;
    // The throw leaves before the base class runs, so the exception escapes sendEvent's handler
    // and only the application object can catch it.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) toThrow();
        return QObject::event(event);
    }
};

}  // namespace

// Run by runReportTests; message boxes are recorded, so reports come back as "stop | title | text"
// strings.
class ReportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { vam::MessageBoxes::recordInsteadOfShowing(true); }
    // Drains recorded messages so one row's report cannot leak into the next.
    void cleanup() { takeShownMessages(); }

    void theErrorReportAddsAFullStopAfterLettersAndDigits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // A full stop is added after letters, including é, digits, slash, colon and question mark;
        // text ending in full stop, exclamation mark, closing parenthesis, space, quote, comma or
        // hyphen, or empty text, is left as it is.
        QTest::newRow("letter") << "Failed"
                                << "Failed.";
        QTest::newRow("digit") << "Error 5"
                               << "Error 5.";
        QTest::newRow("non-ASCII letter") << QStringLiteral("Caf\u00e9") << QStringLiteral("Caf\u00e9.");
        QTest::newRow("slash, after the full stop") << "/tmp/"
                                                    << "/tmp/.";
        QTest::newRow("colon, after the full stop") << "Reason:"
                                                    << "Reason:.";
        QTest::newRow("question mark, after the full stop") << "Why?"
                                                            << "Why?.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("exclamation mark") << "Stop!"
                                          << "Stop!";
        QTest::newRow("closing parenthesis") << "List index out of bounds (1)"
                                             << "List index out of bounds (1)";
        QTest::newRow("space") << "Trailing "
                               << "Trailing ";
        QTest::newRow("single quote") << "Failed to set data for 'VarnolexAV'"
                                      << "Failed to set data for 'VarnolexAV'";
        QTest::newRow("comma") << "a,"
                               << "a,";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("empty") << ""
                               << "";
    }

    void theErrorReportAddsAFullStopAfterLettersAndDigits() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        bool after = false;
        // runHandler runs the lambda and reports an error that escapes it; after staying false
        // shows the throw ended the lambda.
        vam::runHandler([&] {
            throw vam::Error(text.toStdString());
            after = true;
        });
        QVERIFY(!after);
        QCOMPARE(takeShownMessages(), QStringList{QStringLiteral("stop | Varnolex Antimalware | ") + shown});
    }

    void errorsEscapingAnyEventHandlerAreReportedAndTheProgramGoesOn() {
        ThrowingObject object;
        QEvent event(QEvent::User);
        object.toThrow = [] { throw vam::Error("Unable to write to /tmp/x/vam.ini"); };
        // The handler never returns, so sendEvent yields false, yet the program goes on to the
        // next send.
        QVERIFY(!QApplication::sendEvent(&object, &event));
        object.toThrow = [] { throw std::bad_alloc(); };
        QApplication::sendEvent(&object, &event);
        // A vam::Error shows its text with the full stop rule, bad_alloc shows "Out of memory."
        // and any other thrown value "Unexpected error.".
        object.toThrow = [] { throw 42; };
        QApplication::sendEvent(&object, &event);
        QCOMPARE(takeShownMessages(), (QStringList{"stop | Varnolex Antimalware | Unable to write to /tmp/x/vam.ini.",
                                                   "stop | Varnolex Antimalware | Out of memory.",
                                                   "stop | Varnolex Antimalware | Unexpected error."}));
    }

    void trayNoticeTextsAreCutToWholeCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("kept");
        const QString a62(62, QLatin1Char('a'));
        // One character stored as a surrogate pair, two UTF-16 units.
        const QString smile = QStringLiteral("\U0001F600");
        QTest::newRow("shorter") << "abc" << 63 << "abc";
        QTest::newRow("title of 63") << QString(63, QLatin1Char('t')) << 63 << QString(63, QLatin1Char('t'));
        QTest::newRow("title of 64") << QString(64, QLatin1Char('t')) << 63 << QString(63, QLatin1Char('t'));
        QTest::newRow("text of 256") << QString(256, QLatin1Char('x')) << 255 << QString(255, QLatin1Char('x'));
        // Cutting at 63 units would split the pair, so the whole pair is kept, giving 64 units;
        // with the pair after the cut, the first 63 units are a62 plus "b" and the pair is
        // dropped.
        QTest::newRow("a pair of surrogates at the cut") << a62 + smile + "b" << 63 << a62 + smile;
        QTest::newRow("a pair of surrogates after the cut") << a62 + "b" + smile << 63 << a62 + "b";
        QTest::newRow("empty") << "" << 63 << "";
    }

    void trayNoticeTextsAreCutToWholeCharacters() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, kept);
        // The count is in UTF-16 units, with a pair that straddles the cut kept whole.
        QCOMPARE(firstCharacters(text, count), kept);
    }
};

// Entry point for this test class.
int runReportTests(int argc, char** argv) {
    ReportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "report_test.moc"
