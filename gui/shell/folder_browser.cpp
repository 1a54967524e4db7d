#include "gui/shell/folder_browser.h"

#include <QDir>
#include <QFileDialog>
#include <QToolButton>

void set_up_folder_browser(QFileDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("Select Folder To Scan: "));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    // Without a directory the dialog opens, and "Choose" answers, the working directory.
    dialog.setDirectory(QDir::homePath());
    // Read-only only disables the button; the dialog's own name for it hides it.
    if (auto* newFolder = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton"))) newFolder->hide();
}

QString browse_for_folder(QWidget& owner) {
    QFileDialog dialog(&owner);
    set_up_folder_browser(dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}
