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
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "gui/common/error_report.h"
#include "gui/common/vam_application.h"
#include "gui/settings/radio_group.h"
#include "gui/settings/settings_page.h"
#include "gui/shell/main_window.h"
#include "test_support/recorded_messages.h"
#include "test_support/test_support.h"

using Page = MainWindow::Page;
using ButtonOf = QAbstractButton* (MainWindow::*)() const;
// Registers the page enum and the accessor pointer type with Qt's meta-type system, so that data
// tables can hold them as columns and QFETCH can read them back.
Q_DECLARE_METATYPE(Page)
Q_DECLARE_METATYPE(ButtonOf)

namespace {

// Takes the URLs the desktop is asked to open, in place of a browser.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Every URL handed to open, in call order; the web page test compares the whole list, so a
    // second open or a wrong URL both fail.
    QList<QUrl> opened;

public slots:
    // Must stay a slot named "open": QDesktopServices::setUrlHandler names the method as text and
    // invokes it by that name for each URL of the registered scheme.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

// Qt Test calls init before each test slot and cleanup after it, so each test gets a fresh scratch
// folder and a fresh, unshown window. The counters record how often the shell calls back into the
// hooks from setup.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Created before the window in init and reset after it in cleanup, so the window never
    // outlives the folder its files point into.
    std::unique_ptr<test_support::TempDir> dir_;
    std::unique_ptr<MainWindow> window_;
    // Counts calls of load_cleaner_db; construction is expected to make exactly one.
    int cleanerLoads_ = 0;
    // Counts calls of start_system_move, which a left press on the header picture triggers.
    int systemMoves_ = 0;
    // What start_system_move reports back; false makes the window move itself by following the
    // pointer, as the drag test shows.
    bool systemMoveWorks_ = true;
    // Counts calls of end_program; the close button and closing the window both reach it.
    int endings_ = 0;
    // Extra work run inside the cleaner load; a test sets it to throw to act out a failing start
    // step.
    std::function<void()> loadCleaner_;

    // Points every file the shell uses into the scratch folder and routes its hooks to the
    // counters. The lambdas capture this, so a window must not outlive the fixture; cleanup resets
    // it first.
    ShellSetup setup() {
        ShellSetup setup;
        setup.data_root = dir_->path();
        // The settings file, autostart file and guardian file, all inside the scratch folder.
        setup.settings = {dir_->file("vam.ini"), dir_->file("autostart"), dir_->file("guardian")};
        setup.load_cleaner_db = [this] {
            ++cleanerLoads_;
            // The counter is raised before the extra work, so a throwing loader is still counted
            // once.
            if (loadCleaner_) loadCleaner_();
        };
        setup.start_system_move = [this](QWindow&) {
            ++systemMoves_;
            // The returned flag tells the window whether the system took over the move.
            return systemMoveWorks_;
        };
        setup.end_program = [this] { ++endings_; };
        return setup;
    }

    // Builds a window from the current state of the scratch folder; tests that rewrite files first
    // call this again, and the new window replaces the one made in init.
    void makeWindow() { window_ = std::make_unique<MainWindow>(setup()); }
    void showWindow() {
        window_->show();
        // On failure QVERIFY returns only from this helper; the failure is still recorded against
        // the running test.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Finds a label by object name; a missing one stops the whole run with qFatal instead of
    // handing a null pointer to the caller.
    QLabel* picture(const char* name) const {
        auto* found = window_->findChild<QLabel*>(QString::fromLatin1(name));
        if (!found) qFatal("no picture %s", name);
        return found;
    }
    QTabWidget* pages() const { return window_->pageControl(); }
    // Visibility is judged relative to the scan page with isVisibleTo, so the answer holds
    // whichever page is current. All four menu parts must agree; a mix stops the run.
    bool scanMenuShown() const {
        const QWidget* page = window_->page(Page::Scan);
        const auto menu = window_->scanTargetMenu();
        const bool shown = menu.front()->isVisibleTo(page);
        for (const QWidget* part : menu)
            if (part->isVisibleTo(page) != shown) qFatal("the scan target menu is half shown");
        return shown;
    }

    // A pointer move without buttons, delivered as the window system does: to the widget under
    // the pointer.
    void movePointerTo(QPoint inForm) const {
        // childAt returns the deepest child under the point, the widget the window system would
        // deliver to.
        QWidget* under = window_->childAt(inForm);
        QVERIFY(under);
        // The local position is mapped into the receiver's coordinates; the global one comes from
        // the window, so both describe the same screen point.
        QMouseEvent move(QEvent::MouseMove, under->mapFrom(window_.get(), inForm), window_->mapToGlobal(inForm),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(under, &move);
    }
    // The receiver defaults to the widget under the point; the drag test passes the header
    // explicitly so that events reach it as a grabbed widget would get them.
    void mouse(QEvent::Type type, QPoint inForm, Qt::MouseButton button, QWidget* receiver = nullptr) const {
        receiver = receiver ? receiver : window_->childAt(inForm);
        // On release no button is held any more; on press the button itself is held; on move the
        // event's own button is NoButton while the held set keeps it.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, receiver->mapFrom(window_.get(), inForm), window_->mapToGlobal(inForm),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QApplication::sendEvent(receiver, &event);
    }

private slots:
    // Message boxes are recorded rather than shown, so no test blocks on a modal box and each can
    // read back what would have appeared.
    void initTestCase() { vam::MessageBoxes::record_instead_of_showing(true); }

    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        // Two version lines, 237 and 23; a window built from this shows "Build 237" and "Revision
        // 23" and its version list is {"237", "23"}.
        test_support::write_file(dir_->file("installed.txt"), "237\r\n23\r\n");
        // The fixture object lives across all tests, so its counters and flags are reset here
        // rather than in the constructor.
        cleanerLoads_ = systemMoves_ = endings_ = 0;
        systemMoveWorks_ = true;
        // With no extra work the cleaner load only counts.
        loadCleaner_ = nullptr;
        // The window is built but not shown; tests that need it exposed call showWindow.
        makeWindow();
    }

    void cleanup() {
        // The window goes first because its hooks and files refer to the fixture and the folder.
        window_.reset();
        dir_.reset();
        // Drains the recorded messages so leftovers from one test cannot reach the next test's
        // comparisons.
        test_support::take_shown_messages();
    }

    void startsOnTheScanPageWithHiddenTabsAndHiddenMenu() {
        showWindow();
        QCOMPARE(window_->currentPage(), Page::Scan);
        // Six pages: Scan, Progress, Settings, Quarantine, Update and About.
        QCOMPARE(pages()->count(), 6);
        QVERIFY(!pages()->tabBar()->isVisible());
        QCOMPARE(pages()->currentWidget()->geometry(), pages()->rect());  // pages cover the whole control
        QVERIFY(!scanMenuShown());
        QVERIFY(window_->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window_->size(), QSize(673, 491));
        QCOMPARE(window_->windowTitle(), QStringLiteral("Varnolex Antimalware"));
        // Construction loads the cleaner data once, before any show.
        QCOMPARE(cleanerLoads_, 1);
        QVERIFY(window_->predefinedMasks());
        QCOMPARE(window_->predefinedMasks()->size(), 22);
        // The version list is read from installed.txt, split into lines with the line ends
        // removed.
        QCOMPARE(window_->versionList(), std::optional<QStringList>({"237", "23"}));
        QCOMPARE(test_support::take_shown_messages(), QStringList{});
        for (const char* picture : {"Image9", "Image1", "Image2", "Image3", "Image8"})
            QVERIFY2(!this->picture(picture)->pixmap().isNull(), picture);
        // isVisibleTo the window, because the button's own page need not be current.
        QVERIFY(!window_->startConnectionButton()->isVisibleTo(window_.get()));
    }

    void opacityComesFromTheTransparencySetting_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("opacity");
        // Without a settings file the opacity is 240; values are clamped to the range 5 to 255, so
        // 2 becomes 5 and 300 becomes 255.
        QTest::newRow("no file") << QByteArray() << 240;
        QTest::newRow("lowest") << QByteArray("[Settings]\nTransparency=5\n") << 5;
        QTest::newRow("below the lowest") << QByteArray("[Settings]\nTransparency=2\n") << 5;
        QTest::newRow("above opaque") << QByteArray("[Settings]\nTransparency=300\n") << 255;
    }

    void opacityComesFromTheTransparencySetting() {
        QFETCH(QByteArray, file);
        QFETCH(int, opacity);
        if (!file.isNull()) test_support::write_file(dir_->file("vam.ini"), file.toStdString());
        makeWindow();
        // windowOpacity lies between 0 and 1; scaling by 255 and rounding recovers the setting,
        // for example 240 gives about 0.941, which maps back to 240.
        QCOMPARE(qRound(window_->windowOpacity() * 255), opacity);
    }

    // Each accessor gives the form's part of that object name.
    void partsCarryTheFormsObjectNames() {
        // SpeedButton7 and SpeedButton11 appear twice on purpose: the second and fourth entries of
        // the scan target menu are the My Computer and Folder buttons themselves.
        const std::pair<const QObject*, const char*> parts[] = {
            {window_.get(), "Form1"},
            {window_->pageControl(), "objc"},
            {window_->page(Page::Scan), "TabSheet1"},
            {window_->page(Page::Progress), "TabSheet2"},
            {window_->page(Page::Settings), "TabSheet3"},
            {window_->page(Page::Quarantine), "TabSheet4"},
            {window_->page(Page::Update), "TabSheet5"},
            {window_->page(Page::About), "TabSheet6"},
            {window_->scanButton(), "JvSpeedButton1"},
            {window_->settingsButton(), "JvSpeedButton2"},
            {window_->quarantineButton(), "JvSpeedButton3"},
            {window_->aboutButton(), "JvSpeedButton4"},
            {window_->updateButton(), "JvSpeedButton5"},
            {window_->webPageButton(), "SpeedButton6"},
            {window_->closeButton(), "SpeedButton8"},
            {window_->headerPicture(), "Image2"},
            {window_->scanTargetMenu()[0], "Image6"},
            {window_->scanTargetMenu()[1], "SpeedButton7"},
            {window_->scanTargetMenu()[2], "Image7"},
            {window_->scanTargetMenu()[3], "SpeedButton11"},
            {window_->myComputerButton(), "SpeedButton7"},
            {window_->folderButton(), "SpeedButton11"},
            {window_->connectionLabel(), "Label12"},
            {window_->startConnectionButton(), "Button1"},
            {window_->currentFileLabel(), "Label1"},
            {window_->scannedLabel(), "Label2"},
            {window_->detectionsLabel(), "Label3"},
            {window_->curedLabel(), "Label4"},
            {window_->stopButton(), "stopbtn2"},
            {window_->scanList(), "ListView1"},
            {window_->buildLabel(), "Label19"},
            {window_->revisionLabel(), "Label20"},
            {&window_->trayIcon(), "tray"},
        };
        // A null part fails with its name as the message before objectName is called on it.
        for (const auto& [part, name] : parts) {
            QVERIFY2(part, name);
            QCOMPARE(part->objectName(), QString::fromLatin1(name));
        }
    }

    void navigationButtonsSwitchPages_data() {
        // A pointer to a const accessor of MainWindow, so each data row picks the button to click.
        QTest::addColumn<ButtonOf>("button");
        QTest::addColumn<Page>("page");
        QTest::newRow("Scan") << ButtonOf(&MainWindow::scanButton) << Page::Scan;
        QTest::newRow("Settings") << ButtonOf(&MainWindow::settingsButton) << Page::Settings;
        QTest::newRow("Quarantine") << ButtonOf(&MainWindow::quarantineButton) << Page::Quarantine;
        QTest::newRow("Update Now") << ButtonOf(&MainWindow::updateButton) << Page::Update;
        QTest::newRow("About") << ButtonOf(&MainWindow::aboutButton) << Page::About;
    }

    void navigationButtonsSwitchPages() {
        QFETCH(ButtonOf, button);
        QFETCH(Page, page);
        // The quarantine page opens only on a quarantine that holds a file.
        std::filesystem::create_directories(dir_->file("Quarantine"));
        // A check-in file with one path line gives the quarantine one file.
        test_support::write_file(dir_->file("Quarantine/check_in.txt"), "/home/ann/x.exe\r\n");
        showWindow();
        // Starting from the progress page means even the Scan row must switch pages.
        pages()->setCurrentIndex(1);  // the progress page, which no button shows
        (window_.get()->*button)()->click();
        QCOMPARE(window_->currentPage(), page);
        QVERIFY(!pages()->tabBar()->isVisible());
    }

    void cancelOnTheSettingsPageReturnsToTheScanPageKeepingTheEdits() {
        // Works without showing the window; clicks are delivered directly to the buttons.
        window_->settingsButton()->click();
        // Picks the fourth item of the action group as an unsaved edit.
        window_->settingsPage().actionGroup()->setItemIndex(3);
        window_->settingsPage().cancelButton()->click();
        QCOMPARE(window_->currentPage(), Page::Scan);
        // Cancel changes page only; the edit made before it is still the page's value.
        QCOMPARE(window_->settingsPage().value(settings::Setting::Action), 3);
    }

    void theScanTargetMenuHidesOnlyOverTheBarePage() {
        showWindow();
        window_->scanButton()->click();
        QVERIFY(scanMenuShown());
        // The scan page's origin in window coordinates; the pointer offsets below are measured
        // from it.
        const QPoint page = window_->page(Page::Scan)->mapTo(window_.get(), QPoint(0, 0));
        movePointerTo(page + QPoint(20, 48));  // on "Folder"
        QVERIFY(scanMenuShown());
        movePointerTo(page + QPoint(300, 150));  // on the scan page's picture
        QVERIFY(scanMenuShown());
        movePointerTo(page + QPoint(620, 20));  // bare page
        QVERIFY(!scanMenuShown());
    }

    void otherPagesLeaveTheScanTargetMenuAsItWas() {
        showWindow();
        window_->scanButton()->click();
        window_->settingsButton()->click();
        // The pointer moves over a point on the settings page, which must leave the scan menu's
        // state alone.
        movePointerTo(window_->page(Page::Settings)->mapTo(window_.get(), QPoint(660, 200)));
        window_->settingsPage().cancelButton()->click();
        QCOMPARE(window_->currentPage(), Page::Scan);
        QVERIFY(scanMenuShown());
    }

    void theAboutPageShowsTheVersionLines_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<Page>("page");
        QTest::addColumn<QStringList>("messages");
        // Label texts that stay in place when a version line cannot be read.
        const QString design19 = QStringLiteral("Build 237"), design20 = QStringLiteral("Revision 23");
        // Builds the single error expected when the version list has too few entries; the index is
        // the first missing line, 0 for an empty list and 1 when only the build line is present.
        const auto outOfBounds = [](int index) {
            return QStringList{
                QStringLiteral("stop | Varnolex Antimalware | List index out of bounds (%1)").arg(index)};
        };
        QTest::newRow("two lines, CR LF") << true << QByteArray("301\r\n42\r\n") << "Build 301"
                                          << "Revision 42" << Page::About << QStringList{};
        QTest::newRow("two lines, LF, no last line end") << true << QByteArray("301\n42") << "Build 301"
                                                         << "Revision 42" << Page::About << QStringList{};
        QTest::newRow("two lines, CR") << true << QByteArray("301\r42\r") << "Build 301"
                                       << "Revision 42" << Page::About << QStringList{};
        QTest::newRow("more than two lines") << true << QByteArray("301\n42\nextra\n") << "Build 301"
                                             << "Revision 42" << Page::About << QStringList{};
        QTest::newRow("one line") << true << QByteArray("301\r\n") << "Build 301" << design20 << Page::Scan
                                  << outOfBounds(1);
        QTest::newRow("empty file") << true << QByteArray("") << design19 << design20 << Page::Scan << outOfBounds(0);
        // A bare line end is one empty line: the build label gets "Build " with nothing after it,
        // and reading the revision fails at index 1.
        QTest::newRow("only a line end") << true << QByteArray("\r\n") << "Build " << design20 << Page::Scan
                                         << outOfBounds(1);
        // A missing file leaves both labels as designed, fails at index 0 on About, and already
        // reports the open error at show.
        QTest::newRow("no file") << false << QByteArray() << design19 << design20 << Page::Scan << outOfBounds(0);
    }

    void theAboutPageShowsTheVersionLines() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, file);
        QFETCH(QString, build);
        QFETCH(QString, revision);
        QFETCH(Page, page);
        QFETCH(QStringList, messages);
        if (exists)
            test_support::write_file(dir_->file("installed.txt"), file.toStdString());
        else
            std::filesystem::remove(dir_->file("installed.txt"));
        makeWindow();
        showWindow();
        // Messages raised while starting and showing are taken separately from those raised by the
        // About click.
        const QStringList atShow = test_support::take_shown_messages();
        QCOMPARE(atShow, exists ? QStringList{}
                                : QStringList{QStringLiteral("stop | Varnolex Antimalware | Cannot open file \"%1\". "
                                                             "No such file or directory.")
                                                  .arg(QString::fromStdString(dir_->file("installed.txt")))});
        // When a version line is missing, the click reports the error and the current page stays
        // Scan.
        window_->aboutButton()->click();
        QCOMPARE(window_->buildLabel()->text(), build);
        QCOMPARE(window_->revisionLabel()->text(), revision);
        QCOMPARE(window_->currentPage(), page);
        QCOMPARE(test_support::take_shown_messages(), messages);
    }

    // The file is rewritten after the first show and the window is hidden and shown again; About
    // still shows the first contents, so the list is not read again.
    void theVersionListIsReadOnceBeforeTheFirstShow() {
        showWindow();
        test_support::write_file(dir_->file("installed.txt"), "999\n9\n");
        window_->hide();
        window_->show();
        window_->aboutButton()->click();
        QCOMPARE(window_->buildLabel()->text(), QStringLiteral("Build 237"));
    }

    void aFailingStartStepIsReportedAndTheWindowStillOpens() {
        // The loader throws part way through construction; the report adds the full stop seen in
        // the expected message.
        loadCleaner_ = [] { throw vam::Error("Cannot load the remedies"); };
        makeWindow();
        QCOMPARE(test_support::take_shown_messages(),
                 QStringList{"stop | Varnolex Antimalware | Cannot load the remedies."});
        QVERIFY(window_->predefinedMasks());  // the steps before it ran
        showWindow();
        QVERIFY(pages()->tabBar()->isVisible());  // the steps after it did not
    }

    // The picture at (8, 8), 593 x 89, covers x 8 to 600 and y 8 to 96, so (600, 96) is inside
    // while 601 and 97 are just outside.
    void headerHitTest_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("moves");
        // The header picture lies at (8, 8), 593 x 89.
        QTest::newRow("top-left corner of the picture") << QPoint(8, 8) << true;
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
        showWindow();
        // The point is in window coordinates, not the picture's.
        QCOMPARE(window_->HeaderHitTest(point), moves);
    }

    void pressingTheHeaderPictureMovesAndTheButtonsStillClick() {
        showWindow();
        QSignalSpy cleanedUp(window_.get(), &MainWindow::cleanedUp);
        // A left press on the picture asks the system to move the window, once.
        mouse(QEvent::MouseButtonPress, QPoint(300, 50), Qt::LeftButton);
        QCOMPARE(systemMoves_, 1);
        mouse(QEvent::MouseButtonRelease, QPoint(300, 50), Qt::LeftButton);
        // Neither a right press on the picture nor a left press on header background without the
        // picture starts another move.
        mouse(QEvent::MouseButtonPress, QPoint(300, 50), Qt::RightButton);
        mouse(QEvent::MouseButtonPress, QPoint(620, 60), Qt::LeftButton);  // header background, no picture
        QCOMPARE(systemMoves_, 1);

        // A full click on the close button also starts no move, ends the program once and emits no
        // cleanedUp.
        QTest::mouseClick(window_->closeButton(), Qt::LeftButton);
        QCOMPARE(systemMoves_, 1);
        QCOMPARE(endings_, 1);
        QCOMPARE(cleanedUp.count(), 0);
    }

    void theWindowFollowsThePointerWhenTheSystemCannotMoveIt() {
        // The system refuses to move, so the window must follow the pointer itself.
        systemMoveWorks_ = false;
        showWindow();
        const QPoint start = window_->pos();
        QWidget* header = window_->headerPicture();
        mouse(QEvent::MouseButtonPress, QPoint(300, 50), Qt::LeftButton, header);
        // The local position (292, 42) is the press point minus the header's (8, 8); the global
        // point moves from (300, 50) to (330, 70), so the window moves by (30, 20).
        QMouseEvent drag(QEvent::MouseMove, QPointF(292, 42), window_->mapToGlobal(QPointF(330, 70)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header, &drag);
        QCOMPARE(window_->pos(), start + QPoint(30, 20));
        mouse(QEvent::MouseButtonRelease, QPoint(330, 70), Qt::LeftButton, header);
        // After release a further move with a button held no longer drags, so the position stays
        // where the drag left it.
        QMouseEvent after(QEvent::MouseMove, QPointF(292, 42), window_->mapToGlobal(QPointF(400, 90)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header, &after);
        QCOMPARE(window_->pos(), start + QPoint(30, 20));
    }

    void theCloseButtonEndsTheProgramWithoutFormClose() {
        showWindow();
        QSignalSpy cleanedUp(window_.get(), &MainWindow::cleanedUp);
        // The close button calls end_program directly, so no cleanup signal is emitted and the
        // masks stay loaded.
        window_->closeButton()->click();
        QCOMPARE(endings_, 1);
        QCOMPARE(cleanedUp.count(), 0);
        QVERIFY(window_->predefinedMasks());
    }

    void closingTheWindowRunsFormCloseOnceAndEndsTheProgram() {
        showWindow();
        QSignalSpy cleanedUp(window_.get(), &MainWindow::cleanedUp);
        // Closing through the window handle takes the close-event path, which cleans up once and
        // frees the masks and the version list.
        window_->windowHandle()->close();  // as the window system asks
        QCOMPARE(cleanedUp.count(), 1);
        // At least one ending; the close path may reach end_program more than once.
        QVERIFY(endings_ >= 1);
        QVERIFY(!window_->predefinedMasks());
        QVERIFY(!window_->versionList());
        // A second close finds nothing left to clean up and emits no second signal.
        window_->close();
        QCOMPARE(cleanedUp.count(), 1);
    }

    void theWebPageButtonOpensTheVendorsPage() {
        UrlRecorder browser;
        // Routes https URLs to the recorder's open slot instead of a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        window_->webPageButton()->click();
        // Removed before any comparison, so a failing QCOMPARE cannot leave the handler pointing
        // at the destroyed recorder.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.varnolex.example/node/10"))});
        QCOMPARE(test_support::take_shown_messages(), QStringList{});
    }

    void theTrayIconIsShownOnlyWhileANoticeIsUp() {
        QSystemTrayIcon* tray = &window_->trayIcon();
        QVERIFY(!tray->isVisible());
        // The number 10 is passed through as given; the test checks only that the icon shows while
        // the notice is up.
        window_->ShowTrayNotice(QStringLiteral("Update"), QStringLiteral("New databases installed"),
                                TrayNoticeIcon::Information, 10);
        QVERIFY(tray->isVisible());
        // Clicking the notice takes it down, and the icon hides with it.
        emit tray->messageClicked();
        QVERIFY(!tray->isVisible());
    }
};

// Defined in another test file of the same program.
int runTrayNoticeTests(int argc, char** argv);

int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    MainWindowTest test;
    // qExec returns the number of failed tests; adding both counts makes the exit code non-zero if
    // any test in either set fails.
    const int windowFailures = QTest::qExec(&test, argc, argv);
    return windowFailures + runTrayNoticeTests(argc, argv);
}

#include "main_window_test.moc"
