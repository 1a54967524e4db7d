// The settings page of an installed product: the data root's vam.ini is root's, the window's own
// settings are the user's file (the data root's values counting until it has them), and a change
// of a setting root obeys is asked of the real scan server over its settings socket.
#include <QAbstractButton>
#include <QComboBox>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "gui/common/message_boxes.h"
#include "gui/settings/radio_group.h"
#include "gui/settings/settings_page.h"
#include "platform/message_socket.h"
#include "test_support/daemon_harness.h"
#include "test_support/recorded_messages.h"
#include "test_support/test_support.h"

namespace fs = std::filesystem;
using settings::Setting;

namespace {

// Root's file as the package leaves it after an administrator changed the pace and the action
// for everyone: real-time protection pinned off, so the server the test runs as root never
// watches the machine, whatever the page asks (the command line outranks the file too).
const std::string kSharedSettings = "[Settings]\r\nRealtimeProtection=0\r\nAction=3\r\nScanPace=1\r\n";

}  // namespace

class InstalledSettingsPageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<vams_test::RunningDaemon> server_;
    std::unique_ptr<test_support::TempDir> home_;
    std::unique_ptr<SettingsPage> page_;
    settings::SettingsPlaces places_;

    void makePage() {
        page_ = std::make_unique<SettingsPage>(places_);
        page_->LoadSettings();
    }
    void save() const { page_->saveButton()->click(); }
    std::string sharedText() const { return test_support::read_file(places_.settings_file); }

private slots:
    void initTestCase() { vam::MessageBoxes::record_instead_of_showing(true); }

    void init() {
        server_ = std::make_unique<vams_test::RunningDaemon>(
            std::vector<std::string>{std::string("Content.Threat=") + vams_test::kAbcMd5}, std::vector<std::string>{},
            std::vector<std::string>{"--no-realtime"});
        QVERIFY2(server_->started(), server_->log().c_str());
        server_->write_settings(kSharedSettings);
        home_ = std::make_unique<test_support::TempDir>();
        fs::create_directory(home_->file("autostart"));
        places_ = {server_->dir().file("vam.ini"),
                   home_->file("autostart"),
                   home_->file("guardian"),
                   {},
                   home_->file("config/varnolex/vam.ini"),
                   platform::settings_socket_name(server_->instance())};
        vam::MessageBoxes::take_recorded();
    }

    void cleanup() {
        page_.reset();
        server_.reset();
        home_.reset();
    }

    // Until the user saves, the data root's values are theirs; once saved, their own file holds
    // the window's settings, made with its folder, and root's file is left alone.
    void theWindowsOwnSettingsAreTheUsersOnceSaved() {
        makePage();
        QCOMPARE(page_->value(Setting::Action), 3);
        QCOMPARE(page_->value(Setting::ScanPace), 1);
        page_->actionGroup()->setItemIndex(1);
        save();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{"information | Information | Settings successfully saved!"});
        QCOMPARE(sharedText(), kSharedSettings);
        const std::string own = test_support::read_file(places_.user_settings_file);
        QVERIFY2(own.find("\r\nAction=1\r\n") != std::string::npos, own.c_str());
        QVERIFY2(own.find("\r\nScanPace=1\r\n") != std::string::npos, own.c_str());
        QVERIFY2(own.find("Realtime") == std::string::npos, own.c_str());

        // Another administrator's later change of root's file does not override the user's own.
        server_->write_settings("[Settings]\r\nRealtimeProtection=0\r\nAction=4\r\nScanPace=0\r\n");
        makePage();
        QCOMPARE(page_->value(Setting::Action), 1);
        QCOMPARE(page_->value(Setting::ScanPace), 1);
    }

    // A setting root obeys goes to root's file through the server, every other line kept; the
    // user's file never carries it.
    void aSettingRootObeysIsChangedThroughTheServer() {
        makePage();
        QCOMPARE(page_->value(Setting::RealtimeProtection), 0);
        page_->realtimeProtectionBox()->setChecked(true);
        save();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{"information | Information | Settings successfully saved!"});
        QCOMPARE(sharedText(), std::string("[Settings]\r\nRealtimeProtection=1\r\nAction=3\r\nScanPace=1\r\n"));
        QVERIFY(test_support::read_file(places_.user_settings_file).find("Realtime") == std::string::npos);
        makePage();
        QCOMPARE(page_->value(Setting::RealtimeProtection), 1);
    }

    // The server refused or is not there: the page's own error, and nothing written anywhere,
    // so the user's settings and root's stay as they were together.
    void aChangeTheServerDoesNotMakeIsReportedAndNothingIsWritten() {
        places_.settings_socket = platform::settings_socket_name(server_->instance() + "-nobody");
        makePage();
        page_->actionGroup()->setItemIndex(0);
        page_->realtimeProtectionBox()->setChecked(true);
        save();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("stop | Varnolex Antimalware | Unable to write to %1.")
                                 .arg(QString::fromStdString(places_.settings_file))});
        QCOMPARE(sharedText(), kSharedSettings);
        QVERIFY(!fs::exists(places_.user_settings_file));
    }

    // A user who may not change root's settings still saves their own, as long as they leave
    // root's as they are: no server is asked.
    void unchangedRootSettingsAskNothingOfTheServer() {
        places_.settings_socket = platform::settings_socket_name(server_->instance() + "-nobody");
        makePage();
        page_->actionGroup()->setItemIndex(4);
        save();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{"information | Information | Settings successfully saved!"});
        QVERIFY(test_support::read_file(places_.user_settings_file).find("\r\nAction=4\r\n") != std::string::npos);
    }
};

QTEST_MAIN(InstalledSettingsPageTest)
#include "settings_page_installed_test.moc"
