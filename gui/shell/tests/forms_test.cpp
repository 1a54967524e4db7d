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

#include "gui/scanning/extension_list.h"
#include "gui/shell/VamApplication.h"
#include "gui/shell/extension_list_editor.h"
#include "gui/shell/main_window.h"
#include "gui/shell/tests/RecordedMessages.h"
#include "test_support/test_support.h"

namespace {

// Converts scanning::default_extension_list to a QStringList in the same order; it is what the
// editor holds when it has read nothing, and what it saves when no file could be read.
QStringList defaultEntries() {
    QStringList list;
    for (const std::string& entry : scanning::default_extension_list()) list << QString::fromStdString(entry);
    return list;
}

// Builds the exact bytes a save must produce: each entry as UTF-8 followed by CR LF, the last one
// included. For example {".a", ""} gives ".a\r\n\r\n", and an empty list gives an empty array.
QByteArray crlfLines(const QStringList& entries) {
    QByteArray text;
    for (const QString& entry : entries) text += entry.toUtf8() + "\r\n";
    return text;
}

// Recorded message boxes come back as "kind | title | text"; this builds the record of a stop box
// so that tests compare whole records.
QString stopMessage(const QString& text) {
    return QStringLiteral("stop | Varnolex Antimalware | ") + text;
}

}  // namespace

// init gives each test its own scratch folder and a new editor over it. cleanup destroys the
// editor before its folder and fails the test if any recorded message box was not taken and
// checked.
class ExtensionEditorTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    std::unique_ptr<ExtensionListEditor> editor_;

    // The one file the editor reads and writes, kept inside the scratch folder so that tests never
    // touch each other's data.
    std::string file() const { return dir_->file("exten.vds"); }
    QString filePath() const { return QString::fromStdString(file()); }
    template <class Widget = QWidget>
    Widget* part(const char* name) const {
        // The widgets are found by object name. A missing name stops the whole run through qFatal,
        // so a renamed widget fails loudly instead of being dereferenced as null.
        auto* found = editor_->findChild<Widget*>(QString::fromLatin1(name));
        if (!found) qFatal("no widget %s", name);
        return found;
    }
    void click(const char* button) const { part<QAbstractButton>(button)->click(); }
    QListWidget* list() const { return part<QListWidget>("ListBox1"); }
    // Only marks the row as selected. The row must exist, because item() gives null for a row out
    // of range.
    void select(int row) const { list()->item(row)->setSelected(true); }
    QByteArray fileContent() const { return QByteArray::fromStdString(test_support::read_file(file())); }

private slots:
    // Message boxes are recorded instead of shown, so an offscreen run never blocks on a modal
    // box; the records are read back with takeShownMessages.
    void initTestCase() { vam::MessageBoxes::recordInsteadOfShowing(true); }
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        editor_ = std::make_unique<ExtensionListEditor>(dir_->path());
        // Drops anything recorded while the editor was built, so each test counts only its own
        // messages.
        takeShownMessages();
    }
    void cleanup() {
        editor_.reset();
        dir_.reset();
        QCOMPARE(takeShownMessages(), QStringList{});
    }

    void hasTheCaptionsSizeAndFrame() {
        QCOMPARE(editor_->objectName(), QStringLiteral("Form6"));
        QCOMPARE(editor_->windowTitle(), QStringLiteral("Extensions"));
        QCOMPARE(editor_->size(), QSize(323, 227));
        QCOMPARE(part<QGroupBox>("GroupBox1")->title(), QStringLiteral(" Extensii "));
        QCOMPARE(part<QLineEdit>("Edit1")->text(), QStringLiteral(".bmp"));
        QStringList captions;
        for (const char* name : {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4"})
            captions << part<QToolButton>(name)->text();
        QCOMPARE(captions, (QStringList{"Add", "Remove", "Remove all", "OK"}));
        QVERIFY(part<QToolButton>("SpeedButton4")->font().bold());
        QVERIFY(editor_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(editor_->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!editor_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!editor_->isModal());
    }

    // Until the editor is first shown the list holds the defaults, whatever the file holds.
    void holdsTheDefaultsUntilFirstShown() {
        // The file is written but never read, because nothing calls showEditor.
        test_support::write_file(file(), ".a\r\n");
        // Pins the length of the default list, so a change to the defaults is caught here as well
        // as in the comparison below.
        QCOMPARE(defaultEntries().size(), 62);
        QCOMPARE(editor_->entries(), defaultEntries());
    }

    void firstUseWithoutAFileReportsItAndSavesTheDefaults() {
        // The first showEditor reads the file. A missing file is reported once as a stop box, and
        // the editor still opens with the defaults.
        editor_->showEditor();
        QCOMPARE(takeShownMessages(),
                 QStringList{stopMessage("Cannot open file \"" + filePath() + "\". No such file or directory.")});
        QVERIFY(editor_->isVisible());
        QCOMPARE(editor_->entries(), defaultEntries());
        // SpeedButton4 (OK) hides the editor and saves, so the defaults reach the disk as CR LF
        // lines.
        click("SpeedButton4");
        QVERIFY(!editor_->isVisible());
        QCOMPARE(fileContent(), crlfLines(defaultEntries()));
    }

    // Each row pairs raw bytes with the entries expected. The test also saves, so every row
    // doubles as a round trip. For "CR then CR LF", CR ends ".a", the CR LF pair ends an empty
    // line, and ".b" ends at the end of the file.
    void readsEveryLineEnd_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("entries");
        // An empty file gives no entries, while "\r\n" on its own gives one empty entry.
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        QTest::newRow("CR LF") << QByteArray(".a\r\n.b\r\n") << QStringList{".a", ".b"};
        QTest::newRow("LF") << QByteArray(".a\n.b\n") << QStringList{".a", ".b"};
        QTest::newRow("CR") << QByteArray(".a\r.b\r") << QStringList{".a", ".b"};
        QTest::newRow("no end on the last line") << QByteArray(".a\r\n.b") << QStringList{".a", ".b"};
        QTest::newRow("empty lines") << QByteArray("\r\n.a\n\n\r.b") << QStringList{"", ".a", "", "", ".b"};
        QTest::newRow("CR then CR LF") << QByteArray(".a\r\r\n.b") << QStringList{".a", "", ".b"};
        // LF followed by CR is two line ends, not one pair, so an empty entry appears between
        // them.
        QTest::newRow("LF then CR") << QByteArray(".a\n\r.b") << QStringList{".a", "", ".b"};
        QTest::newRow("one line end") << QByteArray("\r\n") << QStringList{""};
        // The explicit length of 11 is needed, because the constructor that takes only a pointer
        // would stop at the NUL. Everything from the NUL on is ignored.
        QTest::newRow("stops at NUL") << QByteArray(".a\n.b\0.c\n.d", 11) << QStringList{".a", ".b"};
        // Duplicates, case, spaces and wildcards are kept exactly as typed, with no normalizing.
        QTest::newRow("kept as typed") << QByteArray(" .A \n.a\n.a\n*.x?\n") << QStringList{" .A ", ".a", ".a", "*.x?"};
        QTest::newRow("UTF-8") << QByteArray(".\xc3\xa9t\xc3\xa9\n")
                               << QStringList{QString::fromUtf8(".\xc3\xa9t\xc3\xa9")};
    }
    void readsEveryLineEnd() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, entries);
        // Passing an explicit size keeps an embedded NUL in the bytes written.
        test_support::write_file(file(), std::string_view(content.constData(), size_t(content.size())));
        editor_->showEditor();
        QCOMPARE(editor_->entries(), entries);
        click("SpeedButton4");
        QCOMPARE(fileContent(), crlfLines(entries));
    }

    // SpeedButton1 (Add) appends the text of Edit1, which starts as ".bmp". Duplicates are
    // accepted, and an empty edit adds an empty entry.
    void addRemoveAndSaveRoundTrip() {
        test_support::write_file(file(), ".a\n.b\n.c\n");
        editor_->showEditor();
        click("SpeedButton1");
        click("SpeedButton1");
        part<QLineEdit>("Edit1")->clear();
        click("SpeedButton1");
        QCOMPARE(editor_->entries(), (QStringList{".a", ".b", ".c", ".bmp", ".bmp", ""}));
        click("SpeedButton2");  // nothing selected: nothing removed
        QCOMPARE(editor_->entries().size(), 6);
        select(1);
        // Row 1 is ".b".
        click("SpeedButton2");
        click("SpeedButton2");  // the removal left nothing selected
        QCOMPARE(editor_->entries(), (QStringList{".a", ".c", ".bmp", ".bmp", ""}));
        click("SpeedButton4");
        QCOMPARE(fileContent(), QByteArray(".a\r\n.c\r\n.bmp\r\n.bmp\r\n\r\n"));

        // Showing the editor again after it was hidden reads the file again, so the list is what
        // was just saved.
        editor_->showEditor();
        QCOMPARE(editor_->entries(), (QStringList{".a", ".c", ".bmp", ".bmp", ""}));
        // SpeedButton3 empties the list. close returns true because the save succeeded, and the
        // empty list is written as a zero-byte file.
        click("SpeedButton3");
        QCOMPARE(editor_->entries(), QStringList{});
        QVERIFY(editor_->close());
        QCOMPARE(fileContent(), QByteArray());
        // Reading that zero-byte file gives an empty list, not the defaults.
        editor_->showEditor();
        QCOMPARE(editor_->entries(), QStringList{});
        QVERIFY(editor_->close());
    }
    void escapeSavesAsTheCloseBoxDoes() {
        test_support::write_file(file(), ".a\n");
        editor_->showEditor();
        // Escape is sent to the list. It hides the editor and saves, just as closing it does.
        QTest::keyClick(list(), Qt::Key_Escape);
        QVERIFY(!editor_->isVisible());
        QCOMPARE(fileContent(), QByteArray(".a\r\n"));
    }

    void aShownEditorIsBroughtToTheFrontWithoutReadingAgain() {
        test_support::write_file(file(), ".a\n");
        editor_->showEditor();
        click("SpeedButton1");
        // The file changes while the editor is open. The next showEditor must leave the list
        // alone, keeping ".a" and the added ".bmp".
        test_support::write_file(file(), ".z\n");
        editor_->showEditor();
        QCOMPARE(editor_->entries(), (QStringList{".a", ".bmp"}));
        QVERIFY(editor_->close());
    }

    void keepsTheFilesModeAndLeavesNoTemporaryFile() {
        test_support::write_file(file(), ".a\n");
        // A mode that is not the usual default, so a save that created the file anew with default
        // permissions would show up in the check below.
        QCOMPARE(::chmod(file().c_str(), 0640), 0);
        editor_->showEditor();
        QVERIFY(editor_->close());
        struct stat status {};
        QCOMPARE(::stat(file().c_str(), &status), 0);
        QCOMPARE(status.st_mode & 07777, 0640u);
        int files = 0;
        // Exactly one entry in the folder means the save left no temporary or backup file beside
        // exten.vds.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_->path())) ++files;
        QCOMPARE(files, 1);
    }

    // A folder in the file's place can be neither read nor replaced, not even by root: the
    // editor reports both, keeps its list and stays open until the file can be written.
    void aFileThatCanBeNeitherReadNorWritten() {
        // A directory with the file's name stands where exten.vds should be.
        std::filesystem::create_directory(file());
        editor_->showEditor();
        QCOMPARE(takeShownMessages(),
                 QStringList{stopMessage("Cannot open file \"" + filePath() + "\". Not a regular file.")});
        QCOMPARE(editor_->entries(), defaultEntries());
        // The close is tried twice. Each failing close reports again and keeps the editor open, so
        // one failure does not change what the next attempt does.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(!editor_->close());
            QVERIFY(editor_->isVisible());
            QCOMPARE(takeShownMessages(),
                     QStringList{stopMessage("Cannot create file \"" + filePath() + "\". Is a directory.")});
        }
        // Once the directory is gone, the same close succeeds and writes the defaults the editor
        // kept.
        std::filesystem::remove(file());
        QVERIFY(editor_->close());
        QCOMPARE(fileContent(), crlfLines(defaultEntries()));
    }

    void aFolderThatIsGoneKeepsTheEditorOpen() {
        // The editor points at a folder that does not exist. The read failure at showEditor is
        // taken unchecked, because only the failing save matters here.
        editor_ = std::make_unique<ExtensionListEditor>(dir_->file("gone"));
        editor_->showEditor();
        takeShownMessages();
        QVERIFY(!editor_->close());
        QCOMPARE(takeShownMessages(), QStringList{stopMessage("Cannot create file \"" +
                                                              QString::fromStdString(dir_->file("gone/exten.vds")) +
                                                              "\". No such file or directory.")});
        // hide, not close: closing would try to save into the missing folder again and record
        // another message, which cleanup would reject.
        editor_->hide();
    }

    // As root only another user meets the permission check, so that part runs in a child that
    // has dropped to nobody.
    void anUnreadableFileIsReported() {
        test_support::write_file(file(), ".a\n");
        // The folder must be searchable for another user to reach the file. The file's mode of 0
        // then makes the open fail with a permission error.
        QCOMPARE(::chmod(dir_->path().c_str(), 0755), 0);
        QCOMPARE(::chmod(file().c_str(), 0), 0);
        // Root ignores permission bits, so the check runs load_extension_list in a child dropped
        // to nobody. The child exits with 0 only when the exact error text is thrown; that text
        // has no final period, while the message box text shows one.
        if (test_support::is_root()) {
            const int result = test_support::run_as_unprivileged([path = file()] {
                try {
                    scanning::load_extension_list(path);
                } catch (const std::runtime_error& e) {
                    return std::string(e.what()) == "Cannot open file \"" + path + "\". Permission denied" ? 0 : 1;
                }
                // Reading without an exception means the permission check did not happen, and that
                // counts as a failure.
                return 1;
            });
            QCOMPARE(result, 0);
            return;
        }
        editor_->showEditor();
        QCOMPARE(takeShownMessages(),
                 QStringList{stopMessage("Cannot open file \"" + filePath() + "\". Permission denied.")});
        // When the read fails, the editor keeps the defaults.
        QCOMPARE(editor_->entries(), defaultEntries());
        editor_->hide();
    }

    void aSaveIntoAReadOnlyFolderLeavesTheOldFile() {
        test_support::write_file(file(), ".old\r\n");
        QCOMPARE(::chmod(file().c_str(), 0644), 0);
        // The file stays writable, but the folder is read-only. The save must fail, which shows
        // that it creates a file in the folder instead of writing over the old file in place.
        QCOMPARE(::chmod(dir_->path().c_str(), 0555), 0);
        if (test_support::is_root()) {
            const int result = test_support::run_as_unprivileged([path = file()] {
                try {
                    scanning::save_extension_list(path, {".new"});
                } catch (const std::runtime_error& e) {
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
            // Emptying the list makes any save that did get through visible in the file.
            click("SpeedButton3");
            QVERIFY(!editor_->close());
            QCOMPARE(takeShownMessages(),
                     QStringList{stopMessage("Cannot create file \"" + filePath() + "\". Permission denied.")});
            editor_->hide();
        }
        // Write permission is given back so the scratch folder can be deleted; the checks below
        // also run for root's path.
        QCOMPARE(::chmod(dir_->path().c_str(), 0755), 0);
        // The old bytes and a single folder entry mean the failed save neither touched the old
        // file nor left a partial file behind.
        QCOMPARE(fileContent(), QByteArray(".old\r\n"));
        int files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_->path())) ++files;
        QCOMPARE(files, 1);
    }
};

// Drives the main window: choosing scan modes on its settings page and watching whether the
// extension editor opens.
class CustomScanModeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    std::unique_ptr<MainWindow> form_;

    // Settings, autostart, guardian and data all point into the scratch folder. Loading the
    // cleaner database, the system move and ending the program are replaced by stubs, so the
    // window can be built offscreen.
    void makeForm() {
        ShellSetup setup;
        setup.data_root = dir_->path();
        setup.settings = {dir_->file("vam.ini"), dir_->file("autostart"), dir_->file("guardian")};
        setup.load_cleaner_db = [] {};
        setup.start_system_move = [](QWindow&) { return true; };
        setup.end_program = [] {};
        form_ = std::make_unique<MainWindow>(std::move(setup));
    }
    // Finds a scan mode by its caption. qFatal ends the run when no button matches, which is why
    // there is no return after it.
    QRadioButton* scanItem(const QString& caption) const {
        for (auto* button : form_->settingsPage().findChildren<QRadioButton*>())
            if (button->text() == caption) return button;
        qFatal("no scan item");
    }

private slots:
    void initTestCase() { vam::MessageBoxes::recordInsteadOfShowing(true); }
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        // The files are written before any form exists. Each test calls makeForm itself, so a test
        // can write vam.ini first.
        test_support::write_file(dir_->file("exten.vds"), ".a\r\n");
        test_support::write_file(dir_->file("installed.txt"), "1\r\n0\r\n");
    }
    void cleanup() {
        form_.reset();
        dir_.reset();
        QCOMPARE(takeShownMessages(), QStringList{});
    }

    void customByHandOpensTheEditorOnce() {
        makeForm();
        form_->show();
        QVERIFY(!form_->extensionEditor().isVisible());
        // Clicking by hand opens the editor, and opening it reads the file written in init.
        scanItem(QStringLiteral("Custom"))->click();
        QVERIFY(form_->extensionEditor().isVisible());
        QCOMPARE(form_->extensionEditor().entries(), QStringList{".a"});

        // Another item and back while it is open: brought to the front, the file not read again.
        test_support::write_file(dir_->file("exten.vds"), ".z\r\n");
        scanItem(QStringLiteral("All Files"))->click();
        scanItem(QStringLiteral("Custom"))->click();
        QCOMPARE(form_->extensionEditor().entries(), QStringList{".a"});
        QVERIFY(form_->extensionEditor().close());
    }

    void aRestoredCustomOpensNothing() {
        // The mode is restored from vam.ini before the form is built.
        test_support::write_file(dir_->file("vam.ini"), "[Settings]\r\nScanFiles=2\r\n");
        makeForm();
        form_->show();
        // Waiting until the window is exposed lets any reaction to the restored mode at show time
        // happen before the checks.
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QCOMPARE(form_->settingsPage().value(settings::Setting::ScanFiles), 2);
        QVERIFY(!form_->extensionEditor().isVisible());
        // The editor was neither shown nor made to read the file: it still holds the defaults, not
        // ".a".
        QCOMPARE(form_->extensionEditor().entries(), defaultEntries());
    }

    void otherScanModesOpenNothing() {
        makeForm();
        // The form is never shown here; clicking the radio buttons still changes the mode.
        scanItem(QStringLiteral("All Files"))->click();
        scanItem(QStringLiteral("Predefined Files"))->click();
        QVERIFY(!form_->extensionEditor().isVisible());
    }
};

int runThreatPromptTests(int argc, char** argv);

// One application object serves every test class. qExec returns the number of failures, so the sum
// is nonzero when any class failed, and the threat prompt's tests always run last.
int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    ExtensionEditorTest editor;
    CustomScanModeTest custom;
    int failures = QTest::qExec(&editor, argc, argv);
    failures += QTest::qExec(&custom, argc, argv);
    return failures + runThreatPromptTests(argc, argv);
}

#include "forms_test.moc"
