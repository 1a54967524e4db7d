// The extension list editor offscreen over a scratch folder: its texts, reading "exten.vds" with
// every line end, a missing or unreadable file, add/remove/save round trips, a save that fails
// without harming the old file, and "Custom" on the settings page opening it (by hand only, never
// when restored at start). main also runs the threat prompt's tests.
#include <sys/stat.h>
#include <unistd.h>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "gui/common/vam_application.h"
#include "gui/scanning/extension_list.h"
#include "gui/settings/radio_group.h"
#include "gui/shell/extension_list_editor.h"
#include "gui/shell/main_window.h"
#include "test_support/recorded_messages.h"
#include "test_support/test_support.h"

namespace {

// The built-in list as QStrings: what the editor must hold whenever no file has been read.
QStringList defaultEntries() {
    QStringList list;
    for (const std::string& entry : scanning::default_extension_list()) list << QString::fromStdString(entry);
    return list;
}

// The form in which a save is expected to write the file: each entry followed by CR LF, e.g.
// {".a", ""} becomes ".a\r\n\r\n", and an empty list gives an empty array.
QByteArray crlfLines(const QStringList& entries) {
    QByteArray text;
    for (const QString& entry : entries) text += entry.toUtf8() + "\r\n";
    return text;
}

// A recorded stop message reads "stop | caption | text".
QString stopMessage(const QString& text) {
    return QStringLiteral("stop | Varnolex Antimalware | ") + text;
}

}  // namespace

// Each test gets a new editor over a new scratch folder, whose exten.vds it reads and writes.
class ExtensionEditorTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    std::unique_ptr<ExtensionListEditor> editor_;

    std::string file() const { return dir_->file("exten.vds"); }
    QString filePath() const { return QString::fromStdString(file()); }
    QListWidget* list() const { return editor_->entryList(); }
    // Adds the row to the selection without clearing rows already selected.
    void select(int row) const { list()->item(row)->setSelected(true); }
    void add() const { editor_->addButton()->click(); }
    void remove() const { editor_->removeButton()->click(); }
    void removeAll() const { editor_->removeAllButton()->click(); }
    void ok() const { editor_->okButton()->click(); }
    // Reads the file back raw, so line ends can be compared byte for byte.
    QByteArray fileContent() const { return QByteArray::fromStdString(test_support::read_file(file())); }

private slots:
    // Boxes are recorded, not shown, so a report cannot block the run and each can be checked by
    // text.
    void initTestCase() { vam::MessageBoxes::record_instead_of_showing(true); }
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        editor_ = std::make_unique<ExtensionListEditor>(dir_->path());
        // Drops anything shown during construction, so the check in cleanup covers only what a
        // test left unchecked.
        test_support::take_shown_messages();
    }
    void cleanup() {
        editor_.reset();
        dir_.reset();
        // Every message a test provokes must be taken and checked by that test; any left over
        // fails here.
        QCOMPARE(test_support::take_shown_messages(), QStringList{});
    }

    void hasTheCaptionsSizeAndFrame() {
        QCOMPARE(editor_->windowTitle(), QStringLiteral("Extensions"));
        QCOMPARE(editor_->size(), QSize(323, 227));
        // The group title is kept exactly as the form has it, surrounding spaces included.
        QCOMPARE(editor_->entryGroup()->title(), QStringLiteral(" Extensii "));
        // The entry box starts with ".bmp", which is what a click on Add puts into the list.
        QCOMPARE(editor_->entryEdit()->text(), QStringLiteral(".bmp"));
        QStringList captions;
        for (const QAbstractButton* button :
             {editor_->addButton(), editor_->removeButton(), editor_->removeAllButton(), editor_->okButton()})
            captions << button->text();
        QCOMPARE(captions, (QStringList{"Add", "Remove", "Remove all", "OK"}));
        QVERIFY(editor_->okButton()->font().bold());
        QVERIFY(editor_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(editor_->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!editor_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!editor_->isModal());
    }

    // Each accessor gives the form's part of that object name.
    void partsCarryTheFormsObjectNames() {
        const std::pair<const QObject*, const char*> parts[] = {
            {editor_.get(), "Form6"},
            {editor_->entryGroup(), "GroupBox1"},
            {editor_->entryList(), "ListBox1"},
            {editor_->entryEdit(), "Edit1"},
            {editor_->addButton(), "SpeedButton1"},
            {editor_->removeButton(), "SpeedButton2"},
            {editor_->removeAllButton(), "SpeedButton3"},
            {editor_->okButton(), "SpeedButton4"},
        };
        // Structured bindings walk the pairs; a mismatch names the part whose object name differs.
        for (const auto& [part, name] : parts) QCOMPARE(part->objectName(), QString::fromLatin1(name));
    }

    // Until the editor is first shown the list holds the defaults, whatever the file holds.
    void holdsTheDefaultsUntilFirstShown() {
        // The file is written before anything is shown, to prove that constructing the editor does
        // not read it.
        test_support::write_file(file(), ".a\r\n");
        // Pins the size of the built-in list, so a change to it shows up here first.
        QCOMPARE(defaultEntries().size(), 62);
        QCOMPARE(editor_->entries(), defaultEntries());
    }

    void firstUseWithoutAFileReportsItAndSavesTheDefaults() {
        editor_->showEditor();
        // A missing file is reported, yet the editor still opens with the defaults, and OK then
        // writes them out.
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{stopMessage("Cannot open file \"" + filePath() + "\". No such file or directory.")});
        QVERIFY(editor_->isVisible());
        QCOMPARE(editor_->entries(), defaultEntries());
        ok();
        QVERIFY(!editor_->isVisible());
        QCOMPARE(fileContent(), crlfLines(defaultEntries()));
    }

    // Rows show how lines split: a CR, an LF or a CR LF each end one line, so ".a\r\r\n.b" gives
    // ".a", "", ".b" and ".a\n\r.b" does too, since LF followed by CR is two ends and not one.
    void readsEveryLineEnd_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        QTest::newRow("CR LF") << QByteArray(".a\r\n.b\r\n") << QStringList{".a", ".b"};
        QTest::newRow("LF") << QByteArray(".a\n.b\n") << QStringList{".a", ".b"};
        QTest::newRow("CR") << QByteArray(".a\r.b\r") << QStringList{".a", ".b"};
        QTest::newRow("no end on the last line") << QByteArray(".a\r\n.b") << QStringList{".a", ".b"};
        QTest::newRow("empty lines") << QByteArray("\r\n.a\n\n\r.b") << QStringList{"", ".a", "", "", ".b"};
        QTest::newRow("CR then CR LF") << QByteArray(".a\r\r\n.b") << QStringList{".a", "", ".b"};
        QTest::newRow("LF then CR") << QByteArray(".a\n\r.b") << QStringList{".a", "", ".b"};
        // A single CR LF gives one empty entry, not none.
        QTest::newRow("one line end") << QByteArray("\r\n") << QStringList{""};
        // The length 11 is given because the literal holds a NUL; reading stops there, so ".b" is
        // kept and ".c" and ".d" are dropped.
        QTest::newRow("stops at NUL") << QByteArray(".a\n.b\0.c\n.d", 11) << QStringList{".a", ".b"};
        // Entries are not trimmed, lower-cased or de-duplicated, and wildcards are kept as they
        // stand.
        QTest::newRow("kept as typed") << QByteArray(" .A \n.a\n.a\n*.x?\n") << QStringList{" .A ", ".a", ".a", "*.x?"};
        QTest::newRow("UTF-8") << QByteArray(".\xc3\xa9t\xc3\xa9\n")
                               << QStringList{QString::fromUtf8(".\xc3\xa9t\xc3\xa9")};
    }
    // Saving writes each entry back with CR LF, so an LF-only or CR-only file comes back in CR LF
    // form.
    void readsEveryLineEnd() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, entries);
        test_support::write_file(file(), std::string_view(content.constData(), size_t(content.size())));
        editor_->showEditor();
        QCOMPARE(editor_->entries(), entries);
        ok();
        QCOMPARE(fileContent(), crlfLines(entries));
    }

    void addRemoveAndSaveRoundTrip() {
        test_support::write_file(file(), ".a\n.b\n.c\n");
        editor_->showEditor();
        // Each click adds the entry box's text, so two clicks give ".bmp" twice and a click on a
        // cleared box adds an empty entry.
        add();
        add();
        editor_->entryEdit()->clear();
        add();
        QCOMPARE(editor_->entries(), (QStringList{".a", ".b", ".c", ".bmp", ".bmp", ""}));
        remove();  // nothing selected: nothing removed
        QCOMPARE(editor_->entries().size(), 6);
        select(1);
        remove();
        remove();  // the removal left nothing selected
        QCOMPARE(editor_->entries(), (QStringList{".a", ".c", ".bmp", ".bmp", ""}));
        ok();
        QCOMPARE(fileContent(), QByteArray(".a\r\n.c\r\n.bmp\r\n.bmp\r\n\r\n"));

        editor_->showEditor();
        QCOMPARE(editor_->entries(), (QStringList{".a", ".c", ".bmp", ".bmp", ""}));
        // Remove all clears the list; closing saves it as OK does, leaving an empty file.
        removeAll();
        QCOMPARE(editor_->entries(), QStringList{});
        // close returns true only once the save succeeded.
        QVERIFY(editor_->close());
        QCOMPARE(fileContent(), QByteArray());
        editor_->showEditor();
        QCOMPARE(editor_->entries(), QStringList{});
        QVERIFY(editor_->close());
    }
    // Escape in the list closes the editor and saves, just as the close box does.
    void escapeSavesAsTheCloseBoxDoes() {
        test_support::write_file(file(), ".a\n");
        editor_->showEditor();
        QTest::keyClick(list(), Qt::Key_Escape);
        QVERIFY(!editor_->isVisible());
        QCOMPARE(fileContent(), QByteArray(".a\r\n"));
    }

    void aShownEditorIsBroughtToTheFrontWithoutReadingAgain() {
        test_support::write_file(file(), ".a\n");
        editor_->showEditor();
        add();
        // The file changes while the editor is open, so a second showEditor that read it again
        // would show ".z".
        test_support::write_file(file(), ".z\n");
        editor_->showEditor();
        QCOMPARE(editor_->entries(), (QStringList{".a", ".bmp"}));
        QVERIFY(editor_->close());
    }

    // After a save the file keeps its 0640 mode and the folder still holds only that one file.
    void keepsTheFilesModeAndLeavesNoTemporaryFile() {
        test_support::write_file(file(), ".a\n");
        QCOMPARE(::chmod(file().c_str(), 0640), 0);
        editor_->showEditor();
        QVERIFY(editor_->close());
        struct stat status {};
        QCOMPARE(::stat(file().c_str(), &status), 0);
        // The mask keeps the permission bits together with the set-id and sticky bits.
        QCOMPARE(status.st_mode & 07777, 0640u);
        int files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_->path())) ++files;
        QCOMPARE(files, 1);
    }

    // A folder in the file's place can be neither read nor replaced, not even by root: the
    // editor reports both, keeps its list and stays open until the file can be written.
    void aFileThatCanBeNeitherReadNorWritten() {
        std::filesystem::create_directory(file());
        editor_->showEditor();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{stopMessage("Cannot open file \"" + filePath() + "\". Not a regular file.")});
        QCOMPARE(editor_->entries(), defaultEntries());
        // Each refused close reports again and keeps the editor open with its list.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(!editor_->close());
            QVERIFY(editor_->isVisible());
            QCOMPARE(test_support::take_shown_messages(),
                     QStringList{stopMessage("Cannot create file \"" + filePath() + "\". Is a directory.")});
        }
        // Once the folder is gone, closing writes the list that was kept, the defaults.
        std::filesystem::remove(file());
        QVERIFY(editor_->close());
        QCOMPARE(fileContent(), crlfLines(defaultEntries()));
    }

    void aFolderThatIsGoneKeepsTheEditorOpen() {
        // The folder "gone" is never created, so the file can be neither read nor created.
        editor_ = std::make_unique<ExtensionListEditor>(dir_->file("gone"));
        editor_->showEditor();
        // The report about the unreadable file is dropped; only the failed save is checked here.
        test_support::take_shown_messages();
        QVERIFY(!editor_->close());
        QCOMPARE(
            test_support::take_shown_messages(),
            QStringList{stopMessage("Cannot create file \"" + QString::fromStdString(dir_->file("gone/exten.vds")) +
                                    "\". No such file or directory.")});
        // hide leaves without the save that close would try again.
        editor_->hide();
    }

    // As root only another user meets the permission check, so that part runs in a child that
    // has dropped to nobody.
    void anUnreadableFileIsReported() {
        test_support::write_file(file(), ".a\n");
        // The folder stays readable, so only the file's own mode of 0 blocks the read.
        QCOMPARE(::chmod(dir_->path().c_str(), 0755), 0);
        QCOMPARE(::chmod(file().c_str(), 0), 0);
        if (test_support::is_root()) {
            const int result = test_support::run_as_unprivileged([path = file()] {
                try {
                    scanning::load_extension_list(path);
                } catch (const std::runtime_error& e) {
                    // The library's message ends without a period; the message the editor shows
                    // adds one.
                    return std::string(e.what()) == "Cannot open file \"" + path + "\". Permission denied" ? 0 : 1;
                }
                // Returning normally, without the exception, counts as a failure.
                return 1;
            });
            QCOMPARE(result, 0);
            return;
        }
        editor_->showEditor();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{stopMessage("Cannot open file \"" + filePath() + "\". Permission denied.")});
        QCOMPARE(editor_->entries(), defaultEntries());
        editor_->hide();
    }

    void aSaveIntoAReadOnlyFolderLeavesTheOldFile() {
        test_support::write_file(file(), ".old\r\n");
        QCOMPARE(::chmod(file().c_str(), 0644), 0);
        // The file itself stays writable; only its folder is read-only, and the save is expected
        // to fail with "Cannot create file".
        QCOMPARE(::chmod(dir_->path().c_str(), 0555), 0);
        if (test_support::is_root()) {
            const int result = test_support::run_as_unprivileged([path = file()] {
                try {
                    scanning::save_extension_list(path, {".new"});
                } catch (const std::runtime_error& e) {
                    // As root the child checks both the error text and that the old content is
                    // still there.
                    return std::string(e.what()) == "Cannot create file \"" + path + "\". Permission denied" &&
                                   test_support::read_file(path) == ".old\r\n"
                               ? 0
                               : 1;
                }
                return 1;
            });
            QCOMPARE(result, 0);
        } else {
            editor_->showEditor();
            // The list is emptied first, so any write that got through would show in the file.
            removeAll();
            QVERIFY(!editor_->close());
            QCOMPARE(test_support::take_shown_messages(),
                     QStringList{stopMessage("Cannot create file \"" + filePath() + "\". Permission denied.")});
            editor_->hide();
        }
        // The folder is made writable again, so the checks below and the scratch folder's removal
        // can go ahead.
        QCOMPARE(::chmod(dir_->path().c_str(), 0755), 0);
        QCOMPARE(fileContent(), QByteArray(".old\r\n"));
        int files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_->path())) ++files;
        // Exactly one file: the save left nothing else behind.
        QCOMPARE(files, 1);
    }
};

// How the settings page's scan-mode items act on the extension editor, each test over a window
// built from scratch.
class CustomScanModeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    std::unique_ptr<MainWindow> window_;

    // The window is built only after the files are written, so what it reads at start comes from
    // them.
    void makeWindow() {
        ShellSetup setup;
        setup.data_root = dir_->path();
        setup.settings = {dir_->file("vam.ini"), dir_->file("autostart"), dir_->file("guardian")};
        setup.load_cleaner_db = [] {};
        setup.start_system_move = [](QWindow&) { return true; };
        setup.end_program = [] {};
        window_ = std::make_unique<MainWindow>(std::move(setup));
    }
    // Finds an item by its caption; qFatal ends the whole run if the caption is missing.
    QAbstractButton* scanItem(const QString& caption) const {
        for (auto* button : window_->settingsPage().scanModeGroup()->findChildren<QAbstractButton*>())
            if (button->text() == caption) return button;
        qFatal("no scan item");
    }

private slots:
    void initTestCase() { vam::MessageBoxes::record_instead_of_showing(true); }
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        // The file holds ".a", so a list read from it can be told apart from the defaults.
        test_support::write_file(dir_->file("exten.vds"), ".a\r\n");
        test_support::write_file(dir_->file("installed.txt"), "1\r\n0\r\n");
    }
    void cleanup() {
        window_.reset();
        dir_.reset();
        QCOMPARE(test_support::take_shown_messages(), QStringList{});
    }

    void customByHandOpensTheEditorOnce() {
        makeWindow();
        window_->show();
        QVERIFY(!window_->extensionEditor().isVisible());
        // Clicking Custom by hand opens the editor, which reads the file at that point.
        scanItem(QStringLiteral("Custom"))->click();
        QVERIFY(window_->extensionEditor().isVisible());
        QCOMPARE(window_->extensionEditor().entries(), QStringList{".a"});

        // Another item and back while it is open: brought to the front, the file not read again.
        test_support::write_file(dir_->file("exten.vds"), ".z\r\n");
        scanItem(QStringLiteral("All Files"))->click();
        scanItem(QStringLiteral("Custom"))->click();
        QCOMPARE(window_->extensionEditor().entries(), QStringList{".a"});
        QVERIFY(window_->extensionEditor().close());
    }

    void aRestoredCustomOpensNothing() {
        // ScanFiles=2 restores Custom at start; the editor must stay hidden and unread, still
        // holding the defaults.
        test_support::write_file(dir_->file("vam.ini"), "[Settings]\r\nScanFiles=2\r\n");
        makeWindow();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Confirms that the value was restored, so a hidden editor cannot be put down to an
        // ignored setting.
        QCOMPARE(window_->settingsPage().value(settings::Setting::ScanFiles), 2);
        QVERIFY(!window_->extensionEditor().isVisible());
        QCOMPARE(window_->extensionEditor().entries(), defaultEntries());
    }

    void otherScanModesOpenNothing() {
        makeWindow();
        // Neither of the other items opens the editor, even when it has not yet been shown.
        scanItem(QStringLiteral("All Files"))->click();
        scanItem(QStringLiteral("Predefined Files"))->click();
        QVERIFY(!window_->extensionEditor().isVisible());
    }
};

int runThreatPromptTests(int argc, char** argv);
int runHistoryAndExclusionTests(int argc, char** argv);
int runScheduleEditorTests(int argc, char** argv);

// One application object serves every suite, and the exit code is the sum of the failure counts of
// all of them.
int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    ExtensionEditorTest editor;
    CustomScanModeTest custom;
    int failures = QTest::qExec(&editor, argc, argv);
    failures += QTest::qExec(&custom, argc, argv);
    failures += runHistoryAndExclusionTests(argc, argv);
    failures += runScheduleEditorTests(argc, argv);
    return failures + runThreatPromptTests(argc, argv);
}

#include "extension_list_editor_test.moc"
