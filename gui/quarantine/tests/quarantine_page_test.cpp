// The quarantine page in the main window, offscreen: opened by "Quarantine", driven by its
// buttons and popup menu, over files moved into quarantine by the real libquarantine.so.
#include <QAbstractButton>
#include <QMenu>
#include <QTreeView>
#include <QtTest>
#include <filesystem>
#include <memory>

#include <sys/stat.h>

#include "gui/common/message_boxes.h"
#include "gui/quarantine/quarantine_page.h"
#include "gui/shell/main_window.h"
#include "test_support/recorded_messages.h"
#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace fs = std::filesystem;
using Page = MainWindow::Page;

// Each test gets a fresh temporary folder with an app folder holding copies of the driver and
// library, and a shown MainWindow whose message boxes are recorded instead of shown.
class QuarantinePageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    std::string app_;
    std::string files_;
    std::unique_ptr<MainWindow> window_;

    std::string index() const { return test_support::read_file(app_ + "/Quarantine/check_in.txt"); }
    // symlink_status counts a link, even a dangling one, as existing without following it.
    bool exists(const std::string& path) const { return fs::exists(fs::symlink_status(path)); }
    QuarantinePage& page() const { return window_->quarantinePage(); }
    QTreeView* list() const { return page().listView(); }
    // The default invalid parent gives the number of top-level rows.
    int rows() const { return list()->model()->rowCount(); }
    QString cell(int row, int column) const { return list()->model()->index(row, column).data().toString(); }
    // With the view in single selection, setting the current index also selects that row, and the
    // page acts on selected rows.
    void select(int row) const { list()->setCurrentIndex(list()->model()->index(row, 0)); }

    // Moves a new file into quarantine with the real library, in a process of its own.
    std::string quarantined(const std::string& name, const std::string& content, mode_t mode = 0644) const {
        const std::string path = files_ + "/" + name;
        test_support::write_file(path, content);
        ::chmod(path.c_str(), mode);
        const auto moved = test_support::run_program({app_ + "/quarantine_driver", "move", path});
        if (moved.exit_code != 0 || exists(path))
            qFatal("could not quarantine %s: %s", path.c_str(), moved.err.c_str());
        return path;
    }

    void openQuarantine() const { window_->quarantineButton()->click(); }

private slots:
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        const std::string root = fs::canonical(dir_->path()).string();
        app_ = root + "/app";
        files_ = root + "/files";
        fs::create_directories(app_);
        fs::create_directories(files_);
        fs::copy_file(QUARANTINE_DRIVER, app_ + "/quarantine_driver");
        fs::copy_file(QUARANTINE_LIBRARY, app_ + "/libquarantine.so");
        test_support::write_file(app_ + "/installed.txt", "237\r\n23\r\n");
        ShellSetup setup;
        setup.data_root = app_;
        setup.settings = {app_ + "/vam.ini", root + "/autostart", app_ + "/guardian"};
        setup.load_cleaner_db = [] {};
        setup.start_system_move = [](QWindow&) { return true; };
        setup.end_program = [] {};
        // Switched on before the window is built, so the check below catches any message shown
        // during construction.
        vam::MessageBoxes::record_instead_of_showing(true);
        window_ = std::make_unique<MainWindow>(setup);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCOMPARE(test_support::take_shown_messages(), QStringList());
    }
    void cleanup() {
        // The window, and with it the page's list, goes before the folder it reads.
        window_.reset();
        // Messages a failed test left unread are discarded, so the next test starts with none.
        vam::MessageBoxes::take_recorded();
        vam::MessageBoxes::record_instead_of_showing(false);
        dir_.reset();
    }

    void listsQuarantinedFilesInTheFormsLayout() {
        const std::string report = quarantined("report.exe", "one");
        quarantined("notes.com", "two");
        openQuarantine();
        QCOMPARE(test_support::take_shown_messages(), QStringList());
        QCOMPARE(window_->currentPage(), Page::Quarantine);
        QCOMPARE(rows(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("report.exe"));
        QCOMPARE(cell(0, 1), QString::fromStdString(report));
        QCOMPARE(list()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File Name"));
        QCOMPARE(list()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Original Path"));
        QCOMPARE(list()->columnWidth(0), 200);
        QCOMPARE(list()->columnWidth(1), 313);
        QCOMPARE(list()->selectionMode(), QAbstractItemView::SingleSelection);
        const auto* panel = page().deleteButton()->parentWidget();
        // The button panel is 41 pixels high and flush with the page bottom; QRect's bottom() is
        // top + height - 1.
        QCOMPARE(panel->height(), 41);
        QCOMPARE(panel->geometry().bottom(), page().height() - 1);
        QVERIFY(page().deleteButton()->x() < page().restoreButton()->x());
        QCOMPARE(page().deleteButton()->text(), QStringLiteral("Delete"));
        QCOMPARE(page().restoreButton()->text(), QStringLiteral("Restore"));
    }

    void withoutASelectionNothingChanges() {
        quarantined("report.exe", "one");
        openQuarantine();
        const std::string before = index();
        // With nothing selected, every action returns before touching the list.
        list()->clearSelection();
        page().deleteButton()->click();
        page().restoreButton()->click();
        page().deleteItem()->trigger();
        page().restoreItem()->trigger();
        QCOMPARE(rows(), 1);
        QCOMPARE(index(), before);
        QVERIFY(exists(app_ + "/Quarantine/report.exe"));
        QCOMPARE(test_support::take_shown_messages(), QStringList());
    }

    // The popup's items and the buttons of the same caption do the same; neither asks or reports.
    void popupAndButtonsRestoreAndDelete() {
        const std::string tool = quarantined("tool.sh", "#!/bin/sh\n", 0750);
        quarantined("junk.exe", "junk");
        quarantined("more.exe", "more");
        openQuarantine();

        select(0);
        const QPoint at = list()->visualRect(list()->currentIndex()).center();
        // A real context-menu event sent to the viewport, so the popup opens by the same route as
        // a right click.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list()->viewport(), &menuEvent);
        // QTRY retries while events are processed, in case the popup becomes visible only after
        // that.
        QTRY_VERIFY(page().popupMenu()->isVisible());
        const auto items = page().popupMenu()->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->objectName(), QStringLiteral("Delete1"));
        QCOMPARE(items[1]->objectName(), QStringLiteral("Restore1"));
        QCOMPARE(items[1]->text(), QStringLiteral("Restore"));
        // Row 0 is tool.sh, the first file moved in.
        items[1]->trigger();
        page().popupMenu()->hide();
        QCOMPARE(test_support::read_file(tool), std::string("#!/bin/sh\n"));
        // The mode 0750 set before the move is back.
        QCOMPARE(fs::status(tool).permissions() & fs::perms::all, fs::perms(0750));
        QCOMPARE(rows(), 2);
        // The rows have moved up, so junk.exe is now row 0.
        QCOMPARE(cell(0, 0), QStringLiteral("junk.exe"));

        select(1);
        // Row 1 (more.exe) is deleted with the button, then row 0 (junk.exe) with the menu item.
        page().deleteButton()->click();
        QVERIFY(!exists(app_ + "/Quarantine/more.exe"));
        select(0);
        page().deleteItem()->trigger();
        QVERIFY(!exists(app_ + "/Quarantine/junk.exe"));
        QCOMPARE(rows(), 0);
        QCOMPARE(index(), std::string());
        // An emptied page stays shown; only the next open refuses it.
        QCOMPARE(window_->currentPage(), Page::Quarantine);
        QCOMPARE(test_support::take_shown_messages(), QStringList());

        window_->scanButton()->click();
        openQuarantine();
        QCOMPARE(window_->currentPage(), Page::Scan);
        // Reopening an empty quarantine keeps the window on Scan and records one "kind | caption |
        // text" message.
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("information | Information | No files in Quarantine")});
    }

    void aRefusedRestoreSaysWhyAndKeepsTheEntry() {
        const std::string path = quarantined("report.exe", "infected");
        // A new file at the original path makes the library refuse the restore.
        test_support::write_file(path, "a new file");
        openQuarantine();
        select(0);
        page().restoreButton()->click();
        QCOMPARE(rows(), 1);
        QVERIFY(exists(app_ + "/Quarantine/report.exe"));
        const QStringList shown = test_support::take_shown_messages();
        QCOMPARE(shown.size(), 1);
        // Only the start is compared; the reason comes from the library.
        QVERIFY2(shown[0].startsWith(QStringLiteral("error | Error | %1 was not restored: ").arg(path.c_str())),
                 qPrintable(shown[0]));
    }

    void aMissingIndexIsReportedAndThePageNotShown() {
        // Nothing was moved in, so there is no index; the open throws and the window reports it as
        // a stop message naming the index.
        openQuarantine();
        QCOMPARE(window_->currentPage(), Page::Scan);
        const QStringList shown = test_support::take_shown_messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(QStringLiteral("stop | ")), qPrintable(shown[0]));
        QVERIFY2(shown[0].contains(QString::fromStdString(app_ + "/Quarantine/check_in.txt")), qPrintable(shown[0]));
    }
};

QTEST_MAIN(QuarantinePageTest)
#include "quarantine_page_test.moc"
