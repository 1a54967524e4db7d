// The main window offscreen over a scratch data folder: its state after start, navigation and
// the scan target menu, the About page and its version lines, a failing start step, moving the
// borderless window, the notification-area icon, and the two ways to end.
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWindow>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "gui/settings/radio_group.h"
#include "gui/shell/ErrorReport.h"
#include "gui/shell/VamApplication.h"
#include "gui/shell/main_window.h"
#include "gui/shell/tests/RecordedMessages.h"
#include "test_support/test_support.h"

namespace {

// Takes the URLs the desktop is asked to open, in place of a browser.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Every URL handed over, in order; the web page test expects exactly one.
    QList<QUrl> opened;

public slots:
    // Must be a slot, because QDesktopServices calls it by the name "open" given to setUrlHandler.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

// Each test gets a fresh scratch folder and a fresh window from init. The counters below record
// every call the window makes into the injected start, move and end hooks.
class ShellTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    std::unique_ptr<MainWindow> form_;
    // Counts load_cleaner_db calls; building the window is expected to make exactly one.
    int cleanerLoads_ = 0;
    int systemMoves_ = 0;
    // What start_system_move returns. When false, the window has to follow the pointer itself.
    bool systemMoveWorks_ = true;
    int endings_ = 0;
    // An optional extra step run inside the load hook, used to make a start step throw.
    std::function<void()> loadCleaner_;

    // The lambdas capture this, so the test object must outlive form_. cleanup resets form_ before
    // anything else.
    ShellSetup setup() {
        ShellSetup setup;
        setup.data_root = dir_->path();
        setup.settings = {dir_->file("vam.ini"), dir_->file("autostart"), dir_->file("guardian")};
        setup.load_cleaner_db = [this] {
            ++cleanerLoads_;
            if (loadCleaner_) loadCleaner_();
        };
        setup.start_system_move = [this](QWindow&) {
            ++systemMoves_;
            return systemMoveWorks_;
        };
        setup.end_program = [this] { ++endings_; };
        return setup;
    }

    // Replaces any earlier window. Tests that write files first call this again so the new window
    // reads them.
    void makeForm() { form_ = std::make_unique<MainWindow>(setup()); }
    void showForm() {
        form_->show();
        // Visibility and layout checks only hold once the window is really exposed.
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    template <class Widget = QWidget>
    Widget* child(const char* name) const {
        auto* found = form_->findChild<Widget*>(QString::fromLatin1(name));
        if (!found) qFatal("no widget %s", name);
        return found;
    }
    QTabWidget* objc() const { return child<QTabWidget>("objc"); }
    void click(const char* button) const { child<QAbstractButton>(button)->click(); }
    // The four scan target widgets must appear and hide together. isVisibleTo(page) makes the
    // answer independent of which page is current, and a mixed state is fatal.
    bool scanMenuShown() const {
        const QWidget* page = child("TabSheet1");
        const bool shown = child("SpeedButton7")->isVisibleTo(page);
        for (const char* part : {"Image6", "Image7", "SpeedButton11"})
            if (child(part)->isVisibleTo(page) != shown) qFatal("the scan target menu is half shown");
        return shown;
    }

    // A pointer move without buttons, delivered as the window system does: to the widget under
    // the pointer.
    void movePointerTo(QPoint inForm) const {
        // childAt gives the deepest widget under the point. A failing QVERIFY here leaves only
        // this helper, not the calling test.
        QWidget* under = form_->childAt(inForm);
        QVERIFY(under);
        QMouseEvent move(QEvent::MouseMove, under->mapFrom(form_.get(), inForm), form_->mapToGlobal(inForm),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(under, &move);
    }
    // Builds button state as the window system does. A press of Left has button Left and buttons
    // Left; a release has buttons NoButton; a move has button NoButton.
    void mouse(QEvent::Type type, QPoint inForm, Qt::MouseButton button, QWidget* receiver = nullptr) const {
        receiver = receiver ? receiver : form_->childAt(inForm);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, receiver->mapFrom(form_.get(), inForm), form_->mapToGlobal(inForm),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QApplication::sendEvent(receiver, &event);
    }

private slots:
    // Runs once before all tests, so start-up error boxes are recorded instead of blocking.
    void initTestCase() { vam::MessageBoxes::recordInsteadOfShowing(true); }

    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        // Each window reads two version lines from this file; the start test expects versionList
        // {"237", "23"}.
        test_support::write_file(dir_->file("installed.txt"), "237\r\n23\r\n");
        // Chained assignment clears all three counters before each test.
        cleanerLoads_ = systemMoves_ = endings_ = 0;
        systemMoveWorks_ = true;
        loadCleaner_ = nullptr;
        makeForm();
    }

    // The window goes first, since its hooks point into this object and its files lie in the
    // scratch folder. Draining messages keeps them out of the next test.
    void cleanup() {
        form_.reset();
        dir_.reset();
        takeShownMessages();
    }

    void startsOnTheScanPageWithHiddenTabsAndHiddenMenu() {
        showForm();
        QCOMPARE(objc()->currentIndex(), 0);
        QCOMPARE(objc()->count(), 6);
        QVERIFY(!objc()->tabBar()->isVisible());
        QCOMPARE(objc()->currentWidget()->geometry(), objc()->rect());  // pages cover the whole control
        QVERIFY(!scanMenuShown());
        QVERIFY(form_->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(form_->size(), QSize(673, 491));
        QCOMPARE(form_->windowTitle(), QStringLiteral("Varnolex Antimalware"));
        QCOMPARE(cleanerLoads_, 1);
        QVERIFY(form_->predefinedMasks());
        QCOMPARE(form_->predefinedMasks()->size(), 22);
        QCOMPARE(form_->versionList(), std::optional<QStringList>({"237", "23"}));
        QCOMPARE(takeShownMessages(), QStringList{});
        for (const char* picture : {"Image9", "Image1", "Image2", "Image3", "Image8"})
            QVERIFY2(!child<QLabel>(picture)->pixmap().isNull(), picture);
        QVERIFY(!child("Button1")->isVisibleTo(form_.get()));
    }

    void opacityComesFromTheTransparencySetting_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("opacity");
        // Without a settings file the opacity is 240. Transparency 2 is raised to 5 and 300 is
        // lowered to 255.
        QTest::newRow("no file") << QByteArray() << 240;
        QTest::newRow("lowest") << QByteArray("[Settings]\nTransparency=5\n") << 5;
        QTest::newRow("below the lowest") << QByteArray("[Settings]\nTransparency=2\n") << 5;
        QTest::newRow("above opaque") << QByteArray("[Settings]\nTransparency=300\n") << 255;
    }

    void opacityComesFromTheTransparencySetting() {
        QFETCH(QByteArray, file);
        QFETCH(int, opacity);
        if (!file.isNull()) test_support::write_file(dir_->file("vam.ini"), file.toStdString());
        makeForm();
        // Opacity is stored as a fraction, so it is scaled back: a fraction of 5/255 becomes 5.
        QCOMPARE(qRound(form_->windowOpacity() * 255), opacity);
    }

    void navigationButtonsSwitchPages_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::newRow("Scan") << "JvSpeedButton1" << 0;
        QTest::newRow("Settings") << "JvSpeedButton2" << 2;
        QTest::newRow("Quarantine") << "JvSpeedButton3" << 3;
        QTest::newRow("Update Now") << "JvSpeedButton5" << 4;
        QTest::newRow("About") << "JvSpeedButton4" << 5;
    }

    void navigationButtonsSwitchPages() {
        QFETCH(QString, button);
        QFETCH(int, page);
        showForm();
        objc()->setCurrentIndex(1);  // the progress page, which no button shows
        click(button.toLatin1().constData());
        QCOMPARE(objc()->currentIndex(), page);
        QVERIFY(!objc()->tabBar()->isVisible());
    }

    void cancelOnTheSettingsPageReturnsToTheScanPageKeepingTheEdits() {
        // Works on the hidden window: Cancel returns to page 0 but does not undo the radio group
        // edit, so Action stays 3.
        click("JvSpeedButton2");
        child<RadioGroup>("RadioGroup2")->setItemIndex(3);
        click("JvXPButton3");
        QCOMPARE(objc()->currentIndex(), 0);
        QCOMPARE(form_->settingsPage().value(settings::Setting::Action), 3);
    }

    void theScanTargetMenuHidesOnlyOverTheBarePage() {
        showForm();
        click("JvSpeedButton1");
        QVERIFY(scanMenuShown());
        // Points below are offsets from the scan page's top-left, so they stay right wherever the
        // page lies in the window.
        const QPoint page = child("TabSheet1")->mapTo(form_.get(), QPoint(0, 0));
        movePointerTo(page + QPoint(20, 48));  // on "Folder"
        QVERIFY(scanMenuShown());
        movePointerTo(page + QPoint(300, 150));  // on the scan page's picture
        QVERIFY(scanMenuShown());
        movePointerTo(page + QPoint(620, 20));  // bare page
        QVERIFY(!scanMenuShown());
    }

    void otherPagesLeaveTheScanTargetMenuAsItWas() {
        showForm();
        click("JvSpeedButton1");
        click("JvSpeedButton2");
        // A pointer over the settings page must not hide the scan menu, which is still shown after
        // Cancel returns to page 0.
        movePointerTo(child("TabSheet3")->mapTo(form_.get(), QPoint(660, 200)));
        click("JvXPButton3");
        QCOMPARE(objc()->currentIndex(), 0);
        QVERIFY(scanMenuShown());
    }

    void theAboutPageShowsTheVersionLines_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("messages");
        // The label texts that remain when no version line replaces them.
        const QString design19 = QStringLiteral("Build 237"), design20 = QStringLiteral("Revision 23");
        // The index is the first line that was missing: a file with one line fails at index 1, an
        // empty file at 0.
        const auto outOfBounds = [](int index) {
            return QStringList{
                QStringLiteral("stop | Varnolex Antimalware | List index out of bounds (%1)").arg(index)};
        };
        QTest::newRow("two lines, CR LF") << true << QByteArray("301\r\n42\r\n") << "Build 301"
                                          << "Revision 42" << 5 << QStringList{};
        QTest::newRow("two lines, LF, no last line end") << true << QByteArray("301\n42") << "Build 301"
                                                         << "Revision 42" << 5 << QStringList{};
        QTest::newRow("two lines, CR") << true << QByteArray("301\r42\r") << "Build 301"
                                       << "Revision 42" << 5 << QStringList{};
        QTest::newRow("more than two lines") << true << QByteArray("301\n42\nextra\n") << "Build 301"
                                             << "Revision 42" << 5 << QStringList{};
        // Build comes from the one line, but revision fails at index 1. The error keeps the window
        // on page 0 instead of the About page.
        QTest::newRow("one line") << true << QByteArray("301\r\n") << "Build 301" << design20 << 0 << outOfBounds(1);
        QTest::newRow("empty file") << true << QByteArray("") << design19 << design20 << 0 << outOfBounds(0);
        // "\r\n" reads as one empty line, giving "Build " followed by nothing, then the error at
        // index 1.
        QTest::newRow("only a line end") << true << QByteArray("\r\n") << "Build " << design20 << 0 << outOfBounds(1);
        // A missing file is reported once when the window is shown and again as index 0 when About
        // is clicked.
        QTest::newRow("no file") << false << QByteArray() << design19 << design20 << 0 << outOfBounds(0);
    }

    void theAboutPageShowsTheVersionLines() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, file);
        QFETCH(QString, build);
        QFETCH(QString, revision);
        QFETCH(int, page);
        QFETCH(QStringList, messages);
        if (exists)
            test_support::write_file(dir_->file("installed.txt"), file.toStdString());
        else
            std::filesystem::remove(dir_->file("installed.txt"));
        makeForm();
        showForm();
        // Separates the messages shown at start from those caused by clicking About.
        const QStringList atShow = takeShownMessages();
        QCOMPARE(atShow, exists ? QStringList{}
                                : QStringList{QStringLiteral("stop | Varnolex Antimalware | Cannot open file \"%1\". "
                                                             "No such file or directory.")
                                                  .arg(QString::fromStdString(dir_->file("installed.txt")))});
        click("JvSpeedButton4");
        QCOMPARE(child<QLabel>("Label19")->text(), build);
        QCOMPARE(child<QLabel>("Label20")->text(), revision);
        QCOMPARE(objc()->currentIndex(), page);
        QCOMPARE(takeShownMessages(), messages);
    }

    // The file is rewritten after the first show, but hiding and showing again does not reread it,
    // so Build stays 237.
    void theVersionListIsReadOnceBeforeTheFirstShow() {
        showForm();
        test_support::write_file(dir_->file("installed.txt"), "999\n9\n");
        form_->hide();
        form_->show();
        click("JvSpeedButton4");
        QCOMPARE(child<QLabel>("Label19")->text(), QStringLiteral("Build 237"));
    }

    void aFailingStartStepIsReportedAndTheWindowStillOpens() {
        // The thrown error is reported as a stop message with a full stop added. Construction
        // still finishes.
        loadCleaner_ = [] { throw vam::Error("Cannot load the remedies"); };
        makeForm();
        QCOMPARE(takeShownMessages(), QStringList{"stop | Varnolex Antimalware | Cannot load the remedies."});
        // The masks exist, so the steps before the failing one ran. The visible tab bar shows the
        // later step that hides it did not.
        QVERIFY(form_->predefinedMasks());  // the steps before it ran
        showForm();
        QVERIFY(objc()->tabBar()->isVisible());  // the steps after it did not
    }

    void headerHitTest_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("moves");
        // The header picture lies at (8, 8), 593 x 89.
        QTest::newRow("top-left corner of the picture") << QPoint(8, 8) << true;
        // Both corners are inside: 8 + 593 - 1 = 600 and 8 + 89 - 1 = 96. Points 601 and 97 are
        // the first ones outside.
        QTest::newRow("bottom-right corner of the picture") << QPoint(600, 96) << true;
        QTest::newRow("middle of the picture") << QPoint(300, 50) << true;
        QTest::newRow("just left of it") << QPoint(7, 50) << false;
        QTest::newRow("just right of it") << QPoint(601, 50) << false;
        QTest::newRow("just above it") << QPoint(300, 7) << false;
        QTest::newRow("just below it") << QPoint(300, 97) << false;
        QTest::newRow("web page button") << QPoint(620, 20) << false;
        QTest::newRow("close button") << QPoint(652, 20) << false;
        QTest::newRow("navigation bar") << QPoint(300, 120) << false;
    }

    void headerHitTest() {
        QFETCH(QPoint, point);
        QFETCH(bool, moves);
        showForm();
        // HeaderHitTest takes window coordinates, the same ones used in the rows above.
        QCOMPARE(form_->HeaderHitTest(point), moves);
    }

    // Only a left press on the picture starts a system move. The release, a right press and a left
    // press on bare header at (620, 60) add none, and the close button ends the program without a
    // move and without cleanedUp.
    void pressingTheHeaderPictureMovesAndTheButtonsStillClick() {
        showForm();
        QSignalSpy cleanedUp(form_.get(), &MainWindow::cleanedUp);
        mouse(QEvent::MouseButtonPress, QPoint(300, 50), Qt::LeftButton);
        QCOMPARE(systemMoves_, 1);
        mouse(QEvent::MouseButtonRelease, QPoint(300, 50), Qt::LeftButton);
        mouse(QEvent::MouseButtonPress, QPoint(300, 50), Qt::RightButton);
        mouse(QEvent::MouseButtonPress, QPoint(620, 60), Qt::LeftButton);  // header background, no picture
        QCOMPARE(systemMoves_, 1);

        QTest::mouseClick(child("SpeedButton8"), Qt::LeftButton);
        QCOMPARE(systemMoves_, 1);
        QCOMPARE(endings_, 1);
        QCOMPARE(cleanedUp.count(), 0);
    }

    void theWindowFollowsThePointerWhenTheSystemCannotMoveIt() {
        // With the system move refused, the window moves itself by the pointer's global offset:
        // from (300, 50) to (330, 70) is +30, +20.
        systemMoveWorks_ = false;
        showForm();
        const QPoint start = form_->pos();
        QWidget* header = child("Image2");
        mouse(QEvent::MouseButtonPress, QPoint(300, 50), Qt::LeftButton, header);
        // The local position stays (292, 42) for both moves, so only the global position can
        // account for the window moving.
        QMouseEvent drag(QEvent::MouseMove, QPointF(292, 42), form_->mapToGlobal(QPointF(330, 70)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header, &drag);
        QCOMPARE(form_->pos(), start + QPoint(30, 20));
        mouse(QEvent::MouseButtonRelease, QPoint(330, 70), Qt::LeftButton, header);
        // After the release, a move that still reports Left held no longer moves the window.
        QMouseEvent after(QEvent::MouseMove, QPointF(292, 42), form_->mapToGlobal(QPointF(400, 90)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header, &after);
        QCOMPARE(form_->pos(), start + QPoint(30, 20));
    }

    // The close button calls end_program directly. cleanedUp is not emitted and the masks stay
    // loaded.
    void theCloseButtonEndsTheProgramWithoutFormClose() {
        showForm();
        QSignalSpy cleanedUp(form_.get(), &MainWindow::cleanedUp);
        click("SpeedButton8");
        QCOMPARE(endings_, 1);
        QCOMPARE(cleanedUp.count(), 0);
        QVERIFY(form_->predefinedMasks());
    }

    void closingTheWindowRunsFormCloseOnceAndEndsTheProgram() {
        showForm();
        QSignalSpy cleanedUp(form_.get(), &MainWindow::cleanedUp);
        // Closing through the window handle delivers a real close event. That runs the clean-up
        // once, clearing the masks and the version list.
        form_->windowHandle()->close();  // as the window system asks
        QCOMPARE(cleanedUp.count(), 1);
        // Only at least one ending is required, since clean-up and the close event may each end
        // the program.
        QVERIFY(endings_ >= 1);
        QVERIFY(!form_->predefinedMasks());
        QVERIFY(!form_->versionList());
        // A second close emits no second cleanedUp.
        form_->close();
        QCOMPARE(cleanedUp.count(), 1);
    }

    void theWebPageButtonOpensTheVendorsPage() {
        UrlRecorder browser;
        // Sends https URLs to the recorder instead of a browser. Unsetting the handler right after
        // keeps later tests from reaching it.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        click("SpeedButton6");
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.varnolex.example/node/10"))});
        QCOMPARE(takeShownMessages(), QStringList{});
    }

    // The tray icon stays hidden until a notice is shown, and clicking the notice hides it again.
    void theTrayIconIsShownOnlyWhileANoticeIsUp() {
        auto* tray = form_->findChild<QSystemTrayIcon*>(QStringLiteral("tray"));
        QVERIFY(tray);
        QVERIFY(!tray->isVisible());
        form_->ShowTrayNotice(QStringLiteral("Update"), QStringLiteral("New databases installed"),
                              TrayNoticeIcon::Information, 10);
        QVERIFY(tray->isVisible());
        emit tray->messageClicked();
        QVERIFY(!tray->isVisible());
    }
};

// The report tests run in the same process after the window tests.
int runReportTests(int argc, char** argv);

int main(int argc, char** argv) {
    // A single application object serves all the test classes, as Qt allows only one per process.
    vam::VamApplication application(argc, argv);
    ShellTest test;
    const int windowFailures = QTest::qExec(&test, argc, argv);
    // The exit code is the sum of both suites' failure counts, so it is zero only when both pass.
    return windowFailures + runReportTests(argc, argv);
}

#include "shell_test.moc"
