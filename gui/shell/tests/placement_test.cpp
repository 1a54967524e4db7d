// Where the forms put their parts: the progress page's band, separator, Stop button and results
// list, the threat prompt's background pictures, the extension list editor's screen position, and
// how the folder browser opens.
#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "gui/common/message_boxes.h"
#include "gui/common/vam_application.h"
#include "gui/shell/extension_list_editor.h"
#include "gui/shell/folder_browser.h"
#include "gui/shell/main_window.h"
#include "gui/shell/tests/scan_window.h"
#include "gui/shell/threat_prompt.h"
#include "test_support/test_support.h"

using Page = MainWindow::Page;

class PlacementTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    std::unique_ptr<MainWindow> window_;

private slots:
    void initTestCase() { vam::MessageBoxes::record_instead_of_showing(true); }

    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        test_support::write_file(dir_->file("installed.txt"), "237\r\n23\r\n");
        window_ = std::make_unique<MainWindow>(scan_window::window_setup(*dir_));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup() {
        window_.reset();
        vam::MessageBoxes::take_recorded();
        dir_.reset();
    }

    void progressPagePartsSitWhereTheFormPutsThem_data() {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("band") << "progressBand" << QRect(0, 0, 677, 80);
        QTest::newRow("path label") << "Label1" << QRect(8, 8, 537, 16);
        QTest::newRow("Scanned") << "Label2" << QRect(8, 32, 537, 16);
        QTest::newRow("Detections") << "Label3" << QRect(8, 48, 537, 16);
        QTest::newRow("Cured") << "Label4" << QRect(8, 64, 537, 16);
        QTest::newRow("Stop") << "stopbtn2" << QRect(564, 24, 97, 33);
        QTest::newRow("results list") << "ListView1" << QRect(0, 90, 677, 263);
    }
    void progressPagePartsSitWhereTheFormPutsThem() {
        QFETCH(QString, part);
        QFETCH(QRect, geometry);
        QWidget* page = window_->page(Page::Progress);
        auto* widget = page->findChild<QWidget*>(part);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), page);
        QCOMPARE(widget->geometry(), geometry);
    }

    // The band is framed by a bevel and split by a vertical line at x 553; the list fills the
    // page's lower 263 pixels and shows the page's own background.
    void progressBandAndListLook() {
        QWidget* page = window_->page(Page::Progress);
        window_->pageControl()->setCurrentWidget(page);
        QCOMPARE(page->size(), QSize(677, 353));
        auto* band = page->findChild<QFrame*>(QStringLiteral("progressBand"));
        QVERIFY(band);
        QCOMPARE(band->frameShape(), QFrame::Box);
        auto* separator = page->findChild<QFrame*>(QStringLiteral("progressSeparator"));
        QVERIFY(separator);
        QCOMPARE(separator->frameShape(), QFrame::VLine);
        QCOMPARE(separator->x(), 553);
        QCOMPARE(window_->scanList()->geometry().bottom(), page->height() - 1);

        QApplication::processEvents();
        const QImage picture = page->grab().toImage();
        const QColor pageColor = picture.pixelColor(page->width() - 2, 85);  // between band and list
        const QRect listArea = window_->scanList()->viewport()->geometry().translated(window_->scanList()->pos());
        QCOMPARE(picture.pixelColor(listArea.center()), pageColor);
    }

    // A dialog with a parent would open centred on it; the editor opens at the form's position.
    void theExtensionEditorOpensAtItsScreenPosition() {
        ExtensionListEditor editor(dir_->path(), window_.get());
        editor.showEditor();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QCOMPARE(editor.geometry(), QRect(QPoint(348, 279), QSize(323, 227)));
        editor.close();
    }

    // The threat prompt's lower part carries its two background pictures, beneath "Apply to
    // all" and "OK" (siblings made later are drawn on top).
    void threatPromptPicturesFillItsLowerPart_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Image1") << "Image1" << QRect(0, 361, 290, 67);
        QTest::newRow("Image2") << "Image2" << QRect(200, 366, 82, 56);
    }
    void threatPromptPicturesFillItsLowerPart() {
        QFETCH(QString, picture);
        QFETCH(QRect, geometry);
        ThreatPrompt& prompt = window_->threatPrompt();
        auto* label = prompt.findChild<QLabel*>(picture);
        QVERIFY(label);
        QCOMPARE(label->geometry(), geometry);
        QVERIFY(!label->pixmap().isNull());
        const QObjectList siblings = prompt.children();
        QVERIFY(siblings.indexOf(label) < siblings.indexOf(prompt.applyToAllBox()));
        QVERIFY(siblings.indexOf(label) < siblings.indexOf(prompt.okButton()));
    }

    // "Schedule...", below "Exclusions...", covers none of the settings page's other controls.
    void theScheduleButtonSitsOnTheSettingsPageClearOfItsControls() {
        QWidget& page = window_->settingsPage();
        QAbstractButton* button = window_->scheduleButton();
        QCOMPARE(button->parentWidget(), &page);
        QCOMPARE(button->geometry(), QRect(464, 214, 121, 25));
        QCOMPARE(button->text(), QStringLiteral("Schedule..."));
        for (auto* other : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != button && !other->isHidden())
                QVERIFY2(!other->geometry().intersects(button->geometry()), qPrintable(other->objectName()));
    }

    // "Folder": folders only, nothing to make a new folder with, and opened in the home folder
    // rather than in whatever folder the program was started from.
    void theFolderBrowserOffersNoNewFolderAndNoPresetFolder() {
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir_->path())));
        QFileDialog dialog(window_.get());
        set_up_folder_browser(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Folder To Scan: "));
        QCOMPARE(dialog.fileMode(), QFileDialog::Directory);
        QVERIFY(dialog.testOption(QFileDialog::ShowDirsOnly));
        QVERIFY(dialog.testOption(QFileDialog::ReadOnly));
        QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
        for (const auto* button : dialog.findChildren<QToolButton*>())
            QVERIFY2(!button->isVisible() || !button->toolTip().contains(QStringLiteral("New Folder")),
                     qPrintable(button->toolTip()));
        dialog.reject();
    }
};

int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    PlacementTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "placement_test.moc"
