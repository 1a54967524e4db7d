// Every text the user meets stands out from what is behind it by a contrast ratio of at least
// 4.5:1 (WCAG 2, level AA for normal text): each page of the main window, filled as a user would
// see it (result rows, quarantined files, update log lines), and the threat prompt.
#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "gui/common/message_boxes.h"
#include "gui/common/vam_application.h"
#include "gui/quarantine/quarantine_page.h"
#include "gui/shell/main_window.h"
#include "gui/shell/tests/scan_window.h"
#include "gui/shell/tests/text_contrast.h"
#include "gui/shell/threat_prompt.h"
#include "gui/updates/update_page.h"
#include "test_support/test_support.h"

namespace {

using Page = MainWindow::Page;
// The WCAG AA threshold for normal-size text; a sample fails only when strictly below it, so a
// ratio of exactly 4.5 passes.
constexpr double kMinimumRatio = 4.5;

// With VAM_CONTRAST_PICTURES naming a folder, what was measured is saved there for a look.
void keep_picture(QWidget& window, const QString& name) {
    // Unset or empty means no picture is taken; the file is named after the data row or case, e.g.
    // "Scan.png".
    const QString folder = qEnvironmentVariable("VAM_CONTRAST_PICTURES");
    if (!folder.isEmpty()) window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// One line per failing sample: where it was found, the text and background colors as #rrggbb names
// and the ratio to two decimals, e.g. 1.234 prints as "1.23:1". An empty result means every sample
// passed.
QString failures(const std::vector<contrast::TextSample>& samples) {
    QStringList low;
    for (const auto& sample : samples)
        if (sample.ratio < kMinimumRatio)
            low << QStringLiteral("%1: %2 on %3, %4:1")
                       .arg(sample.where, sample.text.name(), sample.background.name())
                       .arg(sample.ratio, 0, 'f', 2);
    return low.join(QLatin1Char('\n'));
}

}  // namespace

// Lets QFETCH carry a Page value through the data table.
Q_DECLARE_METATYPE(Page)

class ContrastTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    std::unique_ptr<MainWindow> window_;

private slots:
    // Message boxes are recorded instead of shown, so no modal box can block an offscreen run.
    void initTestCase() { vam::MessageBoxes::record_instead_of_showing(true); }

    // Each test gets a fresh data folder with a version list and two quarantined entries, so the
    // quarantine page has rows to render.
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        test_support::write_file(dir_->file("installed.txt"), "237\r\n23\r\n");
        std::filesystem::create_directories(dir_->file("Quarantine"));
        test_support::write_file(dir_->file("Quarantine/check_in.txt"),
                                 "/home/ann/Downloads/report.exe\r\n/home/ann/invoice.doc\r\n");
        window_ = std::make_unique<MainWindow>(scan_window::window_setup(*dir_));
        window_->show();
        // Contrast is measured on the rendered window, so it must be exposed before anything is
        // sampled.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // The window goes before the folder it reads from; leftover recorded messages are dropped so
    // they cannot reach the next test.
    void cleanup() {
        window_.reset();
        vam::MessageBoxes::take_recorded();
        dir_.reset();
    }

    void pageTextsStandOut_data() {
        QTest::addColumn<Page>("page");
        QTest::newRow("Scan") << Page::Scan;
        QTest::newRow("progress") << Page::Progress;
        QTest::newRow("Settings") << Page::Settings;
        QTest::newRow("Quarantine") << Page::Quarantine;
        QTest::newRow("Update") << Page::Update;
        QTest::newRow("About") << Page::About;
    }
    void pageTextsStandOut() {
        QFETCH(Page, page);
        MainWindow& window = *window_;
        // Some pages show their texts only once filled, so each is given what a user would see
        // before it is measured.
        if (page == Page::Progress) {
            window.currentFileLabel()->setText(QStringLiteral("/home/ann/Downloads/report.exe"));
            window.scannedLabel()->setText(QStringLiteral("Scanned: 1200"));
            window.detectionsLabel()->setText(QStringLiteral("Detections: 2"));
            window.curedLabel()->setText(QStringLiteral("Cured: 1"));
            for (const auto& cells : {QStringList{"report.exe", "/home/ann/Downloads", "Trojan.X", "Quarantined"},
                                      QStringList{"invoice.doc", "/home/ann", "Worm.Y", "Ignored"}})
                new QTreeWidgetItem(window.scanList(), cells);
            // Selecting a row puts selected-item colors on screen, so highlighted text is measured
            // as well as plain rows.
            window.scanList()->setCurrentItem(window.scanList()->topLevelItem(1));
        } else if (page == Page::Quarantine) {
            // The list is read from the check_in.txt written in init; a false return ends this row
            // as a failure.
            QVERIFY(window.quarantinePage().openList());
            auto* list = window.quarantinePage().listView();
            list->setCurrentIndex(list->model()->index(1, 0));
        } else if (page == Page::Update) {
            auto* log = window.updatePage().findChild<QListWidget*>(QStringLiteral("updatelog"));
            QVERIFY(log);
            log->addItems({QStringLiteral("Connecting to the update server..."), QStringLiteral("Database updated")});
            log->setCurrentRow(1);
        }
        // The page is shown only after it has been filled, so the measurement sees its final
        // content.
        window.pageControl()->setCurrentWidget(window.page(page));
        // Lets the page switch and the repaints it queues finish before sampling.
        QApplication::processEvents();

        const auto samples = contrast::measure_texts(window);
        keep_picture(window, QString::fromLatin1(QTest::currentDataTag()));
        // Guards against a measurement that finds almost no text, which would otherwise pass with
        // nothing to fail.
        QVERIFY(samples.size() > 3);
        const QString low = failures(samples);
        // The leading newline starts the first failure on its own line in the test output.
        QVERIFY2(low.isEmpty(), qPrintable(QLatin1Char('\n') + low));
    }

    void threatPromptTextsStandOut() {
        ThreatPrompt& prompt = window_->threatPrompt();
        std::vector<contrast::TextSample> samples;
        // ask does not return until the prompt is answered, so the measuring runs inside the
        // answer callback while the prompt is on screen; answering Ignore then closes it.
        prompt.setNextAnswer([&](ThreatPrompt& shown) {
            QVERIFY(QTest::qWaitForWindowExposed(&shown));
            samples = contrast::measure_texts(shown);
            keep_picture(shown, QStringLiteral("threat prompt"));
            ThreatPrompt::answer(ThreatPrompt::Action::Ignore, false)(shown);
        });
        prompt.ask(QStringLiteral("Trojan.X"), QStringLiteral("/home/ann/Downloads/report.exe"), true);
        QVERIFY(samples.size() >= 9);  // title, path, question, four choices, the tick, OK
        const QString low = failures(samples);
        QVERIFY2(low.isEmpty(), qPrintable(QLatin1Char('\n') + low));
    }

    // The measure itself: the known extremes and a rendered label over its own fill.
    void theMeasureFollowsWcag() {
        // The two extremes: black on white gives the maximum, 21:1, and a color on itself gives
        // the minimum, 1:1.
        QCOMPARE(contrast::contrast_ratio(Qt::black, Qt::white), 21.0);
        QCOMPARE(contrast::contrast_ratio(Qt::white, Qt::white), 1.0);
        // Mid grey rgb(118, 118, 118) on white comes to about 4.54:1, just above the AA threshold,
        // checked to within 0.01.
        QVERIFY(qAbs(contrast::contrast_ratio(QColor(118, 118, 118), Qt::white) - 4.54) < 0.01);

        QWidget window;
        window.resize(120, 40);
        // A near-white label over a light fill: the measure must report exactly the stylesheet
        // colors and a ratio below 1.5, showing that a failing text would be caught.
        window.setStyleSheet(QStringLiteral("background: rgb(225, 220, 214);"));
        auto* label = new QLabel(QStringLiteral("pale"), &window);
        label->setObjectName(QStringLiteral("pale"));
        label->setStyleSheet(QStringLiteral("color: rgb(240, 242, 242);"));
        label->setGeometry(0, 0, 120, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto samples = contrast::measure_texts(window);
        // Exactly one sample: the label's own text, with nothing taken from the bare window behind
        // it.
        QCOMPARE(samples.size(), std::size_t{1});
        QCOMPARE(samples.front().text, QColor(240, 242, 242));
        QCOMPARE(samples.front().background, QColor(225, 220, 214));
        QVERIFY(samples.front().ratio < 1.5);
    }
};

int main(int argc, char** argv) {
    // The application object must exist before any widget is built by the tests.
    vam::VamApplication application(argc, argv);
    ContrastTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "contrast_test.moc"
