// The check before the main window first shows, driven through the window against the real scan
// server started by the staged service control on a private instance: a running server asks
// nothing, a declined start starts nothing, an accepted start links this run's scans to the new
// server at once, and a start that cannot happen says so.
#include <unistd.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "engine/src/db_writer.h"
#include "gui/common/vam_application.h"
#include "gui/shell/main_window.h"
#include "gui/shell/tests/scan_window.h"
#include "platform/message_socket.h"
#include "platform/staged_service_control.h"
#include "test_support/daemon_harness.h"
#include "test_support/recorded_messages.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using Answer = scanlink::SupervisionDialogs::Answer;
using Outcome = scanlink::ScanServerSupervisor::ShowOutcome;

constexpr const char* kAbcMd5 = "900150983CD24FB0D6963F7D28E17F72";  // MD5("abc")
constexpr int kVerdictPatienceMs = 10'000;

class ScriptedDialogs final : public scanlink::SupervisionDialogs {
public:
    Answer answer = Answer::Yes;
    QStringList shown;

    Answer ask_error(const std::string& text) override {
        shown << QStringLiteral("ask: ") + QString::fromStdString(text);
        return answer;
    }
    void show_error(const std::string& text) override {
        shown << QStringLiteral("error: ") + QString::fromStdString(text);
    }
    void show_information(const std::string& text) override {
        shown << QStringLiteral("information: ") + QString::fromStdString(text);
    }
    void report_error(const std::string& text) override {
        shown << QStringLiteral("report: ") + QString::fromStdString(text);
    }
};

// Short waits: each pause sleeps at most a quarter second, so the five-minute wait for a start
// ends in seconds while the re-link still gives the new server time to open its socket.
class ShortPauses final : public scanlink::Pauses {
public:
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(std::min(duration, 250ms)); }
};

bool request_socket_open(const std::string& instance) {
    const int fd = vams_test::raw_connect(platform::request_socket_name(instance));
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

}  // namespace

class ShowStepTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> app_;
    std::unique_ptr<test_support::TempDir> data_;
    std::unique_ptr<test_support::TempDir> scanned_;
    std::string instance_;
    ScriptedDialogs dialogs_;
    ShortPauses pauses_;
    std::unique_ptr<MainWindow> window_;

    // The staged control of a scratch application folder whose "vams" is the real one.
    std::unique_ptr<platform::StagedServiceControl> control(const std::string& program) const {
        return std::make_unique<platform::StagedServiceControl>(
            program, std::make_unique<platform::ProcessCommandRunner>(), std::make_unique<platform::ProcProbe>(),
            std::vector<std::string>{"--no-realtime", "--instance", instance_, "--workers", "1", "--sigs",
                                     app_->file("signatures.vdb"), "--names", app_->file("names.vdb")});
    }
    std::string vams() const { return app_->file("vams"); }

    void makeAndShowWindow(
        const std::string& program, std::function<void()> loadCleaner = [] {}) {
        test_support::write_file(data_->file("installed.txt"), "237\r\n");
        ShellSetup setup = scan_window::setup(*data_, "ScanFiles=0\r\nAction=4\r\n", instance_, scanned_->path());
        setup.load_cleaner_db = std::move(loadCleaner);
        setup.service_control = [this, program]() -> std::unique_ptr<platform::ServiceControl> {
            return control(program);
        };
        setup.supervision_dialogs = &dialogs_;
        setup.supervision_pauses = &pauses_;
        window_ = std::make_unique<MainWindow>(std::move(setup));
        window_->show();
    }

    QString connectionText() const { return window_->connectionLabel()->text(); }

    // A Folder scan reaches the server: the detected file gets its row.
    void scanFindsTheDetection() {
        window_->folderButton()->click();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("information | Information | Scan finished!")});
        QTRY_COMPARE_WITH_TIMEOUT(window_->scanList()->topLevelItemCount(), 1, kVerdictPatienceMs);
        QCOMPARE(scan_window::rows(*window_),
                 QStringList{scan_window::row(scanned_->file("infected.bin"), QStringLiteral("Content.Threat"),
                                              QStringLiteral("Ignored"))});
    }

    void stopServer() {
        auto staged = control(vams());
        if (staged->current_state() != platform::service_state::kRunning) return;
        QVERIFY(staged->stop());
        QTRY_COMPARE_WITH_TIMEOUT(staged->current_state(), int(platform::service_state::kStopped), 10'000);
    }

private slots:
    void init() {
        static std::atomic<int> counter{0};
        instance_ = "vamgui-show-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        app_ = std::make_unique<test_support::TempDir>();
        data_ = std::make_unique<test_support::TempDir>();
        scanned_ = std::make_unique<test_support::TempDir>();
        std::filesystem::create_symlink(VAMS_PATH, vams());
        engine::write_database_file(app_->file("signatures.vdb"), {std::string("Content.Threat=") + kAbcMd5});
        engine::write_database_file(app_->file("names.vdb"), {"Name.Threat=evil.exe"});
        test_support::write_file(scanned_->file("infected.bin"), "abc");
        test_support::write_file(scanned_->file("clean.txt"), "nothing");
        dialogs_.answer = Answer::Yes;
        dialogs_.shown.clear();
        vam::MessageBoxes::record_instead_of_showing(true);
    }

    void cleanup() {
        window_.reset();
        stopServer();
        vam::MessageBoxes::record_instead_of_showing(false);
        test_support::take_shown_messages();
    }

    void runningServerAsksNothing() {
        auto staged = control(vams());
        QVERIFY2(staged->start(), staged->last_error().c_str());
        QTRY_VERIFY_WITH_TIMEOUT(request_socket_open(instance_), 10'000);
        makeAndShowWindow(vams());
        QCOMPARE(window_->showOutcome(), std::optional(Outcome::AlreadyRunning));
        QCOMPARE(dialogs_.shown, QStringList());
        QCOMPARE(connectionText(), QString());
        QCOMPARE(window_->versionList(), std::optional(QStringList{QStringLiteral("237")}));
        scanFindsTheDetection();
    }

    void declinedStartStartsNothing() {
        dialogs_.answer = Answer::No;
        makeAndShowWindow(vams());
        QCOMPARE(window_->showOutcome(), std::optional(Outcome::Declined));
        QCOMPARE(dialogs_.shown,
                 QStringList{QStringLiteral("ask: ") + QString::fromLatin1(scanlink::kRestartQuestionText)});
        QCOMPARE(control(vams())->current_state(), int(platform::service_state::kStopped));
        QCOMPARE(connectionText(), QStringLiteral("no connection to server"));
        QCOMPARE(window_->versionList(), std::optional(QStringList{QStringLiteral("237")}));
    }

    // The link was tried while the window was made, before the server ran; the scan of this
    // very run must reach the server started by the show step.
    void acceptedStartLinksThisRunToTheNewServer() {
        makeAndShowWindow(vams());
        QCOMPARE(window_->showOutcome(), std::optional(Outcome::Started));
        QCOMPARE(dialogs_.shown,
                 (QStringList{QStringLiteral("ask: ") + QString::fromLatin1(scanlink::kRestartQuestionText),
                              QStringLiteral("information: Scan server successfully started")}));
        QCOMPARE(control(vams())->current_state(), int(platform::service_state::kRunning));
        QCOMPARE(connectionText(), QString());
        scanFindsTheDetection();
    }

    // Declined at first, the start is still offered on the scan page; taking it links this run.
    void theScanPageOffersTheStartWhileThereIsNoConnection() {
        dialogs_.answer = Answer::No;
        makeAndShowWindow(vams());
        QVERIFY(window_->serverNotice()->isVisibleTo(window_.get()));
        QVERIFY(window_->serverNotice()->text().contains(QStringLiteral("no connection to server")));
        emit window_->serverNotice()->linkActivated(QStringLiteral("start"));
        QCOMPARE(control(vams())->current_state(), int(platform::service_state::kRunning));
        QCOMPARE(dialogs_.shown.back(), QStringLiteral("information: Scan server successfully started"));
        QCOMPARE(connectionText(), QString());
        QVERIFY(!window_->serverNotice()->isVisibleTo(window_.get()));
        scanFindsTheDetection();
    }

    // The start step failed before it made the link: the show step still offers the start and
    // links this run to the server it started.
    void aFailedStartStepStillGetsTheSupervision() {
        makeAndShowWindow(vams(), [] { throw std::runtime_error("the remediation database is damaged"); });
        const QStringList reports = test_support::take_shown_messages();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.front().contains("the remediation database is damaged"), qPrintable(reports.front()));
        QCOMPARE(window_->showOutcome(), std::optional(Outcome::Started));
        QCOMPARE(control(vams())->current_state(), int(platform::service_state::kRunning));
        scanFindsTheDetection();
    }

    // The application folder's "vams" is not a program: the start is refused at once and the
    // failure shows without the five-minute wait.
    void refusedStartShowsThePermanentFailure() {
        const std::string broken = app_->file("broken/vams");
        std::filesystem::create_directories(app_->file("broken"));
        test_support::write_file(broken, "not a program");
        makeAndShowWindow(broken);
        QCOMPARE(window_->showOutcome(), std::optional(Outcome::PermanentFailure));
        QCOMPARE(dialogs_.shown,
                 (QStringList{QStringLiteral("ask: ") + QString::fromLatin1(scanlink::kRestartQuestionText),
                              QStringLiteral("error: ") + QString::fromStdString(scanlink::permanent_failure_text())}));
        QCOMPARE(connectionText(), QStringLiteral("no connection to server"));
        QCOMPARE(window_->versionList(), std::optional(QStringList{QStringLiteral("237")}));
    }
};

int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    ShowStepTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "show_step_test.moc"
