// "Update Now" from the main window, end to end: the signed demonstration update served over
// HTTP on 127.0.0.1, the real merge tool and module package, and the real scan server restarted
// by the staged service control on a private instance. A file the installed database misses is
// detected by a scan after the run.
#include <QAbstractButton>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "gui/common/message_boxes.h"
#include "gui/common/vam_application.h"
#include "gui/shell/main_window.h"
#include "gui/shell/tests/scan_window.h"
#include "gui/updates/update_page.h"
#include "platform/process_probe.h"
#include "platform/service_control.h"
#include "platform/staged_service_control.h"
#include "test_support/recorded_messages.h"
#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
// How long a scan verdict may take to show up in the list.
constexpr int kPatienceMs = 20'000;

// Answers No to every question and records each text, so the test can check that the update raised
// no supervision dialog at all.
class NoDialogs final : public scanlink::SupervisionDialogs {
public:
    QStringList shown;
    Answer ask_error(const std::string& text) override {
        shown << QString::fromStdString(text);
        return Answer::No;
    }
    void show_error(const std::string& text) override { shown << QString::fromStdString(text); }
    void show_information(const std::string& text) override { shown << QString::fromStdString(text); }
    void report_error(const std::string& text) override { shown << QString::fromStdString(text); }
};

// Each pause at most a quarter second, so the restart's waits end in seconds.
class ShortPauses final : public scanlink::Pauses {
public:
    // Caps each pause at 250 ms, whatever duration is asked for.
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(std::min(duration, 250ms)); }
};

}  // namespace

// Before each test, init prepares a private instance name, a data folder with built databases, a
// loopback HTTP server for the update and a running scan server. cleanup takes them all down
// again.
class UpdateWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> data_;
    std::unique_ptr<test_support::TempDir> scanned_;
    std::string instance_;
    QProcess server_;
    NoDialogs dialogs_;
    ShortPauses pauses_;
    std::unique_ptr<MainWindow> window_;

    // Every call makes a new control for the same instance, using the data folder's "vams" and
    // databases.
    std::unique_ptr<platform::StagedServiceControl> control() const {
        return std::make_unique<platform::StagedServiceControl>(
            data_->file("vams"), std::make_unique<platform::ProcessCommandRunner>(),
            std::make_unique<platform::ProcProbe>(),
            std::vector<std::string>{"--no-realtime", "--instance", instance_, "--workers", "1", "--sigs",
                                     data_->file("signatures.vdb"), "--names", data_->file("names.vdb")});
    }

    // The list is cleared first, so any row counted afterwards comes from this scan. Exactly one
    // message, the finished notice, is expected.
    void scanFolder() {
        window_->scanList()->clear();
        window_->folderButton()->click();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("information | Information | Scan finished!")});
    }

private slots:
    void init() {
        static std::atomic<int> counter{0};
        // The process id and the counter make each test's instance unique, even across parallel
        // runs.
        instance_ = "vamgui-update-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        data_ = std::make_unique<test_support::TempDir>();
        scanned_ = std::make_unique<test_support::TempDir>();
        std::filesystem::create_symlink(VAMS_PATH, data_->file("vams"));
        std::filesystem::create_directories(data_->file("Update/Program"));
        std::filesystem::create_directories(data_->file("Update/Database"));
        std::filesystem::copy_file(SIGFUSE_PATH, data_->file("Update/Database/sigfuse"));
        test_support::write_file(data_->file("old.ver"), "0\r\nVarnolex demonstration installation\r\n1\r\n");
        test_support::write_file(data_->file("database.ver"), "1\n");
        test_support::write_file(data_->file("installed.txt"), "0.1.0\r\n0\r\n");
        // Builds both databases from the demonstration lists with vamsig; a non-zero exit fails
        // init and shows its stderr.
        for (const auto& [kind, list, name] : {std::tuple{"--sigs", DEMO_SIGNATURE_LIST, "signatures.vdb"},
                                               std::tuple{"--names", DEMO_NAME_LIST, "names.vdb"}}) {
            const auto built = test_support::run_program({VAMSIG_PATH, "build", kind, list, data_->file(name)});
            QVERIFY2(built.exit_code == 0, built.err.c_str());
        }
        std::filesystem::copy_file(DEMO_UPDATE_SAMPLE, scanned_->file("varnolex-demo-update.com"));

        // Port 0 lets the system pick a free port, which the server announces on its first output
        // line.
        server_.start(QStringLiteral("python3"),
                      QStringList{QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0"),
                                  QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                                  QStringLiteral(DEMO_UPDATE_DIR)});
        QVERIFY(server_.waitForReadyRead(10000));
        // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
        const QString banner = QString::fromUtf8(server_.readLine());
        const QString address = banner.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
        QVERIFY2(address.startsWith("http://127.0.0.1:"), qPrintable(banner));

        auto staged = control();
        // The scan server is started before the window is made, so the window finds it running.
        QVERIFY2(staged->start(), staged->last_error().c_str());
        vam::MessageBoxes::record_instead_of_showing(true);
        ShellSetup setup =
            scan_window::setup(*data_, "ScanFiles=0\r\nAction=4\r\nUpdateServer=" + address.toStdString() + "\r\n",
                               instance_, scanned_->path());
        // The window gets its own control for the same instance, which the update's restart goes
        // through.
        setup.service_control = [this]() -> std::unique_ptr<platform::ServiceControl> { return control(); };
        setup.supervision_dialogs = &dialogs_;
        setup.supervision_pauses = &pauses_;
        window_ = std::make_unique<MainWindow>(std::move(setup));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // The window goes first, then the scan server is stopped and awaited for up to 10 s, and only
    // then is the HTTP server killed.
    void cleanup() {
        window_.reset();
        auto staged = control();
        if (staged->current_state() == platform::service_state::kRunning) staged->stop();
        QTRY_VERIFY_WITH_TIMEOUT(staged->current_state() == platform::service_state::kStopped, 10'000);
        server_.kill();
        server_.waitForFinished();
        vam::MessageBoxes::record_instead_of_showing(false);
        test_support::take_shown_messages();
    }

    // Before the update, the installed database does not detect the sample, so no row may appear
    // within a second.
    void updateNowInstallsTheUpdateAndTheRestartedServerUsesIt() {
        scanFolder();
        QTest::qWait(1000);  // a verdict, had there been one, would have arrived
        QCOMPARE(window_->scanList()->topLevelItemCount(), 0);

        window_->updateButton()->click();
        QCOMPARE(window_->currentPage(), MainWindow::Page::Update);
        QStringList log;
        for (int i = 0; i < window_->updatePage().updateLog()->count(); ++i)
            log << window_->updatePage().updateLog()->item(i)->text();
        // The log is read right after the click, so the whole update, both install rounds
        // included, is expected to have finished by then.
        QCOMPARE(log, (QStringList{"Installing updates...", "Finished installing updates.",
                                   "One or more modules have been upgraded.", "Installing updates...",
                                   "Finished installing updates.", "Check for update complete"}));
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("information | Information | Check for update complete.")});
        // An empty list means the restart of the scan server asked and reported nothing.
        QCOMPARE(dialogs_.shown, QStringList());
        QCOMPARE(window_->updatePage().progressBar()->value(), 100);

        scanFolder();
        // After the restart, the new database has to detect the sample; column 2 of the row holds
        // the detection name.
        QTRY_COMPARE_WITH_TIMEOUT(window_->scanList()->topLevelItemCount(), 1, kPatienceMs);
        QCOMPARE(window_->scanList()->topLevelItem(0)->text(2), QStringLiteral("Varnolex.Demo.UpdateMatch"));
    }
};

int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    UpdateWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "update_window_test.moc"
