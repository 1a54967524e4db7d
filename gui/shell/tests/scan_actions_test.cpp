// Folder scans from the main window against a real scan server (vams on a private instance): what
// each action code does to a detected file, the threat prompt with "Apply to all", and the
// awkward entries a scanned folder can hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "companions/quarantine/src/quarantine_store.h"
#include "gui/common/vam_application.h"
#include "gui/scanning/library_remedies.h"
#include "gui/shell/main_window.h"
#include "gui/shell/tests/scan_window.h"
#include "gui/shell/threat_prompt.h"
#include "test_support/daemon_harness.h"
#include "test_support/permission_override.h"
#include "test_support/recorded_messages.h"
#include "test_support/test_support.h"

namespace {

// Passed to the daemon as the "Content.Threat" content signature, so every file written with the
// text "abc" is detected as Content.Threat.
constexpr const char* kAbcMd5 = "900150983CD24FB0D6963F7D28E17F72";  // MD5("abc")
// Verdicts arrive after the walk has returned, so each QTRY wait polls the list for up to ten
// seconds before failing.
constexpr int kVerdictPatienceMs = 10'000;
// The atlimit file is exactly this many bytes and the overlimit file is one more, 1,048,577; the
// table expects only the first to be requested and detected.
constexpr std::int64_t kMegabyte = 1'048'576;

// The cleaner answers as told and records what it was asked to clean; the quarantine is the
// quarantine library's own core on a scratch data root; delete and rename are the program's.
class TestRemedies final : public scanning::Remedies {
public:
    // The store is built on the scratch root; quarantineFolder() reports the folder it keeps
    // inside that root, which is where copies and check_in.txt end up.
    explicit TestRemedies(std::string quarantine_root) : store_(std::move(quarantine_root)) {}
    // Returned by find_threat for any name and set by a test before makeWindow; the table pairs
    // "nofile" with "Disinfection failed", or with a greyed-out Disinfect in the prompt.
    std::string cleanerAnswer = "nofile";
    // Threat names clean_infection was called with; a test expects exactly {"Content.Threat"} for
    // a Disinfected row and an empty list otherwise.
    QStringList cleaned;

    std::string find_threat(const std::string&) override { return cleanerAnswer; }
    // Records the threat name, then always reports a remedy that ran, so a Disinfect that reaches
    // this call counts as cured.
    std::string clean_infection(const std::string& name) override {
        cleaned << QString::fromStdString(name);
        return "removed /home/u/.cache/left-behind.log";  // a remedy that ran
    }
    // An exception from the store becomes the id "-1" with its message as the reason; with a plain
    // file at the folder path, that message is the "<folder> is not a folder" tooltip the test
    // expects.
    scanning::QuarantineAnswer move_to_quarantine(const std::string& path) override {
        try {
            return {store_.quarantine(path), {}};
        } catch (const std::exception& refusal) {
            return {"-1", refusal.what()};
        }
    }
    // Delete and rename go through the program's own library functions, so the tests exercise the
    // real file-system behaviour, including its failures.
    scanning::RemedyOutcome delete_file(const std::string& path) override {
        return scanning::delete_detected_file(path);
    }
    scanning::RemedyOutcome rename_blocked(const std::string& path) override {
        return scanning::rename_to_blocked(path);
    }
    const std::string& quarantineFolder() const { return store_.folder(); }
    // Lets the test undo a quarantine the way the quarantine page would, then check content and
    // mode 0750 at the former path.
    void restore(const std::string& copy, const std::string& former) const { store_.restore(copy, former); }

private:
    quarantine::QuarantineStore store_;
};

// symlink_status does not follow links, so a dangling or looping symlink still counts as existing;
// passing an error code makes a failed lookup return false instead of throwing.
bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Frees a reader blocked on a FIFO if the scan has not ended after a bounded time, so a fault
// fails the test instead of hanging it; fired() tells whether it had to.
class FifoRescue {
public:
    // thread_ is the last member, so fifo_, the mutex, the condition variable and the flags are
    // all constructed before watch() starts using them.
    explicit FifoRescue(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { watch(); }) {}
    // done_ is set under the mutex, so the watcher cannot check it and then start waiting after
    // the notification was sent; join waits for any open() in progress to finish.
    ~FifoRescue() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }
    FifoRescue(const FifoRescue&) = delete;  // the thread holds this
    FifoRescue& operator=(const FifoRescue&) = delete;
    // fired_ is atomic, so this read needs no mutex while the watcher may still be running.
    bool fired() const { return fired_; }

private:
    // Opening the write end of a FIFO lets a reader blocked in open() go on, and it reads
    // end-of-file once the write end is closed. With O_NONBLOCK the open fails when no reader is
    // waiting, so fd >= 0 means someone really was blocked.
    void watch() {
        std::unique_lock lock(mutex_);
        while (!done_) {
            // The loop re-checks done_ after every wake-up, so spurious wake-ups are harmless;
            // only a full 20 s with no notification triggers an open.
            if (ended_.wait_for(lock, std::chrono::seconds(20)) == std::cv_status::timeout && !done_) {
                const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    fired_ = true;
                    ::close(fd);
                }
            }
        }
    }
    std::string fifo_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// Prompt answers in the tables: -1 none asked for (the action is not "Ask me").
constexpr int kNoPrompt = -1;

// What the action tables expect of the detected file afterwards.
enum class FileAfter { Stays, Gone, Renamed, Quarantined };
// What stands in the way before the scan.
enum class Obstacle { None, BlockedNameTaken, QuarantineFolderBlocked };

}  // namespace

// Needed so that QTest::addColumn and QFETCH accept these enum types as column types.
Q_DECLARE_METATYPE(FileAfter)
Q_DECLARE_METATYPE(Obstacle)

class ScanActionsTest : public scan_window::WindowTest {
    Q_OBJECT

private:
    // Each of these is rebuilt in init(), so no test sees the daemon, folders or quarantine
    // contents left by another.
    std::unique_ptr<vams_test::RunningDaemon> daemon_;
    std::unique_ptr<test_support::TempDir> data_;
    std::unique_ptr<test_support::TempDir> quarantineRoot_;
    std::unique_ptr<test_support::TempDir> scanned_;
    // MainWindow only gets a raw pointer to this, so it must outlive window_; cleanup() destroys
    // the window before init() replaces it.
    std::unique_ptr<TestRemedies> remedies_;

    // The configuration from all_files_with_action(action) is combined with the data root, the
    // daemon's instance and scanned_ as the target; the default remedies are then replaced with
    // the test's.
    void makeWindow(int action) {
        ShellSetup setup = scan_window::setup(*data_, scan_window::all_files_with_action(action), daemon_->instance(),
                                              scanned_->path());
        setup.remedies = remedies_.get();
        window_ = std::make_unique<MainWindow>(std::move(setup));
    }

    // Runs a Folder scan of scanned_; the walk is over when the click returns.
    void scanFolder() {
        window_->folderButton()->click();
        // init() turned on recording, so the finish box is captured instead of shown; taking it
        // also empties the record for later checks.
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{QStringLiteral("information | Information | Scan finished!")});
    }

    std::string quarantined(const std::string& name) const { return remedies_->quarantineFolder() + "/" + name; }
    // An empty QString when check_in.txt is absent, so a test can assert that nothing was
    // quarantined by comparing against QString().
    QString quarantineIndex() const {
        const std::string index = quarantined("check_in.txt");
        return exists(index) ? QString::fromStdString(test_support::read_file(index)) : QString();
    }

private slots:
    // The arguments are content signatures, name signatures and daemon arguments; the daemon runs
    // with a single worker.
    void init() {
        daemon_ = std::make_unique<vams_test::RunningDaemon>(
            std::vector<std::string>{std::string("Content.Threat=") + kAbcMd5},
            std::vector<std::string>{"Name.Threat=evil.exe", "Limit.Threat=atlimit.exe", "Over.Threat=overlimit.exe"},
            std::vector<std::string>{"--workers", "1"});
        // If the start fails, the daemon's log is shown in the failure message.
        QVERIFY2(daemon_->started(), daemon_->log().c_str());
        data_ = std::make_unique<test_support::TempDir>();
        quarantineRoot_ = std::make_unique<test_support::TempDir>();
        scanned_ = std::make_unique<test_support::TempDir>();
        // A fresh quarantine root for each test, so the index and folder start empty.
        remedies_ = std::make_unique<TestRemedies>(quarantineRoot_->path());
        vam::MessageBoxes::record_instead_of_showing(true);
    }

    // The window goes before the daemon it is linked to; leftover recorded messages are then
    // drained so they cannot leak into the next test.
    void cleanup() {
        window_.reset();
        daemon_.reset();
        vam::MessageBoxes::record_instead_of_showing(false);
        test_support::take_shown_messages();
    }

    void actionOnDetectedFile_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("cleanerAnswer");
        QTest::addColumn<int>("promptAnswer");  // a ThreatPrompt::Action, or kNoPrompt
        QTest::addColumn<Obstacle>("obstacle");
        QTest::addColumn<QString>("actionText");
        QTest::addColumn<int>("cured");
        QTest::addColumn<FileAfter>("after");

        // Converts a prompt action to an int, because the promptAnswer column holds an int so that
        // it can also carry kNoPrompt.
        const auto D = [](ThreatPrompt::Action a) { return static_cast<int>(a); };
        using A = ThreatPrompt::Action;
        QTest::newRow("0 Disinfect, cleaner exists") << int(scanning::kDisinfect) << "exists" << kNoPrompt
                                                     << Obstacle::None << "Disinfected" << 1 << FileAfter::Stays;
        QTest::newRow("0 Disinfect, cleaner nofile")
            << int(scanning::kDisinfect) << "nofile" << kNoPrompt << Obstacle::None << "Disinfection failed" << 0
            << FileAfter::Stays;
        QTest::newRow("1 Delete") << int(scanning::kDelete) << "nofile" << kNoPrompt << Obstacle::None << "Deleted" << 1
                                  << FileAfter::Gone;
        QTest::newRow("2 Move to Quarantine") << int(scanning::kMoveToQuarantine) << "nofile" << kNoPrompt
                                              << Obstacle::None << "Quarantined" << 1 << FileAfter::Quarantined;
        // The folder path is taken by a plain file, so the store refuses: cured 0 and the file
        // stays.
        QTest::newRow("2 Move to Quarantine, no quarantine folder can be made")
            << int(scanning::kMoveToQuarantine) << "nofile" << kNoPrompt << Obstacle::QuarantineFolderBlocked
            << "Failed to Quarantine" << 0 << FileAfter::Stays;
        QTest::newRow("3 Rename") << int(scanning::kRename) << "nofile" << kNoPrompt << Obstacle::None << "Renamed" << 1
                                  << FileAfter::Renamed;
        // A file already holds the .blocked name; the rename must fail instead of overwriting it.
        QTest::newRow("3 Rename, .blocked name taken")
            << int(scanning::kRename) << "nofile" << kNoPrompt << Obstacle::BlockedNameTaken << "Failed to rename" << 0
            << FileAfter::Stays;
        // Ignore with a cleaner that could clean still ignores: nothing is cured and
        // clean_infection is never called.
        QTest::newRow("4 Ignore") << int(scanning::kIgnore) << "exists" << kNoPrompt << Obstacle::None << "Ignored" << 0
                                  << FileAfter::Stays;
        QTest::newRow("5 Ask me: Disinfect, cleaner exists")
            << int(scanning::kAskMe) << "exists" << D(A::Disinfect) << Obstacle::None << "Disinfected" << 1
            << FileAfter::Stays;
        // "Disinfect" is greyed out for "nofile": the pick does not take, the preselected "Move to
        // Quarantine" stays selected.
        QTest::newRow("5 Ask me: Disinfect greyed out, cleaner nofile")
            << int(scanning::kAskMe) << "nofile" << D(A::Disinfect) << Obstacle::None << "Quarantined" << 1
            << FileAfter::Quarantined;
        QTest::newRow("5 Ask me: Delete")
            << int(scanning::kAskMe) << "nofile" << D(A::Delete) << Obstacle::None << "Deleted" << 1 << FileAfter::Gone;
        QTest::newRow("5 Ask me: Quarantine") << int(scanning::kAskMe) << "nofile" << D(A::Quarantine) << Obstacle::None
                                              << "Quarantined" << 1 << FileAfter::Quarantined;
        QTest::newRow("5 Ask me: Ignore") << int(scanning::kAskMe) << "exists" << D(A::Ignore) << Obstacle::None
                                          << "Ignored" << 0 << FileAfter::Stays;
    }

    void actionOnDetectedFile() {
        QFETCH(int, action);
        QFETCH(QString, cleanerAnswer);
        QFETCH(int, promptAnswer);
        QFETCH(Obstacle, obstacle);
        QFETCH(QString, actionText);
        QFETCH(int, cured);
        QFETCH(FileAfter, after);

        const std::string infected = scanned_->file("infected.bin");
        const std::string blocked = infected + scanning::kBlockedSuffix;
        test_support::write_file(infected, "abc");
        QCOMPARE(::chmod(infected.c_str(), 0750), 0);  // execute bits the quarantine strips and gives back
        test_support::write_file(scanned_->file("clean.txt"), "nothing");
        if (obstacle == Obstacle::BlockedNameTaken) test_support::write_file(blocked, "earlier");
        // A plain file where the quarantine folder belongs: nothing can be moved there.
        if (obstacle == Obstacle::QuarantineFolderBlocked)
            test_support::write_file(remedies_->quarantineFolder(), "not a folder");
        // Set before the window is built, so find_threat already gives this answer during the
        // scan.
        remedies_->cleanerAnswer = cleanerAnswer.toStdString();
        makeWindow(action);

        int asked = 0;
        QString promptPath;
        QString promptQuestion;
        if (promptAnswer != kNoPrompt) {
            // The second argument is the "Apply to all" tick; it stays off here, so one answer
            // covers only this detection.
            const ThreatPrompt::User answer =
                ThreatPrompt::answer(static_cast<ThreatPrompt::Action>(promptAnswer), false);
            // Captures the locals by reference, so what the prompt displayed can be checked after
            // scanFolder() returns.
            window_->threatPrompt().setNextAnswer([&, answer](ThreatPrompt& prompt) {
                ++asked;
                promptPath = prompt.pathLabel()->text();
                promptQuestion = prompt.questionLabel()->text();
                answer(prompt);
            });
        }
        scanFolder();
        // The file already holding the ".blocked" name is walked too (and not detected).
        QCOMPARE(window_->counters().scanned, obstacle == Obstacle::BlockedNameTaken ? 3 : 2);
        // The walk has ended, but the verdict and the action on the file may still be pending.
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 1, kVerdictPatienceMs);
        QCOMPARE(rows(), QStringList{row(infected, QStringLiteral("Content.Threat"), actionText)});
        // A failed action says why on its row; a done one has nothing to explain.
        QString why;
        if (obstacle == Obstacle::BlockedNameTaken)
            why = QString::fromStdString("a file named " + blocked + " is already there");
        if (obstacle == Obstacle::QuarantineFolderBlocked)
            why = QString::fromStdString(remedies_->quarantineFolder() + " is not a folder");
        if (actionText == QLatin1String("Disinfection failed"))
            why = QStringLiteral("the cleaner knows no remedy for this detection");
        // Every one of the four columns carries the same tooltip: empty for a successful action,
        // the reason for a failed one.
        for (int column = 0; column < 4; ++column) QCOMPARE(list()->topLevelItem(0)->toolTip(column), why);
        QCOMPARE(window_->detectionsLabel()->text(), QStringLiteral("Detections: 1"));
        QCOMPARE(window_->curedLabel()->text(), QStringLiteral("Cured: %1").arg(cured));
        QCOMPARE(asked, promptAnswer == kNoPrompt ? 0 : 1);
        if (asked) {
            QCOMPARE(promptPath, QString::fromStdString(infected));
            QCOMPARE(promptQuestion,
                     QStringLiteral("Has been detected as Content.Threat What should be done with the file?"));
        }
        QCOMPARE(remedies_->cleaned, actionText == QLatin1String("Disinfected")
                                         ? QStringList{QStringLiteral("Content.Threat")}
                                         : QStringList{});

        // Whatever the action, the file is absent from its place unless the table says it stays; a
        // file that stays also keeps its content unchanged.
        QCOMPARE(exists(infected), after == FileAfter::Stays);
        if (after == FileAfter::Stays) QCOMPARE(test_support::read_file(infected), std::string("abc"));
        // The earlier .blocked file must survive the failed rename untouched.
        if (obstacle == Obstacle::BlockedNameTaken)
            QCOMPARE(test_support::read_file(blocked), std::string("earlier"));
        else
            QCOMPARE(exists(blocked), after == FileAfter::Renamed);
        if (after == FileAfter::Renamed) QCOMPARE(test_support::read_file(blocked), std::string("abc"));
        if (after == FileAfter::Quarantined) {
            QCOMPARE(test_support::read_file(quarantined("infected.bin")), std::string("abc"));
            // The index records the resolved path, so the expected entry is built from the
            // canonical form of scanned_.
            const std::string former = std::filesystem::canonical(scanned_->path()).string() + "/infected.bin";
            // Entries end in CRLF; SkipEmptyParts drops the empty piece after the last one, so
            // exactly one line must remain.
            QCOMPARE(quarantineIndex().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
                     QStringList{QString::fromStdString(former)});
            using std::filesystem::perms;
            // The quarantined copy must have no execute bit for owner, group or others.
            QCOMPARE(std::filesystem::status(quarantined("infected.bin")).permissions() &
                         (perms::owner_exec | perms::group_exec | perms::others_exec),
                     perms::none);
            // And back again, as the quarantine page restores it: content and mode as they were.
            remedies_->restore(quarantined("infected.bin"), former);
            QCOMPARE(test_support::read_file(infected), std::string("abc"));
            QCOMPARE(std::filesystem::status(infected).permissions(), std::filesystem::perms(0750));
            // Restoring moves the copy out of the quarantine folder instead of leaving a duplicate
            // behind.
            QVERIFY(!exists(quarantined("infected.bin")));
        } else if (obstacle != Obstacle::QuarantineFolderBlocked) {
            QCOMPARE(quarantineIndex(), QString());
        }
        // The clean neighbour is never touched by any action.
        QVERIFY(exists(scanned_->file("clean.txt")));
    }

    // The detected file lies in a folder nobody may write: the delete fails and the row says
    // why. As root the handler runs without the capabilities that write past mode bits.
    void aFailedDeleteSaysWhyOnItsRow() {
        const std::string locked = scanned_->file("locked");
        std::filesystem::create_directory(locked);
        const std::string infected = locked + "/infected.bin";
        test_support::write_file(infected, "abc");
        // Without write permission on the folder, the file inside cannot be unlinked, so the
        // delete fails with "Permission denied".
        QCOMPARE(::chmod(locked.c_str(), 0555), 0);
        makeWindow(scanning::kDelete);
        // Engaged only when running as root, where mode bits alone would not stop the delete.
        std::optional<test_support::WithoutPermissionOverride> asAnyUser;
        if (::geteuid() == 0) {
            asAnyUser.emplace();
            QVERIFY(asAnyUser->active());
        }
        scanFolder();
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 1, kVerdictPatienceMs);
        // Permissions and write access are given back before any check can fail and end the test
        // early.
        asAnyUser.reset();
        ::chmod(locked.c_str(), 0755);
        QCOMPARE(rows(), QStringList{row(infected, "Content.Threat", "Deleting failed")});
        for (int column = 0; column < 4; ++column)
            QCOMPARE(list()->topLevelItem(0)->toolTip(column), QStringLiteral("Permission denied"));
        QCOMPARE(window_->curedLabel()->text(), QStringLiteral("Cured: 0"));
        QVERIFY(exists(infected));
    }

    // The first prompt is answered "Move to Quarantine" with "Apply to all" ticked; the second
    // detection is not asked about (an answer is left waiting that would ignore it).
    void applyToAllAnswersTheNextDetection() {
        const std::string first = scanned_->file("one.bin");
        const std::string second = scanned_->file("two.bin");
        test_support::write_file(first, "abc");
        test_support::write_file(second, "abc");
        makeWindow(scanning::kAskMe);
        ThreatPrompt& prompt = window_->threatPrompt();
        int asked = 0;
        int askedAgain = 0;
        // Answers Quarantine with "Apply to all", then leaves an Ignore answer waiting; askedAgain
        // staying 0 shows the second detection never reached the prompt.
        prompt.setNextAnswer([&](ThreatPrompt& shown) {
            ++asked;
            ThreatPrompt::answer(ThreatPrompt::Action::Quarantine, true)(shown);
            prompt.setNextAnswer([&](ThreatPrompt& again) {
                ++askedAgain;
                ThreatPrompt::answer(ThreatPrompt::Action::Ignore, false)(again);
            });
        });
        scanFolder();
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 2, kVerdictPatienceMs);
        QCOMPARE(asked, 1);
        QCOMPARE(askedAgain, 0);
        QCOMPARE(rows(), (QStringList{row(first, QStringLiteral("Content.Threat"), QStringLiteral("Quarantined")),
                                      row(second, QStringLiteral("Content.Threat"), QStringLiteral("Quarantined"))}));
        QCOMPARE(window_->detectionsLabel()->text(), QStringLiteral("Detections: 2"));
        QCOMPARE(window_->curedLabel()->text(), QStringLiteral("Cured: 2"));
        QVERIFY(!exists(first) && !exists(second));
        QVERIFY(exists(quarantined("one.bin")) && exists(quarantined("two.bin")));
        // The tick is still set on the prompt after the run.
        QVERIFY(prompt.applyToAll());
    }

    // Each row puts one awkward entry into the scanned folder beside a detected marker file;
    // Ignore leaves everything in place. "Scanned" counts the files requested.
    void awkwardEntries_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("scanned");
        QTest::addColumn<QStringList>("detected");  // "name | threat", under the scanned folder

        QTest::newRow("name with =") << "equals" << 2 << QStringList{QStringLiteral("a=b.bin | Content.Threat")};
        QTest::newRow("name with |") << "bar" << 2 << QStringList{QStringLiteral("x|y.bin | Content.Threat")};
        // Only the marker is requested: the FIFO is neither counted nor read.
        QTest::newRow("FIFO") << "fifo" << 1 << QStringList{};
        // The loop entries are not requested; the walk must still end.
        QTest::newRow("symbolic link loop") << "loop" << 1 << QStringList{};
        QTest::newRow("unreadable subfolder") << "unreadable" << 1 << QStringList{};
        QTest::newRow("exactly at the size limit")
            << "atlimit" << 2 << QStringList{QStringLiteral("atlimit.exe | Limit.Threat")};
        // One byte past the limit, the file is not requested, so only the marker counts.
        QTest::newRow("one byte over the size limit") << "overlimit" << 1 << QStringList{};
    }

    void awkwardEntries() {
        QFETCH(QString, kind);
        QFETCH(int, scanned);
        QFETCH(QStringList, detected);

        test_support::write_file(scanned_->file("marker.bin"), "abc");
        std::unique_ptr<FifoRescue> rescue;
        if (kind == QLatin1String("equals")) test_support::write_file(scanned_->file("a=b.bin"), "abc");
        if (kind == QLatin1String("bar")) test_support::write_file(scanned_->file("x|y.bin"), "abc");
        if (kind == QLatin1String("fifo")) {
            // Nothing ever writes to this pipe, so a scan that opens it for reading would block
            // until the rescue frees it.
            QCOMPARE(::mkfifo(scanned_->file("pipe").c_str(), 0666), 0);
            // Created after the FIFO exists and destroyed right after the check, so its thread
            // watches only the scan itself.
            rescue = std::make_unique<FifoRescue>(scanned_->file("pipe"));
        }
        if (kind == QLatin1String("loop")) {
            // sub/up points back to the scanned folder, which makes a directory cycle; "self"
            // points to itself, so resolving it can never succeed.
            std::filesystem::create_directory(scanned_->file("sub"));
            std::filesystem::create_directory_symlink("..", scanned_->file("sub/up"));
            std::filesystem::create_symlink("self", scanned_->file("self"));
        }
        // As root the walk runs without the capabilities that read past mode bits.
        std::optional<test_support::WithoutPermissionOverride> asAnyUser;
        if (kind == QLatin1String("unreadable")) {
            std::filesystem::create_directory(scanned_->file("closed"));
            test_support::write_file(scanned_->file("closed/hidden.bin"), "abc");
            // Mode 0 on the subfolder stops it from being listed, so hidden.bin cannot be found.
            QCOMPARE(::chmod(scanned_->file("closed").c_str(), 0), 0);
        }
        if (kind == QLatin1String("atlimit"))
            test_support::write_file(scanned_->file("atlimit.exe"), std::string(kMegabyte, 'x'));
        if (kind == QLatin1String("overlimit"))
            test_support::write_file(scanned_->file("overlimit.exe"), std::string(kMegabyte + 1, 'x'));

        makeWindow(scanning::kIgnore);
        // The permission override is engaged only for the unreadable case, only as root, and only
        // after the window exists.
        if (kind == QLatin1String("unreadable") && ::geteuid() == 0) {
            asAnyUser.emplace();
            QVERIFY(asAnyUser->active());
        }
        scanFolder();
        // Root's capabilities come back right after the scan, before the folder's mode is
        // restored.
        asAnyUser.reset();
        // A fired rescue means the scan had blocked on the pipe until it was freed.
        if (rescue) QVERIFY2(!rescue->fired(), "the scan blocked on the FIFO");
        rescue.reset();
        // The subfolder's mode is put back so it can be entered again after the test.
        if (kind == QLatin1String("unreadable")) ::chmod(scanned_->file("closed").c_str(), 0700);
        QCOMPARE(window_->counters().scanned, scanned);

        QStringList expected{
            row(scanned_->file("marker.bin"), QStringLiteral("Content.Threat"), QStringLiteral("Ignored"))};
        for (const QString& line : detected) {
            // Each table entry has the form "name | threat": the part before the separator is the
            // file name and the part after it is the threat.
            const QString name = line.section(QStringLiteral(" | "), 0, 0);
            expected << row(scanned_->file(name.toStdString()), line.section(QStringLiteral(" | "), 1),
                            QStringLiteral("Ignored"));
        }
        // Sorted, because rows() is compared as a whole list in a fixed order.
        expected.sort();
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), int(expected.size()), kVerdictPatienceMs);
        QCOMPARE(rows(), expected);
        // Every expected row is one detection; with Ignore as the action, none of them is cured.
        QCOMPARE(window_->detectionsLabel()->text(), QStringLiteral("Detections: %1").arg(expected.size()));
        QCOMPARE(window_->curedLabel()->text(), QStringLiteral("Cured: 0"));
    }
};

int main(int argc, char** argv) {
    // The application object is created before the test object and outlives the whole qExec run.
    vam::VamApplication application(argc, argv);
    ScanActionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "scan_actions_test.moc"
