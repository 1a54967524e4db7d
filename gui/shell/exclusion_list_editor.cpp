/*
 * A modal dialog edits the exclusion list, the folders and name patterns that no scan enters. The
 * constructor builds the widgets and loads the list file from the given folder. Entries can be
 * typed in, picked with a folder browser, or removed several at a time. OK saves through the
 * settings socket when one is given and otherwise writes the file directly. When the file could
 * not be read, the error stays shown and OK closes without saving.
 */
#include "gui/shell/exclusion_list_editor.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "gui/common/message_boxes.h"
#include "gui/scanning/exclusions.h"
#include "gui/settings/settings_request.h"
#include "gui/shell/folder_browser.h"

ExclusionListEditor::ExclusionListEditor(std::string folder, std::string settings_socket, QWidget* parent)
    : QDialog(parent), path_(folder + "/" + scanning::kExclusionListFileName), socket_(std::move(settings_socket)) {
    setWindowTitle(QStringLiteral("Exclusions"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Folders (starting with /) and name patterns (such as *.iso) that no scan "
                                            "enters:"),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    list_ = new QListWidget(this);
    // Extended selection lets Remove delete several rows in one click.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(list_);
    auto* entryRow = new QHBoxLayout;
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(QStringLiteral("/path/to/folder or *.pattern"));
    add_ = new QPushButton(QStringLiteral("Add"), this);
    addFolder_ = new QPushButton(QStringLiteral("Add folder..."), this);
    remove_ = new QPushButton(QStringLiteral("Remove"), this);
    entryRow->addWidget(edit_);
    entryRow->addWidget(add_);
    entryRow->addWidget(addFolder_);
    entryRow->addWidget(remove_);
    layout->addLayout(entryRow);
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    // Hidden until a failed load or a rejected entry has something to report.
    problem_->hide();
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    resize(460, 320);

    connect(add_, &QAbstractButton::clicked, this, [this] {
        addEntry(edit_->text().trimmed());
        edit_->clear();
    });
    // Return in the line edit acts as Add, so typed text is trimmed, checked and cleared the same
    // way.
    connect(edit_, &QLineEdit::returnPressed, add_, &QAbstractButton::click);
    connect(addFolder_, &QAbstractButton::clicked, this, [this] {
        // chooseFolder_, when set, replaces the folder browser; an empty result, meaning
        // cancelled, adds nothing.
        const QString chosen = chooseFolder_ ? chooseFolder_() : browse_for_folder(*this);
        if (!chosen.isEmpty()) addEntry(chosen);
    });
    // Deleting the selected items also removes them from the list widget.
    connect(remove_, &QAbstractButton::clicked, this, [this] { qDeleteAll(list_->selectedItems()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &ExclusionListEditor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExclusionListEditor::reject);

    try {
        for (const std::string& entry : scanning::read_exclusion_list(path_))
            list_->addItem(QString::fromStdString(entry));
    } catch (const std::runtime_error& error) {
        // Makes OK close without saving, so an unreadable file is never replaced by a partial
        // list, and keeps this error visible because addEntry hides the problem label only while
        // readable_ is true.
        readable_ = false;
        problem_->setText(QString::fromStdString(error.what()) + QStringLiteral(" The list is left as it is."));
        problem_->show();
    }
}

QStringList ExclusionListEditor::entries() const {
    QStringList all;
    for (int row = 0; row < list_->count(); ++row) all << list_->item(row)->text();
    return all;
}

// A relative path would mean another folder in each program that reads the list.
void ExclusionListEditor::addEntry(const QString& entry) {
    if (entry.isEmpty()) return;
    // Used only to ask Exclusions::add whether the entry names something to leave out; it is
    // dropped afterwards.
    scanning::Exclusions check;
    // Example: "tmp/cache" is refused here, while "/tmp/cache" and "*.iso" go on to the Exclusions
    // check.
    if (entry.contains(QLatin1Char('/')) && !entry.startsWith(QLatin1Char('/'))) {
        problem_->setText(QStringLiteral("\"%1\" is not a full path: a folder starts with /.").arg(entry));
        problem_->show();
        return;
    }
    if (!check.add(entry.toStdString())) {
        problem_->setText(QStringLiteral("\"%1\" names nothing to leave out.").arg(entry));
        problem_->show();
        return;
    }
    if (readable_) problem_->hide();
    // An exact, case-sensitive duplicate is skipped without a message.
    if (list_->findItems(entry, Qt::MatchExactly).isEmpty()) list_->addItem(entry);
}

void ExclusionListEditor::accept() {
    // An unreadable list ends the dialog as rejected, leaving the file untouched.
    if (!readable_) {
        QDialog::reject();
        return;
    }
    std::vector<std::string> all;
    for (const QString& entry : entries()) all.push_back(entry.toStdString());
    if (!socket_.empty()) {
        const auto request = settings::format_exclusion_list_request(all);
        // When no request can be formatted, the line-end or NUL reason is used; otherwise a
        // non-empty string from the send is the reason it failed.
        const std::string why =
            request ? settings::send_settings_request(socket_, *request) : "An entry holds a line end or a NUL byte";
        if (!why.empty()) {
            vam::MessageBoxes::show(vam::MessageKind::Error,
                                    QStringLiteral("Cannot create file \"%1\". %2")
                                        .arg(QString::fromStdString(path_), QString::fromStdString(why)));
            // The dialog stays open with the edits kept, so the save can be retried or cancelled.
            return;
        }
        QDialog::accept();
        return;
    }
    try {
        // Direct write when there is no settings socket; on failure the error text is shown and
        // the dialog stays open.
        scanning::write_exclusion_list(path_, all);
    } catch (const std::runtime_error& error) {
        vam::MessageBoxes::show(vam::MessageKind::Error, QString::fromStdString(error.what()));
        return;
    }
    QDialog::accept();
}
