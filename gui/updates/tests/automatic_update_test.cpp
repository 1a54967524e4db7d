// The resident program's automatic update against a real HTTP server on 127.0.0.1
// (update_server.py) serving the signed demonstration update, with the real merge tool, in a
// scratch data root; the scan server's restart is recorded. On, a due check installs what
// "Update Now" installs; off, nothing is fetched; a server that does not answer is told once.
#include <QtTest>
#include <filesystem>
#include <memory>

#include "gui/common/event_loop_wait.h"
#include "gui/updates/automatic_updates.h"
#include "gui/updates/headless_update_run.h"
#include "gui/updates/tests/staged_update.h"
#include "test_support/test_support.h"

namespace fs = std::filesystem;

class AutomaticUpdateTest : public QObject {
    Q_OBJECT

private:
    // init makes this anew for each test, so every test starts from a freshly staged root.
    std::unique_ptr<test_support::TempDir> dir_;
    std::string root_;
    std::string served_;
    // The update server process. cleanup kills it whether or not a test started it.
    QProcess server_;
    update_test::RecordingRestart restart_;
    QStringList log_;
    // Taken once, when the test object is built. Every check passes a time made from it, so no
    // test waits through real minutes.
    const updates::AutomaticUpdates::Clock::time_point start_ = updates::AutomaticUpdates::Clock::now();

    void settings(const std::string& lines) const {
        test_support::write_file(root_ + "/vam.ini", "[Settings]\r\n" + lines);
    }

    std::unique_ptr<updates::AutomaticUpdates> makeUpdates() {
        const std::string root = root_;
        return std::make_unique<updates::AutomaticUpdates>(
            updates::AutomaticUpdates::Parts{
                root_ + "/vam.ini", root_,
                [this, root](updates::RunView& view) {
                    // These stall and merge limits are shorter than the defaults, so a hang ends
                    // the test sooner.
                    updates::run_headless_update(
                        {root, root + "/vam.ini", std::chrono::seconds(30), std::chrono::seconds(60)}, restart_, view);
                },
                vam::wait_in_event_loop, [this](const std::string& line) { log_ << QString::fromStdString(line); }},
            start_);
    }

    // Runs one check at the made-up time start_ + after and keeps only the notice texts, dropping
    // the titles.
    QStringList noticesAt(updates::AutomaticUpdates& updates, std::chrono::minutes after) {
        QStringList texts;
        for (const auto& notice : updates.check(start_ + after)) texts << QString::fromStdString(notice.text);
        return texts;
    }

private slots:
    // QtTest runs all test functions on one object, so the restarts and log lines recorded by the
    // previous test are cleared here.
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        root_ = dir_->path() + "/app";
        served_ = dir_->path() + "/update";
        std::string error;
        QVERIFY2(update_test::stage(root_, served_, error), error.c_str());
        restart_.calls.clear();
        log_.clear();
    }
    // The server is stopped before the scratch folder it serves is removed.
    void cleanup() {
        server_.kill();
        server_.waitForFinished();
        dir_.reset();
    }

    void onADueCheckInstallsTheSignedUpdate() {
        const std::string address = update_test::start_server(server_, served_);
        QVERIFY(!address.empty());
        settings("Update=1\r\nUpdateInterval=60\r\nUpdateServer=" + address + "\r\n");
        const auto updates = makeUpdates();
        // One minute in is still before the first run's two-minute delay, so nothing is fetched.
        QCOMPARE(noticesAt(*updates, std::chrono::minutes(1)), QStringList{});
        QVERIFY(!fs::exists(root_ + "/new.ver"));

        // Two minutes in, the first run is due and updates both the modules and the database.
        const QStringList notices = noticesAt(*updates, std::chrono::minutes(2));
        QCOMPARE(notices, (QStringList{"One or more modules have been updated.",
                                       "Malware database has been updated to version 2"}));
        QCOMPARE(restart_.calls, (QStringList{"restart 700", "relink", "restart 400", "relink"}));
        // The installed version file now matches the one served.
        QCOMPARE(test_support::read_file(root_ + "/old.ver"), test_support::read_file(served_ + "/new.ver"));
        QVERIFY(log_.contains(QStringLiteral("automatic update: Check for update complete")));
        // Up to date now: the next due run installs nothing and says nothing.
        QCOMPARE(noticesAt(*updates, std::chrono::minutes(62)), QStringList{});
        // Still four calls: the run due at 62 minutes restarted nothing.
        QCOMPARE(restart_.calls.size(), 4);
    }

    void offFetchesNothing() {
        const std::string address = update_test::start_server(server_, served_);
        QVERIFY(!address.empty());
        settings("Update=0\r\nUpdateInterval=1\r\nUpdateServer=" + address + "\r\n");
        const std::string before = test_support::read_file(root_ + "/old.ver");
        const auto updates = makeUpdates();
        // With an interval of 1, each of these checks would be due if updates were on.
        for (int minute : {2, 3, 60}) QCOMPARE(noticesAt(*updates, std::chrono::minutes(minute)), QStringList{});
        QCOMPARE(test_support::read_file(root_ + "/old.ver"), before);
        QVERIFY(!fs::exists(root_ + "/new.ver"));
        QCOMPARE(log_, QStringList{});
    }

    void aServerThatDoesNotAnswerIsToldOnce() {
        // Port 1 on loopback, where the test expects nothing to be listening.
        settings("Update=1\r\nUpdateInterval=1\r\nUpdateServer=http://127.0.0.1:1/update/\r\n");
        const auto updates = makeUpdates();
        const QStringList first = noticesAt(*updates, std::chrono::minutes(2));
        QCOMPARE(first.size(), 1);
        QVERIFY2(first.front().startsWith(QStringLiteral("Automatic update failed: ")), qPrintable(first.front()));
        // The failure names the manifest, the file the run failed on.
        QVERIFY2(first.front().contains(QStringLiteral("\"manifest\"")), qPrintable(first.front()));
        // At 3 minutes the second run is due and fails the same way, but that failure has already
        // been told.
        QCOMPARE(noticesAt(*updates, std::chrono::minutes(3)), QStringList{});
        // Both failed runs are logged, although only the first reached the tray.
        QCOMPARE(log_.filter(QStringLiteral("automatic update failed: ")).size(), 2);
        QCOMPARE(restart_.calls, QStringList{});
    }
};

// Creates the Qt application object that the event-loop waits and Qt Network need. It then runs
// each private slot, with init before it and cleanup after it.
QTEST_MAIN(AutomaticUpdateTest)
#include "automatic_update_test.moc"
