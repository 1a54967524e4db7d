#include "gui/shell/extension_list_editor.h"

#include <QCloseEvent>
#include <QRegularExpression>
#include <QShowEvent>
#include <vector>

#include "gui/common/error_report.h"
#include "gui/common/handler_connection.h"
#include "gui/scanning/extension_list.h"
#include "ui_extension_list_editor.h"

ExtensionListEditor::ExtensionListEditor(std::string folder, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::ExtensionListEditor>()),
      folder_(std::move(folder)) {
    ui_->setupUi(this);
    setFixedSize(size());
    // The form's own screen position: a dialog with a parent is otherwise centred on it.
    setGeometry(QRect(kScreenPosition, size()));
    QStringList defaults;
    for (const std::string& entry : scanning::default_extension_list()) defaults << QString::fromStdString(entry);
    setEntries(defaults);

    vam::on_click(addButton(), this, &ExtensionListEditor::SpeedButton1Click);
    vam::on_click(removeButton(), this, &ExtensionListEditor::SpeedButton2Click);
    vam::on_click(removeAllButton(), this, &ExtensionListEditor::SpeedButton3Click);
    vam::on_click(okButton(), this, &ExtensionListEditor::SpeedButton4Click);
}

ExtensionListEditor::~ExtensionListEditor() = default;

std::string ExtensionListEditor::filePath() const {
    return folder_ + "/" + scanning::kExtensionListFileName;
}

QStringList ExtensionListEditor::entries() const {
    QStringList list;
    for (int row = 0; row < entryList()->count(); ++row) list << entryList()->item(row)->text();
    return list;
}

void ExtensionListEditor::setEntries(const QStringList& entries) {
    entryList()->clear();
    entryList()->addItems(entries);
}

void ExtensionListEditor::showEditor() {
    if (!isVisible()) {
        show();
        return;
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

// A window system's own show events (a restore from the task bar) are no new show: reading the
// file again then would throw away the edits.
void ExtensionListEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) vam::run_handler([this] { FormShow(); });
}

// A missing or unreadable file is reported and the list stays as it was; closing creates it.
void ExtensionListEditor::FormShow() {
    const std::vector<std::string> read = scanning::load_extension_list(filePath());
    QStringList list;
    for (const std::string& entry : read) list << QString::fromStdString(entry);
    setEntries(list);
}

// The window closes only once the list is saved; otherwise the report shows why and it stays.
void ExtensionListEditor::closeEvent(QCloseEvent* event) {
    bool saved = false;
    vam::run_handler([&] {
        FormClose();
        saved = true;
    });
    if (saved)
        event->accept();
    else
        event->ignore();
}

void ExtensionListEditor::FormClose() {
    std::vector<std::string> list;
    for (const QString& entry : entries()) list.push_back(entry.toStdString());
    scanning::save_extension_list(filePath(), list);
}

// Escape closes the editor as its close box does, so the list is saved either way.
void ExtensionListEditor::reject() {
    close();
}

void ExtensionListEditor::SpeedButton1Click() {
    entryList()->addItem(typedEntry());
}

// Taken as typed; a line break or NUL can only come from a paste and would split or end the
// entry in the file, so the text stops there.
QString ExtensionListEditor::typedEntry() const {
    QString text = entryEdit()->text();
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n\\x{0}]")));
    if (end >= 0) text.truncate(end);
    return text;
}

// Nothing stays selected afterwards, so a second "Remove" never takes an entry the user did not
// pick.
void ExtensionListEditor::SpeedButton2Click() {
    const QList<QListWidgetItem*> selected = entryList()->selectedItems();
    if (selected.isEmpty()) return;
    delete entryList()->takeItem(entryList()->row(selected.first()));
    entryList()->clearSelection();
    entryList()->setCurrentRow(-1);
}

void ExtensionListEditor::SpeedButton3Click() {
    entryList()->clear();
}

void ExtensionListEditor::SpeedButton4Click() {
    close();
}

QGroupBox* ExtensionListEditor::entryGroup() const {
    return ui_->GroupBox1;
}

QListWidget* ExtensionListEditor::entryList() const {
    return ui_->ListBox1;
}

QLineEdit* ExtensionListEditor::entryEdit() const {
    return ui_->Edit1;
}

QAbstractButton* ExtensionListEditor::addButton() const {
    return ui_->SpeedButton1;
}

QAbstractButton* ExtensionListEditor::removeButton() const {
    return ui_->SpeedButton2;
}

QAbstractButton* ExtensionListEditor::removeAllButton() const {
    return ui_->SpeedButton3;
}

QAbstractButton* ExtensionListEditor::okButton() const {
    return ui_->SpeedButton4;
}
