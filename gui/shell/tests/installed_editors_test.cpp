// The schedule editor and the exclusion list editor of an installed product, where vam.ini and
// the exclusion list are root's: OK asks the real scan server over its settings socket, and a
// change the server does not make is said with the editor left open and nothing lost.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimeEdit>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "gui/common/message_boxes.h"
#include "gui/shell/exclusion_list_editor.h"
#include "gui/shell/schedule_editor.h"
#include "platform/message_socket.h"
#include "test_support/daemon_harness.h"
#include "test_support/recorded_messages.h"
#include "test_support/test_support.h"

namespace {

// Real-time protection pinned off in the file and on the command line: the server runs as root.
const std::string kSettings = "; mine\r\n[Settings]\r\nRealtimeProtection=0\r\nAction=2\r\n";

}  // namespace

// Each test starts its own server with settings written in its folder. The editors talk to the
// server through the settings socket named after the instance, or through a name no server listens
// on.
class InstalledEditorsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<vams_test::RunningDaemon> server_;
    std::string socket_;

    std::string settingsFile() const { return server_->dir().file("vam.ini"); }
    std::string listFile() const { return server_->dir().file("exclude.lst"); }
    // A socket name built from an instance suffix that no started server uses, so every request
    // sent to it goes unanswered.
    std::string nobody() const { return platform::settings_socket_name(server_->instance() + "-nobody"); }

private slots:
    void init() {
        vam::MessageBoxes::record_instead_of_showing(true);
        // A threat-content argument, no second list, and --no-realtime, matching the pinned
        // RealtimeProtection=0.
        server_ = std::make_unique<vams_test::RunningDaemon>(
            std::vector<std::string>{std::string("Content.Threat=") + vams_test::kAbcMd5}, std::vector<std::string>{},
            std::vector<std::string>{"--no-realtime"});
        // If the server did not start, its log becomes the failure text.
        QVERIFY2(server_->started(), server_->log().c_str());
        server_->write_settings(kSettings);
        socket_ = platform::settings_socket_name(server_->instance());
    }
    // The server is stopped first, then recording is turned off and any leftover records are
    // discarded.
    void cleanup() {
        server_.reset();
        vam::MessageBoxes::record_instead_of_showing(false);
        test_support::take_shown_messages();
    }

    void theScheduleIsWrittenByTheServer() {
        ScheduleEditor editor(settingsFile(), socket_);
        // The semicolon in the folder is written as %3B in ScheduleFolders, as the expected file
        // shows.
        editor.setFolderChooser([] { return QStringLiteral("/srv/a;b"); });
        editor.addFolderButton()->click();
        // Boxes 0 and 4 give Mon,Fri, index 1 of the action box gives Quarantine, and the time is
        // written as 03:45.
        editor.dayBox(0)->setChecked(true);
        editor.dayBox(4)->setChecked(true);
        editor.timeEdit()->setTime(QTime(3, 45));
        editor.actionBox()->setCurrentIndex(1);
        editor.okButton()->click();
        QCOMPARE(test_support::take_shown_messages(), QStringList{});
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        // The server keeps the comment and the existing keys exactly and appends the schedule keys
        // after them, in this order.
        QCOMPARE(test_support::read_file(settingsFile()),
                 kSettings +
                     "ScheduleFolders=/srv/a%3Bb\r\nScheduleDays=Mon,Fri\r\nScheduleTime=03:45\r\n"
                     "ScheduleAction=Quarantine\r\n");
    }

    void aScheduleTheServerDoesNotWriteIsSaid() {
        // With no server answering, OK reports it, keeps the editor open with its folder, and
        // leaves vam.ini unchanged.
        ScheduleEditor editor(settingsFile(), nobody());
        editor.show();
        editor.setFolderChooser([] { return QStringLiteral("/srv"); });
        editor.addFolderButton()->click();
        editor.dayBox(2)->setChecked(true);
        editor.okButton()->click();
        const QStringList shown = test_support::take_shown_messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.front().startsWith(QStringLiteral("error | Error | Cannot save the schedule in \"%1\". "
                                                         "the scan server does not answer")
                                              .arg(QString::fromStdString(settingsFile()))),
                 qPrintable(shown.front()));
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.folderList()->count(), 1);
        QCOMPARE(test_support::read_file(settingsFile()), kSettings);
    }

    void theExclusionListIsWrittenByTheServer() {
        ExclusionListEditor editor(server_->dir().path(), socket_);
        editor.entryEdit()->setText(QStringLiteral("*.iso"));
        editor.addButton()->click();
        editor.setFolderChooser([] { return QStringLiteral("/media/disk"); });
        editor.addFolderButton()->click();
        editor.okButton()->click();
        QCOMPARE(test_support::take_shown_messages(), QStringList{});
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        // The server writes the list with LF line ends, one entry per line, in the order they were
        // added.
        QCOMPARE(test_support::read_file(listFile()), std::string("*.iso\n/media/disk\n"));
    }

    void anExclusionListTheServerDoesNotWriteIsSaid() {
        // Through a socket nobody answers, OK reports a create failure for the list's path, the
        // editor stays open, and no list file comes into existence.
        ExclusionListEditor editor(server_->dir().path(), nobody());
        editor.show();
        editor.entryEdit()->setText(QStringLiteral("*.iso"));
        editor.addButton()->click();
        editor.okButton()->click();
        const QStringList shown = test_support::take_shown_messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(
            shown.front().startsWith(
                QStringLiteral("error | Error | Cannot create file \"%1\". ").arg(QString::fromStdString(listFile()))),
            qPrintable(shown.front()));
        QVERIFY(editor.isVisible());
        QVERIFY(!std::filesystem::exists(listFile()));
    }
};

QTEST_MAIN(InstalledEditorsTest)
#include "installed_editors_test.moc"
