// The exclusion list editor (read, add, refuse, write or keep "exclude.lst") and the scan history
// dialog (newest first, detections below their scan, an unreadable history said) offscreen on
// scratch folders.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "gui/common/message_boxes.h"
#include "gui/scanning/exclusions.h"
#include "gui/scanning/scan_history.h"
#include "gui/shell/exclusion_list_editor.h"
#include "gui/shell/scan_history_dialog.h"
#include "test_support/recorded_messages.h"
#include "test_support/test_support.h"

namespace fs = std::filesystem;

// init gives each test a fresh folder and turns recording on. cleanup turns it off and throws away
// leftovers without checking them, so tests that care take their messages themselves.
class ExclusionEditorTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    std::string list() const { return dir_->file(scanning::kExclusionListFileName); }

    // Types the entry and clicks Add, the same path a user takes, so the editor's checks on an
    // entry apply.
    static void add(ExclusionListEditor& editor, const QString& entry) {
        editor.entryEdit()->setText(entry);
        editor.addButton()->click();
    }

private slots:
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        vam::MessageBoxes::record_instead_of_showing(true);
    }
    void cleanup() {
        vam::MessageBoxes::record_instead_of_showing(false);
        test_support::take_shown_messages();
    }

    void okWritesTheListWithWhatWasAddedAndRemoved() {
        // The "# mine" line does not become an entry, and only two of the three lines appear.
        test_support::write_file(list(), "# mine\n/home/u/old\n*.iso\n");
        ExclusionListEditor editor(dir_->path());
        QCOMPARE(editor.entries(), (QStringList{"/home/u/old", "*.iso"}));
        add(editor, QStringLiteral("/srv/backups"));
        // Adding an entry that is already in the list leaves one copy.
        add(editor, QStringLiteral("*.iso"));  // already there: once
        // The folder chooser is replaced so that no dialog opens; Add folder then appends the path
        // it returns.
        editor.setFolderChooser([] { return QStringLiteral("/media/disk"); });
        editor.addFolderButton()->click();
        // Row 0 is "/home/u/old". Removing it leaves the expected order: the old entry, then the
        // two additions in the order they were made.
        editor.entryList()->item(0)->setSelected(true);
        editor.removeButton()->click();
        editor.okButton()->click();
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QCOMPARE(scanning::read_exclusion_list(list()),
                 (std::vector<std::string>{"*.iso", "/srv/backups", "/media/disk"}));
    }

    void aRelativePathIsRefusedAndCancelKeepsTheFile() {
        test_support::write_file(list(), "/home/u/old\n");
        ExclusionListEditor editor(dir_->path());
        // A relative path is refused with the problem label, not a message box, and the list stays
        // as it was.
        add(editor, QStringLiteral("cache/tmp"));
        QVERIFY(editor.problemLabel()->isVisibleTo(&editor));
        QVERIFY(editor.problemLabel()->text().contains(QStringLiteral("not a full path")));
        QCOMPARE(editor.entries(), QStringList{"/home/u/old"});
        add(editor, QStringLiteral("/srv"));
        // Cancel after a valid addition leaves the file byte for byte as it was.
        editor.reject();
        QCOMPARE(test_support::read_file(list()), std::string("/home/u/old\n"));
    }

    // A list that cannot be read is never replaced by what the editor could not show.
    void anUnreadableListIsSaidAndKept() {
        // A directory in the list's place cannot be read. OK must neither replace it nor show a
        // message box.
        fs::create_directory(list());
        ExclusionListEditor editor(dir_->path());
        QVERIFY(editor.problemLabel()->text().contains(QStringLiteral("Cannot open file")));
        add(editor, QStringLiteral("/srv"));
        editor.okButton()->click();
        QVERIFY(fs::is_directory(list()));
        QCOMPARE(test_support::take_shown_messages(), QStringList{});
    }

    void aFailedWriteSaysWhyAndStaysOpen() {
        const std::string missing = dir_->file("missing");
        // The folder does not exist. The single message below shows that building the editor over
        // it records no message box.
        ExclusionListEditor editor(missing);
        editor.show();
        add(editor, QStringLiteral("/srv"));
        editor.okButton()->click();
        const QStringList shown = test_support::take_shown_messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.front().startsWith(QStringLiteral("error | Error | Cannot create file")),
                 qPrintable(shown.front()));
        // The failed write keeps the dialog open, so what was added is not lost.
        QVERIFY(editor.isVisible());
    }
};

// Fresh folder per test; the history file inside it does not exist until a test appends to it.
class ScanHistoryDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    std::string history() const { return dir_->file(scanning::kScanHistoryFileName); }

private slots:
    void init() { dir_ = std::make_unique<test_support::TempDir>(); }

    void listsTheScansNewestFirstWithTheirDetections() {
        using namespace std::chrono;
        // A fixed start time keeps the records the same on every run. The older record is appended
        // first, and the dialog shows it last.
        const auto start = system_clock::time_point(seconds(1'800'000'000));
        scanning::ScanRecord first{start, start + seconds(3), "vamscan", {"/home/u"}, 120, 0, {}};
        // With one detection listed, column 4 shows 1 and the scan gets one child row. Ending 9
        // seconds after its start gives "9 s" in column 5.
        scanning::ScanRecord second{start + hours(1),
                                    start + hours(1) + seconds(9),
                                    "vamgui",
                                    {"/srv"},
                                    7,
                                    0,
                                    {{"Varnolex.Demo.NameMatch", "/srv/a.exe", "Quarantined"}}};
        QCOMPARE(scanning::append_scan_record(history(), first), 0);
        QCOMPARE(scanning::append_scan_record(history(), second), 0);
        ScanHistoryDialog dialog(dir_->path());
        QTreeWidget& list = *dialog.scanList();
        QCOMPARE(list.topLevelItemCount(), 2);
        const QTreeWidgetItem& newest = *list.topLevelItem(0);
        QCOMPARE(newest.text(1), QStringLiteral("vamgui"));
        QCOMPARE(newest.text(2), QStringLiteral("/srv"));
        QCOMPARE(newest.text(3), QStringLiteral("7"));
        QCOMPARE(newest.text(4), QStringLiteral("1"));
        QCOMPARE(newest.text(5), QStringLiteral("9 s"));
        QCOMPARE(newest.childCount(), 1);
        // Each detection row reads "path: name (action)".
        QCOMPARE(newest.child(0)->text(0), QStringLiteral("/srv/a.exe: Varnolex.Demo.NameMatch (Quarantined)"));
        QCOMPARE(list.topLevelItem(1)->text(1), QStringLiteral("vamscan"));
        QCOMPARE(list.topLevelItem(1)->childCount(), 0);
    }

    void anEmptyOrUnreadableHistoryIsSaid() {
        {
            ScanHistoryDialog dialog(dir_->path());
            // When no history file exists, the dialog says so instead of listing nothing.
            QCOMPARE(dialog.summaryLabel()->text(), QStringLiteral("No scan has been recorded yet."));
        }
        fs::create_directory(history());
        ScanHistoryDialog dialog(dir_->path());
        QVERIFY2(dialog.summaryLabel()->text().startsWith(QStringLiteral("Cannot open file")),
                 qPrintable(dialog.summaryLabel()->text()));
        // An unreadable history gives the error text in the summary and no rows at all.
        QCOMPARE(dialog.scanList()->topLevelItemCount(), 0);
    }
};

// Runs both classes in turn and returns their summed failure counts.
int runHistoryAndExclusionTests(int argc, char** argv) {
    ExclusionEditorTest editor;
    ScanHistoryDialogTest history;
    return QTest::qExec(&editor, argc, argv) + QTest::qExec(&history, argc, argv);
}

#include "history_and_exclusions_test.moc"
