#include "gui/shell/extension_list_editor.h"

#include <QCloseEvent>
#include <QRegularExpression>
#include <QShowEvent>
#include <vector>

#include "gui/scanning/extension_list.h"
#include "gui/shell/ErrorReport.h"
#include "ui_extension_list_editor.h"

ExtensionListEditor::ExtensionListEditor(std::string folder, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::ExtensionListEditor>()),
      folder_(std::move(folder)) {
    ui->setupUi(this);
    setFixedSize(size());
    QStringList defaults;
    for (const std::string& entry : scanning::default_extension_list()) defaults << QString::fromStdString(entry);
    setEntries(defaults);

    const auto onClick = [this](QAbstractButton* button, void (ExtensionListEditor::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { vam::runHandler([&] { (this->*handler)(); }); });
    };
    onClick(ui->SpeedButton1, &ExtensionListEditor::SpeedButton1Click);
    onClick(ui->SpeedButton2, &ExtensionListEditor::SpeedButton2Click);
    onClick(ui->SpeedButton3, &ExtensionListEditor::SpeedButton3Click);
    onClick(ui->SpeedButton4, &ExtensionListEditor::SpeedButton4Click);
}

ExtensionListEditor::~ExtensionListEditor() = default;

std::string ExtensionListEditor::filePath() const {
    return folder_ + "/" + scanning::kExtensionListFileName;
}

QStringList ExtensionListEditor::entries() const {
    QStringList list;
    for (int row = 0; row < ui->ListBox1->count(); ++row) list << ui->ListBox1->item(row)->text();
    return list;
}

void ExtensionListEditor::setEntries(const QStringList& entries) {
    ui->ListBox1->clear();
    ui->ListBox1->addItems(entries);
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
    if (!event->spontaneous()) vam::runHandler([this] { FormShow(); });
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
    vam::runHandler([&] {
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

// Taken as typed; a line break or NUL can only come from a paste and would split or end the
// entry in the file, so the text stops there.
void ExtensionListEditor::SpeedButton1Click() {
    QString text = ui->Edit1->text();
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n\\x{0}]")));
    if (end >= 0) text.truncate(end);
    ui->ListBox1->addItem(text);
}

// Nothing stays selected afterwards, so a second "Remove" never takes an entry the user did not
// pick.
void ExtensionListEditor::SpeedButton2Click() {
    const QList<QListWidgetItem*> selected = ui->ListBox1->selectedItems();
    if (selected.isEmpty()) return;
    delete ui->ListBox1->takeItem(ui->ListBox1->row(selected.first()));
    ui->ListBox1->clearSelection();
    ui->ListBox1->setCurrentRow(-1);
}

void ExtensionListEditor::SpeedButton3Click() {
    ui->ListBox1->clear();
}

void ExtensionListEditor::SpeedButton4Click() {
    close();
}
