// Scans from the main window against a real scan server (vams on a private instance): the rows
// and counters of a Folder scan, files deleted by "Delete", a forged verdict not acted on, Stop,
// and a scan without a server.
#include <unistd.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "gui/common/vam_application.h"
#include "gui/scanning/library_remedies.h"
#include "gui/scanning/scan_history.h"
#include "gui/shell/main_window.h"
#include "gui/shell/tests/scan_window.h"
#include "gui/shell/threat_prompt.h"
#include "platform/message_client.h"
#include "test_support/daemon_harness.h"
#include "test_support/recorded_messages.h"
#include "test_support/test_support.h"

namespace {

constexpr const char* kAbcMd5 = "900150983CD24FB0D6963F7D28E17F72";  // MD5("abc")
constexpr int kVerdictPatienceMs = 10'000;

// The file system's delete and rename; no cleaner library is loaded in the tests.
class FileRemedies final : public scanning::Remedies {
public:
    std::string find_threat(const std::string&) override { return "nofile"; }
    std::string clean_infection(const std::string&) override { return {}; }
    scanning::QuarantineAnswer move_to_quarantine(const std::string&) override { return {"-1", "no quarantine"}; }
    scanning::RemedyOutcome delete_file(const std::string& path) override {
        return scanning::delete_detected_file(path);
    }
    scanning::RemedyOutcome rename_blocked(const std::string& path) override {
        return scanning::rename_to_blocked(path);
    }
};

bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

}  // namespace

class ScanRunTest : public scan_window::WindowTest {
    Q_OBJECT

private:
    std::unique_ptr<vams_test::RunningDaemon> daemon_;
    std::unique_ptr<test_support::TempDir> data_;
    std::unique_ptr<test_support::TempDir> scanned_;
    FileRemedies remedies_;
    std::string infected_, named_, clean_, big_;

    void makeWindow(int action, const std::string& instance) {
        ShellSetup setup =
            scan_window::setup(*data_, scan_window::all_files_with_action(action), instance, scanned_->path());
        setup.remedies = &remedies_;
        window_ = std::make_unique<MainWindow>(std::move(setup));
    }

    void clickFolder() const { window_->folderButton()->click(); }

private slots:
    void init() {
        daemon_ = std::make_unique<vams_test::RunningDaemon>(
            std::vector<std::string>{std::string("Content.Threat=") + kAbcMd5},
            std::vector<std::string>{"Name.Threat=evil.exe", "Big.Threat=big.exe"},
            std::vector<std::string>{"--workers", "1"});
        QVERIFY2(daemon_->started(), daemon_->log().c_str());
        data_ = std::make_unique<test_support::TempDir>();
        scanned_ = std::make_unique<test_support::TempDir>();
        infected_ = scanned_->file("infected.bin");
        named_ = scanned_->file("evil.exe");
        clean_ = scanned_->file("clean.txt");
        big_ = scanned_->file("big.exe");  // over the 1 MB limit: a request would give a detection
        test_support::write_file(infected_, "abc");
        test_support::write_file(named_, "harmless");
        test_support::write_file(clean_, "nothing");
        test_support::write_file(big_, std::string(1'048'577, 'x'));
        vam::MessageBoxes::record_instead_of_showing(true);
    }

    void cleanup() {
        window_.reset();
        daemon_.reset();
        vam::MessageBoxes::record_instead_of_showing(false);
    }

    void folderScanWithIgnoreListsDetections() {
        makeWindow(scanning::kIgnore, daemon_->instance());
        QCOMPARE(window_->connectionLabel()->text(), QString());
        clickFolder();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("information | Information | Scan finished!")});
        QCOMPARE(window_->counters().scanned, 3);
        QCOMPARE(window_->scannedLabel()->text(), QStringLiteral("Scanned: 3"));
        QVERIFY(!window_->stopButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 2, kVerdictPatienceMs);
        QCOMPARE(rows(),
                 (QStringList{row(named_, "Name.Threat", "Ignored"), row(infected_, "Content.Threat", "Ignored")}));
        QCOMPARE(window_->detectionsLabel()->text(), QStringLiteral("Detections: 2"));
        QCOMPARE(window_->curedLabel()->text(), QStringLiteral("Cured: 0"));
        QVERIFY(exists(infected_) && exists(named_));
    }

    // The record waits for the verdicts that come after the walk and is complete when the window
    // goes (or the next run starts); "exclude.lst" of the data root keeps evil.exe out.
    void aFolderScanIsRecordedWithItsDetectionsAndHonoursTheExclusionList() {
        test_support::write_file(data_->file("exclude.lst"), "# not this one\nevil.exe\n");
        makeWindow(scanning::kIgnore, daemon_->instance());
        clickFolder();
        QCOMPARE(window_->counters().scanned, 2);
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 1, kVerdictPatienceMs);
        window_.reset();
        const auto records = scanning::read_scan_history(data_->file("scan-history.jsonl"));
        QCOMPARE(records.size(), std::size_t{1});
        const scanning::ScanRecord& record = records.front();
        QCOMPARE(record.program, std::string("vamgui"));
        QCOMPARE(record.targets, std::vector<std::string>{scanned_->path()});
        QCOMPARE(record.files, std::int64_t{2});
        QCOMPARE(record.detections,
                 (std::vector<scanning::HistoryDetection>{{"Content.Threat", infected_, "Ignored"}}));
        QVERIFY(record.start <= record.end);
    }

    void folderScanWithDeleteRemovesDetectedFiles() {
        makeWindow(scanning::kDelete, daemon_->instance());
        clickFolder();
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 2, kVerdictPatienceMs);
        QCOMPARE(rows(),
                 (QStringList{row(named_, "Name.Threat", "Deleted"), row(infected_, "Content.Threat", "Deleted")}));
        QCOMPARE(window_->curedLabel()->text(), QStringLiteral("Cured: 2"));
        QVERIFY(!exists(infected_));
        QVERIFY(!exists(named_));
        QVERIFY(exists(clean_));
        QVERIFY(exists(big_));
    }

    // The first run deletes both detected files; the second finds nothing, and its labels say
    // so instead of the first run's counts.
    void aCleanScanAfterDetectionsShowsZeroCounts() {
        makeWindow(scanning::kDelete, daemon_->instance());
        clickFolder();
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 2, kVerdictPatienceMs);
        QCOMPARE(window_->curedLabel()->text(), QStringLiteral("Cured: 2"));
        test_support::take_shown_messages();
        clickFolder();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("information | Information | Scan finished!")});
        QTest::qWait(300);
        QCOMPARE(list()->topLevelItemCount(), 0);
        QCOMPARE(window_->scannedLabel()->text(), QStringLiteral("Scanned: 1"));
        QCOMPARE(window_->detectionsLabel()->text(), QStringLiteral("Detections: 0"));
        QCOMPARE(window_->curedLabel()->text(), QStringLiteral("Cured: 0"));
    }

    // The forged verdict comes first on its connection, a verdict for a requested path after it:
    // once that one's row is there, the forged one has been handled. It is shown as not
    // requested and acts on nothing; the requested one is acted on.
    void anUnrequestedVerdictIsShownAndNotActedOn() {
        makeWindow(scanning::kDelete, daemon_->instance());
        clickFolder();
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 2, kVerdictPatienceMs);
        const std::string victim = data_->file("victim.txt");
        test_support::write_file(victim, "precious");
        platform::MessageClient forger(daemon_->verdict_name(::getuid()), nullptr);
        QVERIFY(forger.connect());
        QVERIFY(forger.write("Forged.Threat=" + victim));
        QVERIFY(forger.write("Marker.Threat=" + clean_));  // requested; "ok" left it awaited
        QVERIFY(forger.drain());
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 4, kVerdictPatienceMs);
        QVERIFY(rows().contains(row(clean_, "Marker.Threat", "Deleted")));
        QVERIFY(rows().contains(row(victim, "Forged.Threat", "Ignored: not requested by this scan")));
        QVERIFY(exists(victim));
        QCOMPARE(window_->detectionsLabel()->text(), QStringLiteral("Detections: 3"));
        QCOMPARE(window_->curedLabel()->text(), QStringLiteral("Cured: 3"));
    }

    // Stop at the first folder entry: nothing is sent, and the second root is never walked.
    void stopEndsTheRun() {
        test_support::TempDir second;
        test_support::write_file(second.file("other.exe"), "abc");
        ShellSetup setup = scan_window::setup(*data_, "ScanFiles=0\r\nAction=4\r\n", daemon_->instance(), {});
        setup.my_computer_roots = [&] { return std::vector<std::string>{scanned_->path(), second.path()}; };
        setup.remedies = &remedies_;
        window_ = std::make_unique<MainWindow>(std::move(setup));
        auto* stop = window_->stopButton();
        QTimer::singleShot(0, stop, [stop] {
            QVERIFY(stop->isEnabled());
            stop->click();
        });
        window_->myComputerButton()->click();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("information | Information | Scan finished!")});
        QCOMPARE(window_->counters().scanned, 0);
        QVERIFY(!stop->isEnabled());
    }

    // "My Computer" and "Folder" pressed while a Folder scan walks: the scan goes on untouched
    // (its rows, counters, Stop button and one "Scan finished!"), and the buttons are back after.
    void aStartDuringARunDoesNothing() {
        makeWindow(scanning::kIgnore, daemon_->instance());
        auto* myComputer = window_->myComputerButton();
        auto* folder = window_->folderButton();
        bool enabledDuringRun = true;
        bool stopEnabledAfter = false;
        QTimer::singleShot(0, myComputer, [&] {
            enabledDuringRun = myComputer->isEnabled() || folder->isEnabled();
            myComputer->click();
            folder->click();
            stopEnabledAfter = window_->stopButton()->isEnabled();
        });
        clickFolder();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("information | Information | Scan finished!")});
        QVERIFY(!enabledDuringRun);
        QVERIFY(stopEnabledAfter);
        QCOMPARE(window_->counters().scanned, 3);
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 2, kVerdictPatienceMs);
        QVERIFY(myComputer->isEnabled() && folder->isEnabled());
    }

    // While the threat prompt asks about evil.exe, a second connection delivers a verdict for
    // infected.bin (still awaited: the server's own one waits behind the prompt). It is handled
    // only after the answer: the prompt never opens twice, and the answer acts on the file it
    // asked about.
    void aVerdictFromASecondConnectionWaitsForThePrompt() {
        makeWindow(scanning::kAskMe, daemon_->instance());
        ThreatPrompt& prompt = window_->threatPrompt();
        QStringList asked;
        int askedDuringWait = 0;
        platform::MessageClient second(daemon_->verdict_name(::getuid()), nullptr);
        prompt.setNextAnswer([&](ThreatPrompt& first) {
            asked << first.pathLabel()->text();
            prompt.setNextAnswer([&](ThreatPrompt& next) {
                asked << next.pathLabel()->text();
                ThreatPrompt::answer(ThreatPrompt::Action::Ignore, false)(next);
            });
            if (second.connect() && second.write("Second.Threat=" + infected_)) second.drain();
            QTest::qWait(300);
            askedDuringWait = int(asked.size());
            ThreatPrompt::answer(ThreatPrompt::Action::Delete, false)(first);
        });
        clickFolder();
        test_support::take_shown_messages();
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 3, kVerdictPatienceMs);
        QCOMPARE(askedDuringWait, 1);
        QCOMPARE(asked, (QStringList{QString::fromStdString(named_), QString::fromStdString(infected_)}));
        // Once the prompt is answered, the server's verdict and the second one race for
        // infected.bin; whichever comes first is the one acted on, the other is shown as not
        // requested.
        const QStringList got = rows();
        QCOMPARE(got.at(0), row(named_, "Name.Threat", "Deleted"));
        const QStringList secondFirst{row(infected_, "Content.Threat", "Ignored: not requested by this scan"),
                                      row(infected_, "Second.Threat", "Ignored")};
        const QStringList serverFirst{row(infected_, "Content.Threat", "Ignored"),
                                      row(infected_, "Second.Threat", "Ignored: not requested by this scan")};
        QVERIFY2(got.mid(1) == secondFirst || got.mid(1) == serverFirst, qPrintable(got.join(QLatin1Char('\n'))));
        QVERIFY(!exists(named_));
        QVERIFY(exists(infected_));
    }

    // The window is closed while the threat prompt is up: the link shuts down with a verdict
    // still being handled beneath, and neither may wait for the other. The answer given after
    // the close still takes effect; the other detection's verdict is no longer acted on.
    void closingTheWindowDuringThePromptEndsCleanly() {
        makeWindow(scanning::kAskMe, daemon_->instance());
        int asked = 0;
        window_->threatPrompt().setNextAnswer([&](ThreatPrompt& prompt) {
            ++asked;
            window_->close();
            ThreatPrompt::answer(ThreatPrompt::Action::Delete, true)(prompt);
        });
        clickFolder();
        test_support::take_shown_messages();
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 1, kVerdictPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(exists(infected_)) + int(exists(named_)), 1, kVerdictPatienceMs);
        QTest::qWait(200);
        QCOMPARE(asked, 1);
        QCOMPARE(list()->topLevelItemCount(), 1);
        QCOMPARE(list()->topLevelItem(0)->text(3), QStringLiteral("Deleted"));
        QVERIFY(!exists(list()->topLevelItem(0)->text(1).toStdString()));
        window_.reset();
    }

    void noServerShowsNoConnectionAndWalksNothing() {
        makeWindow(scanning::kDelete, "vamgui-test-nobody-" + std::to_string(::getpid()));
        QCOMPARE(window_->connectionLabel()->text(), QStringLiteral("no connection to server"));
        clickFolder();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("error | Error | no connection to server")});
        QCOMPARE(window_->counters().scanned, 0);
        QCOMPARE(window_->scannedLabel()->text(), QStringLiteral("Scanned: 0"));
        QVERIFY(exists(infected_));
    }
};

int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    ScanRunTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "scan_run_test.moc"
