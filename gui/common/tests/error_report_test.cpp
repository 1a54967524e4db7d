// The general error report's text and its last net in the application object, run under the
// program's own application object.
#include <QtTest>
#include <functional>
#include <new>

#include "gui/common/error_report.h"
#include "gui/common/vam_application.h"
#include "test_support/recorded_messages.h"

namespace {

// Throws from its own event handler, past every guard of ours.
class ThrowingObject : public QObject {
public:
    // Called when the object receives a User event; it throws before QObject::event runs, with no
    // run_handler around it.
    std::function<void()> toThrow;
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) toThrow();
        return QObject::event(event);
    }
};

}  // namespace

class ErrorReportTest : public QObject {
    Q_OBJECT

private slots:
    // Switched on once for the whole case, so no report opens a modal box.
    void initTestCase() { vam::MessageBoxes::record_instead_of_showing(true); }
    void cleanup() { test_support::take_shown_messages(); }

    // The rows pin the rule that a full stop follows any last character sorting after '.': slash,
    // colon and question mark get one as letters do, while '!', ')', space, quote, comma and
    // hyphen sort before it and get none.
    void theErrorReportAddsAFullStopAfterLettersAndDigits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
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
        // Empty text stays empty, since with_full_stop checks isEmpty before reading the last
        // character.
        QTest::newRow("empty") << ""
                               << "";
    }

    void theErrorReportAddsAFullStopAfterLettersAndDigits() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        bool after = false;
        vam::run_handler([&] {
            // toStdString gives UTF-8 and the report decodes what() as UTF-8, so the non-ASCII row
            // round-trips.
            throw vam::Error(text.toStdString());
            after = true;
        });
        // Stays false: the throw ends the handler, and run_handler reports it instead of letting
        // it escape.
        QVERIFY(!after);
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("stop | Varnolex Antimalware | ") + shown});
    }

    // Each throw passes only VamApplication::notify, which reports it and lets the next event
    // still be delivered.
    void errorsEscapingAnyEventHandlerAreReportedAndTheProgramGoesOn() {
        ThrowingObject object;
        QEvent event(QEvent::User);
        object.toThrow = [] { throw vam::Error("Unable to write to /tmp/x/vam.ini"); };
        // notify returns false after a report, and sendEvent passes that back.
        QVERIFY(!QApplication::sendEvent(&object, &event));
        // bad_alloc is reported as "Out of memory" and a thrown int as "Unexpected error", each
        // then given its full stop.
        object.toThrow = [] { throw std::bad_alloc(); };
        QApplication::sendEvent(&object, &event);
        object.toThrow = [] { throw 42; };
        QApplication::sendEvent(&object, &event);
        QCOMPARE(test_support::take_shown_messages(),
                 (QStringList{"stop | Varnolex Antimalware | Unable to write to /tmp/x/vam.ini.",
                              "stop | Varnolex Antimalware | Out of memory.",
                              "stop | Varnolex Antimalware | Unexpected error."}));
    }
};

int main(int argc, char** argv) {
    // The application object must exist so that sendEvent goes through its notify override.
    vam::VamApplication application(argc, argv);
    ErrorReportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "error_report_test.moc"
