// The cut of the tray notice's texts to whole characters. Run by main_window_test.cpp's main.
#include <QtTest>

#include "gui/shell/tray_notice.h"

// Checks that first_characters keeps at most count characters without splitting a surrogate pair.
class TrayNoticeTest : public QObject {
    Q_OBJECT

private slots:
    void trayNoticeTextsAreCutToWholeCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("kept");
        const QString a62(62, QLatin1Char('a'));
        const QString smile = QStringLiteral("\U0001F600");
        QTest::newRow("shorter") << "abc" << 63 << "abc";
        QTest::newRow("title of 63") << QString(63, QLatin1Char('t')) << 63 << QString(63, QLatin1Char('t'));
        QTest::newRow("title of 64") << QString(64, QLatin1Char('t')) << 63 << QString(63, QLatin1Char('t'));
        QTest::newRow("text of 256") << QString(256, QLatin1Char('x')) << 255 << QString(255, QLatin1Char('x'));
        // 62 letters plus the emoji's two UTF-16 units make 64 units but only 63 characters, so
        // everything is kept. This shows that count counts characters, not code units.
        QTest::newRow("a pair of surrogates at the cut") << a62 + smile + "b" << 63 << a62 + smile;
        // Here the 63rd character is "b", so the whole emoji after it is dropped rather than half
        // of it.
        QTest::newRow("a pair of surrogates after the cut") << a62 + "b" + smile << 63 << a62 + "b";
        QTest::newRow("empty") << "" << 63 << "";
    }

    void trayNoticeTextsAreCutToWholeCharacters() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, kept);
        QCOMPARE(first_characters(text, count), kept);
    }
};

int runTrayNoticeTests(int argc, char** argv) {
    TrayNoticeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tray_notice_test.moc"
