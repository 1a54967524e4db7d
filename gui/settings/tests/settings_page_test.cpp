// The settings page: what LoadSettings makes of the file, what "Save" writes and says, the
// start-at-logon entry it applies, and how the controls keep their ranges.
#include <QAbstractButton>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "gui/common/message_boxes.h"
#include "gui/settings/radio_group.h"
#include "gui/settings/settings_file.h"
#include "gui/settings/settings_page.h"
#include "gui/settings/spin_edit.h"
#include "platform/autostart.h"
#include "test_support/recorded_messages.h"
#include "test_support/test_support.h"

namespace fs = std::filesystem;
using settings::Setting;

using FieldOf = SpinEdit* (SettingsPage::*)() const;
Q_DECLARE_METATYPE(Setting)
Q_DECLARE_METATYPE(FieldOf)

class SettingsPageTest : public QObject {
    Q_OBJECT

private:
    // Each test gets a new temporary folder from init, and cleanup drops it only after the page is
    // gone.
    std::unique_ptr<test_support::TempDir> dir_;
    // Tests that change places_ call makePage again before they use the page, so the page is built
    // from the changed paths.
    std::unique_ptr<SettingsPage> page_;
    // Holds the settings file, the user's autostart folder and the guardian program path; one test
    // also sets system_autostart_folder.
    settings::SettingsPlaces places_;

    // Reaches the line edit inside a SpinEdit so a test can clear or type text directly, without
    // the clamping that setValue applies; findChild returns the first QLineEdit it finds.
    static QLineEdit* editOf(SpinEdit* spin) { return spin->findChild<QLineEdit*>(); }
    // Clicks the real button, so the page's own handler runs: autostart entry, settings file and
    // messages, in that order.
    void save() const { page_->saveButton()->click(); }
    std::string settingsText() const { return test_support::read_file(places_.settings_file); }
    void makePage() { page_ = std::make_unique<SettingsPage>(places_); }

private slots:
    // Message boxes are recorded instead of shown, so no modal dialog blocks a test, and
    // take_shown_messages can compare what the user would have seen.
    void initTestCase() { vam::MessageBoxes::record_instead_of_showing(true); }

    // Runs before every test: a fresh folder, fresh paths and a fresh page, so no file or control
    // state carries over from one test to the next.
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        // The program path has a folder name with a space in it, so the entry written at logon
        // must carry it intact.
        places_ = {dir_->file("vam.ini"), dir_->file("autostart"), dir_->file("app folder/guardian")};
        fs::create_directory(places_.autostart_folder);  // as every desktop system has it
        makePage();
        // Discards anything recorded while the page was built, so each test's message lists start
        // empty.
        vam::MessageBoxes::take_recorded();
    }

    // The page is released before the folder is removed.
    void cleanup() {
        page_.reset();
        // The read-only test leaves "ro" at 0555; its permissions are restored so that removing
        // the temporary folder can delete what is inside it.
        if (fs::exists(dir_->file("ro"))) fs::permissions(dir_->file("ro"), fs::perms(0755));
        dir_.reset();
    }

    // Each accessor gives the form's part of that object name.
    void partsCarryTheFormsObjectNames() {
        // Each accessor is paired with the object name the form gives that part.
        const std::pair<const QObject*, const char*> parts[] = {
            {page_->scanModeGroup(), "RadioGroup1"},  {page_->actionGroup(), "RadioGroup2"},
            {page_->updateBox(), "CheckBox1"},        {page_->updateIntervalField(), "SpinEdit1"},
            {page_->heuristicsBar(), "TrackBar1"},    {page_->transparencyField(), "SpinEdit2"},
            {page_->maxFileSizeField(), "SpinEdit3"}, {page_->startAtLogonBox(), "CheckBox2"},
            {page_->saveButton(), "JvXPButton1"},     {page_->defaultButton(), "JvXPButton2"},
            {page_->cancelButton(), "JvXPButton3"},
        };
        // A wrong accessor or a renamed part fails here, and the comparison shows which name
        // differs.
        for (const auto& [part, name] : parts) QCOMPARE(part->objectName(), QString::fromLatin1(name));
    }

    // The start at logon is the desktop session's, so no caption speaks of Windows.
    void captionsNameTheLinuxLogin() {
        // This caption is compared in full; the loop below then checks every caption for the word
        // "Windows".
        QCOMPARE(page_->startAtLogonBox()->text(), QStringLiteral("Start Varnolex Antivirus when you log in"));
        // Texts are gathered from buttons, labels and group titles, which together cover the
        // visible captions.
        QStringList texts;
        for (const auto* button : page_->findChildren<QAbstractButton*>()) texts << button->text();
        for (const auto* label : page_->findChildren<QLabel*>()) texts << label->text();
        for (const auto* group : page_->findChildren<QGroupBox*>()) texts << group->title();
        // Checks that the search really found the page's parts, so the check below cannot pass on
        // an empty list.
        QVERIFY(texts.size() > 10);
        // Any caption that fails is printed in the test output.
        for (const QString& text : texts) QVERIFY2(!text.contains(QStringLiteral("Windows")), qPrintable(text));
    }

    // With no file present, each value is its "missing" default. Action here is 1, not the 5 that
    // Default and the shipped file give.
    void withoutAFileTheDefaultsApply() {
        page_->LoadSettings();
        QCOMPARE(page_->value(Setting::ScanFiles), 1);
        QCOMPARE(page_->value(Setting::Action), 1);
        QCOMPARE(page_->value(Setting::AutoStart), 1);
        QCOMPARE(page_->value(Setting::Update), 1);
        QCOMPARE(page_->value(Setting::UpdateInterval), 60);
        QCOMPARE(page_->value(Setting::Heuristics), 1);
        QCOMPARE(page_->value(Setting::Transparency), 240);
        QCOMPARE(page_->value(Setting::MaxFileSize), 100);
        QCOMPARE(page_->value(Setting::ScanPace), 0);
        QCOMPARE(page_->value(Setting::RealtimeProtection), 1);
        // A missing file is not an error: no message is shown.
        QCOMPARE(test_support::take_shown_messages(), QStringList{});
    }

    // The file a fresh installation ships is what "Default" then "Save" writes, and reads back
    // as "Default": scan the predefined masks and ask before acting on a detection.
    void theShippedFileHoldsTheDefaultButtonsValues() {
        // Default followed by Save must reproduce the shipped text byte for byte, CRLF endings
        // included.
        page_->defaultButton()->click();
        save();
        QCOMPARE(settingsText(), settings::shipped_settings_text());

        // The shipped text is loaded by a new page, so the values below come from the file and not
        // from the Default click.
        test_support::write_file(places_.settings_file, settings::shipped_settings_text());
        makePage();
        page_->LoadSettings();
        // Every row's after_default value must match what is loaded.
        for (const auto& row : settings::kSettingRows) QCOMPARE(page_->value(row.setting), row.after_default);
        // These two are checked by name, matching the comment above, even if the table rows
        // change.
        QCOMPARE(page_->value(Setting::ScanFiles), 1);
        QCOMPARE(page_->value(Setting::Action), 5);
    }

    // Each row is a file with a single [Settings] section and one line, plus the value the control
    // shows after LoadSettings.
    void loadBringsValuesIntoRange_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Setting>("setting");
        QTest::addColumn<int>("shown");
        const auto row = [](const char* name, const char* line, Setting setting, int shown) {
            QTest::newRow(name) << (QByteArray("[Settings]\r\n") + line + "\r\n") << setting << shown;
        };
        // The ranges are Transparency 5..255, MaxFileSize 1..1000 and Heuristics 0..4. Action
        // clamps to the last item (5) above the range and to -1 below it. ScanPace out of range
        // keeps 0. UpdateInterval is not clamped.
        row("Transparency=300 shows 255", "Transparency=300", Setting::Transparency, 255);
        row("Transparency=2 shows 5", "Transparency=2", Setting::Transparency, 5);
        row("MaxFileSize=0 shows 1", "MaxFileSize=0", Setting::MaxFileSize, 1);
        row("MaxFileSize=5000 shows 1000", "MaxFileSize=5000", Setting::MaxFileSize, 1000);
        row("Heuristics=9 shows 4", "Heuristics=9", Setting::Heuristics, 4);
        row("Heuristics=-2 shows 0", "Heuristics=-2", Setting::Heuristics, 0);
        row("Action=7 selects Ask me", "Action=7", Setting::Action, 5);
        row("Action=-3 selects nothing", "Action=-3", Setting::Action, -1);
        row("ScanFiles=2 selects Custom", "ScanFiles=2", Setting::ScanFiles, 2);
        row("UpdateInterval takes any value", "UpdateInterval=-70000", Setting::UpdateInterval, -70000);
        // A leading $ reads as hex: $1E is 1*16+14 = 30.
        row("UpdateInterval in hex", "UpdateInterval=$1E", Setting::UpdateInterval, 30);
        // Text that does not parse as a number, is empty, or overflows int leaves the setting at
        // its "missing" default.
        row("a word gives the default", "Transparency=opaque", Setting::Transparency, 240);
        row("an empty value gives the default", "MaxFileSize=", Setting::MaxFileSize, 100);
        row("a number beyond int gives the default", "MaxFileSize=99999999999", Setting::MaxFileSize, 100);
        // The flags read 0 in decimal or hex as false and any other number as true. A word leaves
        // the default, which is 1 for these keys.
        row("AutoStart=0 reads as false", "AutoStart=0", Setting::AutoStart, 0);
        row("AutoStart=no reads as true", "AutoStart=no", Setting::AutoStart, 1);
        row("AutoStart=0x0 reads as false", "AutoStart=0x0", Setting::AutoStart, 0);
        // Key names match regardless of case, so the "Autostart" spelling that Save writes is read
        // back.
        row("Autostart as Save writes it", "Autostart=0", Setting::AutoStart, 0);
        row("Update=$0 reads as false", "Update=$0", Setting::Update, 0);
        row("Update=-1 reads as true", "Update=-1", Setting::Update, 1);
        row("ScanPace=1 selects Fast", "ScanPace=1", Setting::ScanPace, 1);
        row("ScanPace=7 keeps the specified pace", "ScanPace=7", Setting::ScanPace, 0);
        row("ScanPace=-1 keeps the specified pace", "ScanPace=-1", Setting::ScanPace, 0);
        row("RealtimeProtection=0 clears the box", "RealtimeProtection=0", Setting::RealtimeProtection, 0);
        row("RealtimeProtection=no keeps it on", "RealtimeProtection=no", Setting::RealtimeProtection, 1);
        // LF line endings and an upper-case section name with a lower-case key still read.
        QTest::newRow("names in any case") << QByteArray("[SETTINGS]\nheuristics=3\n") << Setting::Heuristics << 3;
        // Keys outside [Settings] are ignored: Heuristics stays at its default 1.
        QTest::newRow("another section is not read")
            << QByteArray("[Other]\nHeuristics=3\n") << Setting::Heuristics << 1;
    }

    // page_->value reads the control itself, so the expected number is what the control holds
    // after clamping.
    void loadBringsValuesIntoRange() {
        QFETCH(QByteArray, file);
        QFETCH(Setting, setting);
        QFETCH(int, shown);
        test_support::write_file(places_.settings_file, file.toStdString());
        page_->LoadSettings();
        QCOMPARE(page_->value(setting), shown);
    }

    // Loading restores the radio choice without emitting clicked; the Default button changes it
    // from 2 to 1 and emits clicked once.
    void restoringCustomRunsNoClickHandlerButDefaultDoes() {
        test_support::write_file(places_.settings_file, "[Settings]\r\nScanFiles=2\r\n");
        QSignalSpy clicks(page_->scanModeGroup(), &RadioGroup::clicked);
        page_->LoadSettings();
        QCOMPARE(page_->value(Setting::ScanFiles), 2);
        QCOMPARE(clicks.count(), 0);
        page_->defaultButton()->click();
        QCOMPARE(page_->value(Setting::ScanFiles), 1);
        QCOMPARE(clicks.count(), 1);
    }

    // After Default, Save writes exactly eight keys in this order, with "Autostart" spelled with a
    // lower-case s. ScanPace and RealtimeProtection are left out while never changed.
    void saveAfterDefaultWritesExactlyTheseLines() {
        page_->defaultButton()->click();
        save();
        QCOMPARE(settingsText(),
                 std::string("[Settings]\r\nScanFiles=1\r\nAction=5\r\nUpdateInterval=60\r\nHeuristics=1\r\n"
                             "Autostart=1\r\nUpdate=1\r\nTransparency=240\r\nMaxFileSize=100\r\n"));
        // Save reports success in an information box.
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{"information | Information | Settings successfully saved!"});
        // Save also registers the start-at-logon entry, pointing at the guardian program path.
        QCOMPARE(platform::Autostart(places_.autostart_folder).registered_program("VarnolexAV"),
                 std::optional<std::string>(places_.guardian_program));
    }

    // Save keeps the comment line, unknown keys, other sections, the blank line and the LF
    // endings. It also keeps the file's own spelling of the section and of ACTION. Keys the file
    // lacks are added at the end of the section, before its blank line.
    void saveKeepsWhatElseTheFileHolds() {
        test_support::write_file(places_.settings_file,
                                 "; written by hand\n[settings]\nACTION=2\nColour=blue\n\n[Window]\nLeft=10\n");
        page_->LoadSettings();
        // Index 4 is what the rewritten ACTION line must carry.
        page_->actionGroup()->setItemIndex(4);
        save();
        QCOMPARE(settingsText(), std::string("; written by hand\n[settings]\nACTION=4\nColour=blue\nScanFiles=1\n"
                                             "UpdateInterval=60\nHeuristics=1\nAutostart=1\nUpdate=1\n"
                                             "Transparency=240\nMaxFileSize=100\n\n[Window]\nLeft=10\n"));
    }

    // Our own keys join the file once the user changes them, and then stay, so that going back
    // to the default is saved too; a file of someone who never changed them holds the eight.
    void saveWritesOurOwnKeysOnceChanged_data() {
        // Each row gives our own key, a value other than its "missing" one, and the key name
        // written to the file.
        QTest::addColumn<Setting>("setting");
        QTest::addColumn<int>("changed");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("scan pace") << Setting::ScanPace << 1 << QByteArray("ScanPace");
        QTest::newRow("real-time protection") << Setting::RealtimeProtection << 0 << QByteArray("RealtimeProtection");
    }

    void saveWritesOurOwnKeysOnceChanged() {
        QFETCH(Setting, setting);
        QFETCH(int, changed);
        QFETCH(QByteArray, key);
        // The starting value is the row's when_missing, which is also what the control shows on a
        // fresh page.
        const int initial = settings::row_of(setting).when_missing;
        // ScanPace is a combo box index and RealtimeProtection a check box, so each is set through
        // its own control.
        const auto set = [&](int value) {
            if (setting == Setting::ScanPace)
                page_->scanPaceBox()->setCurrentIndex(value);
            else
                page_->realtimeProtectionBox()->setChecked(value != 0);
        };
        // The expected tail of the file: our key on the line after MaxFileSize.
        const auto lastLine = [&](int value) {
            return "\r\nMaxFileSize=100\r\n" + key.toStdString() + "=" + std::to_string(value) + "\r\n";
        };
        // Before any change, the file ends at MaxFileSize, so our key is not yet present.
        save();
        QVERIFY(settingsText().ends_with("\r\nMaxFileSize=100\r\n"));
        set(changed);
        // After the change, the key appears with the changed value.
        save();
        QVERIFY2(settingsText().ends_with(lastLine(changed)), settingsText().c_str());
        set(initial);
        // Going back to the starting value keeps the key, now holding that value.
        save();
        QVERIFY2(settingsText().ends_with(lastLine(initial)), settingsText().c_str());
        // A new page reads the saved key back as the starting value.
        makePage();
        page_->LoadSettings();
        QCOMPARE(page_->value(setting), initial);
    }

    // The box sits where the fixed layout left room for it, clear of every other part.
    void realtimeProtectionBoxHasItsOwnPlace() {
        // The expected geometry is fixed; the box must overlap no visible sibling.
        const QAbstractButton* box = page_->realtimeProtectionBox();
        QCOMPARE(box->objectName(), QStringLiteral("realtimeProtectionBox"));
        QCOMPARE(box->text(), QStringLiteral("Real-time protection"));
        QCOMPARE(box->geometry(), QRect(464, 246, 205, 20));
        // Only direct children of the same parent that are visible within the page are compared;
        // hidden parts may share the space.
        for (const QWidget* other : box->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != box && other->isVisibleTo(page_.get()))
                QVERIFY2(!other->geometry().intersects(box->geometry()), qPrintable(other->objectName()));
    }

    // An out-of-range Action loads as -1 (no choice), and Save writes that -1 as it is.
    void saveWritesNoChoiceAsMinusOne() {
        test_support::write_file(places_.settings_file, "[Settings]\nAction=-3\n");
        page_->LoadSettings();
        save();
        QVERIFY(settingsText().find("\nAction=-1\n") != std::string::npos);
    }

    // Clearing the box with no entry present reports "Not found" before the saved message.
    void saveTellsWhatBecameOfTheStartAtLogonEntry() {
        page_->startAtLogonBox()->setChecked(false);
        save();
        const QString saved = QStringLiteral("information | Information | Settings successfully saved!");
        QCOMPARE(test_support::take_shown_messages(),
                 (QStringList{"plain | Varnolex Antimalware | Not found: VarnolexAV", saved}));

        // Two saves with the box set add no extra message; the entry is written without being
        // duplicated.
        page_->startAtLogonBox()->setChecked(true);
        save();
        save();
        QCOMPARE(test_support::take_shown_messages(), (QStringList{saved, saved}));
        const std::string entry = test_support::read_file(places_.autostart_folder + "/VarnolexAV.desktop");
        // find and rfind agree only when the file holds at most one "Exec=" line.
        QCOMPARE(entry.find("Exec="), entry.rfind("Exec="));

        // Clearing the box after an entry exists reports "Removed", and the settings file records
        // Autostart=0.
        page_->startAtLogonBox()->setChecked(false);
        save();
        QCOMPARE(test_support::take_shown_messages(),
                 (QStringList{"plain | Varnolex Antimalware | Removed: VarnolexAV", saved}));
        QVERIFY(settingsText().find("\r\nAutostart=0\r\n") != std::string::npos);
    }

    // The box is the user's choice: clearing it switches off a machine-wide entry by the user's
    // own hidden entry, and leaves the machine-wide one as root wrote it.
    void saveWithTheBoxClearedSwitchesOffAMachineWideEntryForThisUser() {
        // A machine-wide entry is placed in a separate folder, which the page learns of through
        // places_ and a rebuilt page.
        const std::string systemFolder = dir_->file("xdg-autostart");
        const std::string systemEntry = "[Desktop Entry]\nType=Application\nExec=/opt/varnolex/guardian\n";
        fs::create_directory(systemFolder);
        test_support::write_file(systemFolder + "/VarnolexAV.desktop", systemEntry);
        places_.system_autostart_folder = systemFolder;
        makePage();
        page_->startAtLogonBox()->setChecked(false);
        // The first save reports "Removed", as the entry is switched off for this user. The second
        // save finds nothing left to remove and reports "Not found".
        save();
        save();
        const QString saved = QStringLiteral("information | Information | Settings successfully saved!");
        QCOMPARE(test_support::take_shown_messages(),
                 (QStringList{"plain | Varnolex Antimalware | Removed: VarnolexAV", saved,
                              "plain | Varnolex Antimalware | Not found: VarnolexAV", saved}));
        // The machine-wide file is unchanged byte for byte.
        QCOMPARE(test_support::read_file(systemFolder + "/VarnolexAV.desktop"), systemEntry);
        // Looking through both folders finds no program, so the user's entry hides the
        // machine-wide one.
        QVERIFY(!platform::Autostart(places_.autostart_folder, systemFolder).registered_program("VarnolexAV"));
    }

    // The autostart folder would sit under a regular file, so the entry cannot be written. Save
    // then reports one stop message and never writes the settings file.
    void saveStopsBeforeTheFileWhenTheEntryCannotBeWritten() {
        test_support::write_file(dir_->file("not-a-folder"), "");
        places_.autostart_folder = dir_->file("not-a-folder/autostart");
        makePage();
        save();
        // The text ends in a quote, which sorts before the full stop: none is added.
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{"stop | Varnolex Antimalware | Failed to set data for 'VarnolexAV'"});
        // The settings file is not created, because the entry step failed first.
        QVERIFY(!fs::exists(places_.settings_file));
    }

    // The settings file sits in a folder nobody but root may write. Save must report the failure
    // and leave both the file and the folder as they were.
    void saveIntoAReadOnlyFolderReportsAndKeepsTheFile() {
        const std::string folder = dir_->file("ro");
        fs::create_directory(folder);
        places_.settings_file = folder + "/vam.ini";
        test_support::write_file(places_.settings_file, "[Settings]\r\nAction=2\r\n");
        // The start at logon is saved first, in the user's own folder.
        if (test_support::is_root()) QCOMPARE(::chown(places_.autostart_folder.c_str(), 65534, 65534), 0);
        // The temporary folder must be open to other users, so a process without privileges can
        // reach its contents.
        fs::permissions(dir_->path(), fs::perms(0755));
        // Mode 0555 lets the folder be read and entered but not written.
        fs::permissions(folder, fs::perms(0555));
        makePage();
        // The path ends in a letter, so a full stop is appended to the message.
        const QString expected = QStringLiteral("stop | Varnolex Antimalware | Unable to write to %1.")
                                     .arg(QString::fromStdString(places_.settings_file));
        // Returns a plain code instead of using QCOMPARE, so the result can come back through
        // run_as_unprivileged; the message below explains the codes.
        const auto attempt = [&] {
            save();
            const QStringList messages = test_support::take_shown_messages();
            if (messages.size() != 1) return 1;
            return messages.front() == expected ? 0 : 2;
        };
        // Root may write any folder; the read-only case needs another user.
        const int outcome = test_support::is_root() ? test_support::run_as_unprivileged(attempt) : attempt();
        QVERIFY2(outcome == 0, "1: not exactly one message, 2: not the error report");
        // The old file is untouched.
        QCOMPARE(settingsText(), std::string("[Settings]\r\nAction=2\r\n"));
        // Exactly one entry, the old file, is left in the folder: no temporary file remains.
        QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }

    // Cancel emits cancelled once, writes no file and does not undo the edit on the page.
    void cancelKeepsTheEditedValuesInEffect() {
        QSignalSpy cancelled(page_.get(), &SettingsPage::cancelled);
        page_->actionGroup()->setItemIndex(3);
        page_->cancelButton()->click();
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(page_->value(Setting::Action), 3);
        QVERIFY(!fs::exists(places_.settings_file));
    }

    // The action group accepts -1..5. Values below -1 become -1 and values above 5 become 5.
    // clicked is emitted only when the index moves to a different real choice.
    void radioGroupKeepsItsRange_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("clicks");
        QTest::newRow("another choice runs the click handler") << 1 << 3 << 3 << 1;
        QTest::newRow("the same choice does not") << 3 << 3 << 3 << 0;
        QTest::newRow("-1 clears without a click") << 3 << -1 << -1 << 0;
        QTest::newRow("below -1 gives -1") << 3 << -9 << -1 << 0;
        QTest::newRow("above the last gives the last") << 1 << 42 << 5 << 1;
        QTest::newRow("from none to a choice") << -1 << 0 << 0 << 1;
    }

    void radioGroupKeepsItsRange() {
        QFETCH(int, from);
        QFETCH(int, set);
        QFETCH(int, index);
        QFETCH(int, clicks);
        auto* group = page_->actionGroup();
        // restoreItemIndex sets the starting choice without emitting clicked, so the spy counts
        // only what setItemIndex does.
        group->restoreItemIndex(from);
        QSignalSpy spy(group, &RadioGroup::clicked);
        group->setItemIndex(set);
        QCOMPARE(group->itemIndex(), index);
        QCOMPARE(spy.count(), clicks);
        // A choice leaves exactly one button checked; -1 leaves none checked.
        const auto buttons = group->findChildren<QAbstractButton*>();
        QCOMPARE(std::count_if(buttons.cbegin(), buttons.cend(), [](auto* b) { return b->isChecked(); }),
                 index < 0 ? 0 : 1);
    }

    // The scan mode group has three buttons, and index 1 is chosen on a fresh page.
    void clickingTheChosenItemRunsNoClickHandler() {
        auto* group = page_->scanModeGroup();
        QSignalSpy spy(group, &RadioGroup::clicked);
        const auto buttons = group->findChildren<QAbstractButton*>();
        QCOMPARE(buttons.size(), 3);
        // Clicking the chosen button changes nothing, so no clicked signal is emitted.
        buttons[1]->click();  // already chosen
        QCOMPARE(spy.count(), 0);
        buttons[0]->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(group->itemIndex(), 0);
    }

    // Transparency clamps to 5..255 and size to 1..1000; the interval takes negative and large
    // values unchanged.
    void spinFieldsKeepTheirRanges_data() {
        QTest::addColumn<FieldOf>("field");
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("value");
        const FieldOf transparency = &SettingsPage::transparencyField;
        const FieldOf size = &SettingsPage::maxFileSizeField;
        const FieldOf interval = &SettingsPage::updateIntervalField;
        QTest::newRow("transparency above") << transparency << 300 << 255;
        QTest::newRow("transparency below") << transparency << 2 << 5;
        QTest::newRow("size below") << size << 0 << 1;
        QTest::newRow("size above") << size << 1001 << 1000;
        QTest::newRow("interval negative") << interval << -5 << -5;
        QTest::newRow("interval large") << interval << 5000000 << 5000000;
    }

    void spinFieldsKeepTheirRanges() {
        QFETCH(FieldOf, field);
        QFETCH(int, set);
        QFETCH(int, value);
        // The field is fetched through a member pointer, so one test body covers all three fields.
        SpinEdit* spin = (page_.get()->*field)();
        spin->setValue(set);
        QCOMPARE(spin->value(), value);
    }

    // Only digits and '-' are accepted: "4x2 a-" becomes "42-".
    void typingIntoASpinFieldTakesOnlyNumberCharacters() {
        auto* spin = page_->maxFileSizeField();
        editOf(spin)->clear();
        QTest::keyClicks(spin, QStringLiteral("4x2 a-"));
        QCOMPARE(spin->text(), QStringLiteral("42-"));
        // "42-" is not a number, so the value falls back to the field's minimum, 1.
        QCOMPARE(spin->value(), 1);  // not a number: the minimum
        // A decimal point set directly into the edit also yields the minimum.
        editOf(spin)->setText(QStringLiteral("12.5"));
        QCOMPARE(spin->value(), 1);
        // Return and Enter are swallowed by the field, so editingFinished never fires from them.
        QSignalSpy finished(spin, &QAbstractSpinBox::editingFinished);
        QTest::keyClick(spin, Qt::Key_Return);
        QTest::keyClick(spin, Qt::Key_Enter);
        QCOMPARE(finished.count(), 0);  // refused, as any other key that is not part of a number
    }

    // A typed value is held unclamped while the field has focus: 999 stays 999 until focus leaves,
    // then becomes 255.
    void aTypedValueIsBroughtIntoRangeWhenTheFieldLosesTheFocus() {
        auto* spin = page_->transparencyField();
        editOf(spin)->setText(QStringLiteral("999"));
        QCOMPARE(spin->value(), 999);
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(spin, &focusOut);
        QCOMPARE(spin->value(), 255);
    }

    // The arrow keys stop at the ends of the range: Up at 255 stays 255, and Down at 1 stays 1.
    void theArrowKeysStepWithinTheRange() {
        auto* spin = page_->transparencyField();
        spin->setValue(255);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(spin->value(), 255);
        QTest::keyClick(spin, Qt::Key_Down);
        QCOMPARE(spin->value(), 254);
        auto* size = page_->maxFileSizeField();
        size->setValue(1);
        QTest::keyClick(size, Qt::Key_Down);
        QCOMPARE(size->value(), 1);
        QTest::keyClick(size, Qt::Key_Up);
        QCOMPARE(size->value(), 2);
    }

    // An empty interval field is saved as 0, neither the default 60 nor the previous value.
    void anEmptyIntervalFieldSavesZero() {
        editOf(page_->updateIntervalField())->clear();
        save();
        QVERIFY(settingsText().find("\r\nUpdateInterval=0\r\n") != std::string::npos);
    }

    // The slider clamps to 0..4: 9 becomes 4 and -1 becomes 0.
    void theTrackBarKeepsItsRange() {
        auto* bar = page_->heuristicsBar();
        bar->setValue(9);
        QCOMPARE(page_->value(Setting::Heuristics), 4);
        bar->setValue(-1);
        QCOMPARE(page_->value(Setting::Heuristics), 0);
    }
};

QTEST_MAIN(SettingsPageTest)
#include "settings_page_test.moc"
