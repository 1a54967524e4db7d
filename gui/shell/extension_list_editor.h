// The extension list editor: a small window, not modal, in which the user edits the list of
// extensions that scan mode "Custom" scans. Created hidden at start and kept until the program
// ends. Until it is first shown the list holds the default entries; each show reads "exten.vds"
// from the data root, and each close writes it there. Edits count at once for scans started
// afterwards, closed or not.
#pragma once
#include <QDialog>
#include <QPoint>
#include <QStringList>
#include <memory>
#include <string>

#include "platform/app_paths.h"

class QAbstractButton;
class QGroupBox;
class QLineEdit;
class QListWidget;

namespace Ui {
class ExtensionListEditor;
}

class ExtensionListEditor : public QDialog {
    Q_OBJECT

public:
    // Where the editor's client area opens on the screen.
    static constexpr QPoint kScreenPosition{348, 279};

    // folder: where "exten.vds" lives (the data root; a scratch folder in tests).
    explicit ExtensionListEditor(std::string folder = platform::data_root(), QWidget* parent = nullptr);
    ~ExtensionListEditor() override;
    Q_DISABLE_COPY_MOVE(ExtensionListEditor)

    // Shows the editor, or brings it to the front when it is already shown (without reading
    // the file again).
    void showEditor();

    // The current list, in order.
    QStringList entries() const;
    std::string filePath() const;

    // The editor's parts; the form gives them the product's object names (in the comments).
    QGroupBox* entryGroup() const;             // GroupBox1
    QListWidget* entryList() const;            // ListBox1
    QLineEdit* entryEdit() const;              // Edit1
    QAbstractButton* addButton() const;        // SpeedButton1
    QAbstractButton* removeButton() const;     // SpeedButton2
    QAbstractButton* removeAllButton() const;  // SpeedButton3
    QAbstractButton* okButton() const;         // SpeedButton4

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void FormShow();
    void FormClose();
    void SpeedButton1Click();  // "Add"
    void SpeedButton2Click();  // "Remove"
    void SpeedButton3Click();  // "Remove all"
    void SpeedButton4Click();  // "OK"
    void setEntries(const QStringList& entries);
    QString typedEntry() const;

    std::unique_ptr<Ui::ExtensionListEditor> ui_;
    std::string folder_;
};
