// The scheduled scan's editor offscreen on a scratch vam.ini: it shows the Schedule* keys, OK
// writes them and keeps every other line, Cancel keeps the file, and a file that cannot be
// written is said with the editor left open and nothing lost.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QTimeEdit>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "gui/common/message_boxes.h"
#include "gui/shell/schedule_editor.h"
#include "test_support/recorded_messages.h"
#include "test_support/test_support.h"

namespace {

// A settings file with no Schedule* keys, holding a comment line, keys in [Settings] and a second
// section. Two tests compare the file against it byte for byte after the editor has run.
const std::string kOtherLines = "; mine\r\n[Settings]\r\nScanPace=1\r\nAction=2\r\n[Elsewhere]\r\nKey=kept\r\n";

}  // namespace

// Runs each test on its own scratch folder, with message boxes recorded rather than shown. A
// failed save's error can then be read back and does not block the run with a modal box.
class ScheduleEditorTest : public QObject {
    Q_OBJECT

private:
    // Recreated before each test, so every test's vam.ini starts absent unless the test writes it.
    std::unique_ptr<test_support::TempDir> dir_;
    std::string ini() const { return dir_->file("vam.ini"); }

private slots:
    // QtTest calls this before each test function, so recording is on before any editor is built.
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        vam::MessageBoxes::record_instead_of_showing(true);
    }
    // Turns recording off and drains what was recorded. A message left over from one test would
    // otherwise be counted by the next test's take_shown_messages.
    void cleanup() {
        vam::MessageBoxes::record_instead_of_showing(false);
        test_support::take_shown_messages();
    }

    void okWritesTheEditedScheduleAndKeepsEverythingElse() {
        // Splices the schedule lines between ScanPace and Action. The expected file then shows the
        // Schedule* keys rewritten where they stood, with the lines around them unchanged.
        const auto file = [](const std::string& schedule) {
            return "; mine\r\n[Settings]\r\nScanPace=1\r\n" + schedule + "Action=2\r\n[Elsewhere]\r\nKey=kept\r\n";
        };
        // Folders are separated by ';', so a literal semicolon is stored as %3B: "/srv/a%3Bb"
        // loads as the single folder "/srv/a;b", the second of two.
        test_support::write_file(ini(), file("ScheduleFolders=/home/ann;/srv/a%3Bb\r\nScheduleDays=Mon,Fri\r\n"
                                             "ScheduleTime=03:45\r\nScheduleAction=quarantine\r\n"));
        ScheduleEditor editor(ini());
        QCOMPARE(editor.folderList()->count(), 2);
        QCOMPARE(editor.folderList()->item(1)->text(), QStringLiteral("/srv/a;b"));
        // Day boxes run from Monday at index 0, so "Mon,Fri" checks 0 and 4 and leaves 1
        // unchecked. The lower-case "quarantine" still selects action index 1.
        QVERIFY(editor.dayBox(0)->isChecked());
        QVERIFY(!editor.dayBox(1)->isChecked());
        QVERIFY(editor.dayBox(4)->isChecked());
        QCOMPARE(editor.timeEdit()->time(), QTime(3, 45));
        QCOMPARE(editor.actionBox()->currentIndex(), 1);

        // Removing the selected first folder leaves "/srv/a;b". The chooser then returns a name
        // with surrounding spaces and a semicolon, which are kept rather than trimmed.
        editor.folderList()->item(0)->setSelected(true);
        editor.removeButton()->click();
        editor.setFolderChooser([] { return QStringLiteral(" /media/disk;2 "); });
        editor.addFolderButton()->click();
        editor.addFolderButton()->click();  // already there: once
        // Monday goes off and index 6, Sunday, goes on. The days are written in week order, so the
        // result is "Fri,Sun".
        editor.dayBox(0)->setChecked(false);
        editor.dayBox(6)->setChecked(true);
        editor.timeEdit()->setTime(QTime(23, 15));
        editor.actionBox()->setCurrentIndex(0);
        editor.okButton()->click();
        // Accepted is only reached when the write succeeded and OK closed the dialog.
        QCOMPARE(editor.result(), int(QDialog::Accepted));

        // The new folder is written with each space as %20 and the semicolon as %3B. Action index
        // 0 is written as "Report".
        QCOMPARE(test_support::read_file(ini()),
                 file("ScheduleFolders=/srv/a%3Bb;%20/media/disk%3B2%20\r\nScheduleDays=Fri,Sun\r\n"
                      "ScheduleTime=23:15\r\nScheduleAction=Report\r\n"));
    }

    // Without Schedule* keys the editor shows no folders, no days, 02:00 and action index 0.
    void aFreshFileShowsNoScheduleAndCancelKeepsIt() {
        test_support::write_file(ini(), kOtherLines);
        ScheduleEditor editor(ini());
        QCOMPARE(editor.folderList()->count(), 0);
        for (int day = 0; day < 7; ++day) QVERIFY(!editor.dayBox(day)->isChecked());
        QCOMPARE(editor.timeEdit()->time(), QTime(2, 0));
        QCOMPARE(editor.actionBox()->currentIndex(), 0);
        editor.setFolderChooser([] { return QStringLiteral("/srv"); });
        editor.addFolderButton()->click();
        // The added folder lives only in the editor, so rejecting leaves the file exactly as
        // kOtherLines.
        editor.reject();
        QCOMPARE(test_support::read_file(ini()), kOtherLines);
    }

    void aFileThatCannotBeWrittenIsSaidAndNothingIsLost() {
        // A directory at the settings path makes the save fail while leaving the path readable as
        // "no file".
        std::filesystem::create_directory(ini());
        ScheduleEditor editor(ini());
        // Shown so that isVisible below tells whether OK closed the editor after the failed write.
        editor.show();
        editor.setFolderChooser([] { return QStringLiteral("/srv"); });
        editor.addFolderButton()->click();
        editor.dayBox(2)->setChecked(true);
        editor.okButton()->click();
        const QStringList shown = test_support::take_shown_messages();
        QCOMPARE(shown.size(), 1);
        // Messages are recorded as "kind | title | text". Only the start up to the path is
        // compared, and the whole message is printed if it differs.
        QVERIFY2(shown.front().startsWith(QStringLiteral("error | Error | Cannot save the schedule in \"%1\". ")
                                              .arg(QString::fromStdString(ini()))),
                 qPrintable(shown.front()));
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.folderList()->count(), 1);
        QVERIFY(editor.dayBox(2)->isChecked());
        // The failed save neither removed nor replaced what was at the path.
        QVERIFY(std::filesystem::is_directory(ini()));
    }
};

// Returns the number of failed checks from QTest::qExec, so a caller can add it to other suites'
// counts.
int runScheduleEditorTests(int argc, char** argv) {
    ScheduleEditorTest editor;
    return QTest::qExec(&editor, argc, argv);
}

#include "schedule_editor_test.moc"
