// The update page against a real HTTP server on 127.0.0.1 (update_server.py) serving the signed
// demonstration update, with the real merge tool and module package run by ExecNewProcess in a
// scratch copy of the staged data root; the scan server's restart is recorded.
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "companions/update/signature/file_signature.h"
#include "gui/common/message_boxes.h"
#include "gui/scanning/remediation.h"
#include "gui/updates/tests/staged_update.h"
#include "gui/updates/update_error.h"
#include "gui/updates/update_lock.h"
#include "gui/updates/update_page.h"
#include "test_support/recorded_messages.h"
#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace fs = std::filesystem;

class UpdatePageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    std::string root_;
    std::string served_;
    QProcess server_;
    update_test::RecordingRestart restart_;

    std::string file(const std::string& name) const { return test_support::read_file(root_ + "/" + name); }

    void startServer(const QStringList& misbehaviour = {}) {
        const std::string address = update_test::start_server(server_, served_, misbehaviour);
        QVERIFY(!address.empty());
        test_support::write_file(root_ + "/vam.ini", "[Settings]\r\nUpdateServer=" + address + "\r\n");
    }

    std::unique_ptr<UpdatePage> makePage(std::chrono::milliseconds stall_limit = std::chrono::seconds(90)) {
        UpdatePageSetup setup;
        setup.data_root = root_;
        setup.settings_file = root_ + "/vam.ini";
        setup.start_program = [](const std::string& program) { remediation::exec_new_process(program, true); };
        setup.signature_valid = [](std::string_view content, std::string_view signature) {
            return update::signature_valid(content, signature);
        };
        setup.stall_limit = stall_limit;
        setup.merge_time_limit = std::chrono::seconds(60);
        return std::make_unique<UpdatePage>(setup);
    }

    QStringList logOf(const UpdatePage& page) const {
        QStringList lines;
        for (int i = 0; i < page.updateLog()->count(); ++i) lines << page.updateLog()->item(i)->text();
        return lines;
    }

    // Runs and returns the error text, empty when the run ended without one.
    QString runPage(UpdatePage& page) {
        try {
            page.runUpdate(restart_);
        } catch (const updates::UpdateError& error) {
            return QString::fromStdString(error.what());
        }
        return {};
    }

private slots:
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        root_ = dir_->path() + "/app";
        served_ = dir_->path() + "/update";
        std::string error;
        QVERIFY2(update_test::stage(root_, served_, error), error.c_str());
        restart_.calls.clear();
        vam::MessageBoxes::record_instead_of_showing(true);
    }
    void cleanup() {
        server_.kill();
        server_.waitForFinished();
        vam::MessageBoxes::take_recorded();
        vam::MessageBoxes::record_instead_of_showing(false);
        dir_.reset();
    }

    void installsTheSignedUpdateAndTheMergedDatabaseDetectsTheNewSample() {
        startServer();
        const auto page = makePage();
        QCOMPARE(runPage(*page), QString());
        QCOMPARE(logOf(*page), (QStringList{"Installing updates...", "Finished installing updates.",
                                            "One or more modules have been upgraded.", "Installing updates...",
                                            "Finished installing updates.", "Check for update complete"}));
        QCOMPARE(restart_.calls, (QStringList{"restart 700", "relink", "restart 400", "relink"}));
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("information | Information | Check for update complete.")});
        QVERIFY(!page->stopButton()->isEnabled());
        QCOMPARE(file("old.ver"), test_support::read_file(served_ + "/new.ver"));
        QVERIFY(!fs::exists(root_ + "/new.ver"));
        QTRY_VERIFY_WITH_TIMEOUT(file("installed.txt").find("Module package 1 installed") != std::string::npos, 10000);
        const auto scan = test_support::run_program({VAMSCAN, "--sigs", root_ + "/signatures.vdb", "--names",
                                                     root_ + "/names.vdb", DEMO_DIR "/varnolex-demo-update.com"});
        QVERIFY2(scan.out.find("FOUND") != std::string::npos, scan.out.c_str());
    }

    void aFailedDownloadOrSignatureInstallsNothing_data() {
        QTest::addColumn<QStringList>("misbehaviour");
        QTest::addColumn<QString>("removed");  // from the served folder
        QTest::addColumn<QString>("altered");  // its content replaced
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("oldVersionLine1");
        QTest::newRow("an increment missing") << QStringList() << "2.dat"
                                              << ""
                                              << "\"2.dat\": the server answered 404"
                                              << "1";
        QTest::newRow("a truncated increment") << QStringList{"--truncate", "2.dat"} << ""
                                               << ""
                                               << "\"2.dat\": the transfer ended"
                                               << "1";
        QTest::newRow("a module package altered") << QStringList() << ""
                                                  << "1.exe"
                                                  << "\"1.exe\" does not match the update manifest"
                                                  << "0";
        QTest::newRow("a version file altered") << QStringList() << ""
                                                << "new.ver"
                                                << "\"new.ver\" does not match the update manifest"
                                                << "0";
        QTest::newRow("the manifest altered") << QStringList() << ""
                                              << "manifest"
                                              << "manifest failed its signature check"
                                              << "0";
        QTest::newRow("the manifest unsigned") << QStringList() << "manifest.sig"
                                               << ""
                                               << "\"manifest.sig\": the server answered 404"
                                               << "0";
        QTest::newRow("a module package without end") << QStringList{"--endless", "1.exe"} << ""
                                                      << ""
                                                      << "\"1.exe\": it is larger than the"
                                                      << "0";
        QTest::newRow("a version file of 1 GiB") << QStringList{"--oversize", "new.ver"} << ""
                                                 << ""
                                                 << "\"new.ver\": it is larger than the"
                                                 << "0";
    }

    void aFailedDownloadOrSignatureInstallsNothing() {
        QFETCH(QStringList, misbehaviour);
        QFETCH(QString, removed);
        QFETCH(QString, altered);
        QFETCH(QString, error);
        QFETCH(QString, oldVersionLine1);
        const std::string databases = file("signatures.vdb") + file("names.vdb");
        if (!removed.isEmpty()) fs::remove(served_ + "/" + removed.toStdString());
        if (!altered.isEmpty()) test_support::write_file(served_ + "/" + altered.toStdString(), "9\r\nx\r\n9\r\n");
        startServer(misbehaviour);
        const auto page = makePage();
        const QString shown = runPage(*page);
        QVERIFY2(shown.contains(error), qPrintable(shown));
        QVERIFY(page->stopButton()->isEnabled());
        QCOMPARE(QString::fromStdString(file("old.ver")).split("\r\n").front(), oldVersionLine1);
        QCOMPARE(file("signatures.vdb") + file("names.vdb"), databases);
        QVERIFY(!fs::exists(root_ + "/Update/Database/2.dat"));
        if (oldVersionLine1 == "0") QVERIFY(!fs::exists(root_ + "/Update/Program/1.exe"));
        QCOMPARE(test_support::take_shown_messages(), QStringList());
    }

    // Signed by the publisher, yet not an increment the merge tool accepts.
    void aCorruptIncrementLeavesTheDatabasesAsTheyWere() {
        std::string error;
        QVERIFY2(
            update_test::republish(served_, "2.dat", "VARNOLEX INCREMENT 2\r\nsig+ not an encoded line\r\n", error),
            error.c_str());
        const std::string databases = file("signatures.vdb") + file("names.vdb");
        startServer();
        const auto page = makePage();
        const QString shown = runPage(*page);
        QVERIFY2(shown.startsWith("The malware database could not be updated: ") && shown.contains("2.dat"),
                 qPrintable(shown));
        QCOMPARE(file("signatures.vdb") + file("names.vdb"), databases);
        QCOMPARE(QString::fromStdString(file("old.ver")).split("\r\n").at(2), QStringLiteral("1"));
        QCOMPARE(restart_.calls, (QStringList{"restart 700", "relink"}));
    }

    void noServerEndsTheRunWithAnError() {
        test_support::write_file(root_ + "/vam.ini", "[Settings]\r\nUpdateServer=http://127.0.0.1:1/update/\r\n");
        const std::string old_version = file("old.ver");
        const auto page = makePage();
        const QString shown = runPage(*page);
        QVERIFY2(shown.contains("\"manifest\""), qPrintable(shown));
        QVERIFY(page->stopButton()->isEnabled());
        QCOMPARE(file("old.ver"), old_version);
        QVERIFY(restart_.calls.isEmpty());
    }

    // The resident program's automatic update holds the lock: "Update Now" says so and touches
    // nothing, then runs once it is let go.
    void aRunWhileAnotherHoldsTheLockIsRefused() {
        startServer();
        const auto page = makePage();
        {
            const auto held = updates::UpdateLock::try_take(root_);
            QVERIFY(held.taken());
            QCOMPARE(runPage(*page), QStringLiteral("Another update is running. Try again when it has finished."));
            QVERIFY(!fs::exists(root_ + "/new.ver"));
            QVERIFY(logOf(*page).isEmpty());
        }
        QCOMPARE(runPage(*page), QString());
        QCOMPARE(file("old.ver"), test_support::read_file(served_ + "/new.ver"));
    }

    void aStalledTransferEndsAfterTheLimitOrAtStop() {
        startServer({"--stall", "2.dat"});
        auto page = makePage(std::chrono::seconds(1));
        QString shown = runPage(*page);
        QVERIFY2(shown.contains("\"2.dat\": no data arrived for 1 seconds"), qPrintable(shown));

        page = makePage();
        QTimer::singleShot(1500, page.get(), [&] { page->stopButton()->click(); });
        QCOMPARE(runPage(*page), QString());
        QCOMPARE(logOf(*page).back(), QStringLiteral("Update stopped."));
        QVERIFY(!page->stopButton()->isEnabled());
        QVERIFY(!fs::exists(root_ + "/Update/Database/2.dat"));
    }
};

QTEST_MAIN(UpdatePageTest)
#include "update_page_test.moc"
