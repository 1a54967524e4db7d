// The exclusion list editor, opened from the settings page: the folders and name patterns every
// scan leaves out ("exclude.lst" in the data root, which vamscan reads too). Modal; OK writes the
// list whole or not at all and says why when it cannot, Cancel leaves the file as it was.
#pragma once
#include <QDialog>
#include <functional>
#include <string>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;

class ExclusionListEditor : public QDialog {
    Q_OBJECT

public:
    // folder: where "exclude.lst" lives (the data root; a scratch folder in tests). The list is
    // read here; a list that cannot be read is said in the editor, and OK then keeps it as it is.
    // settings_socket: empty when the list is the user's own to write; installed, where it is
    // root's, the scan server's settings socket, which OK asks to write the list.
    explicit ExclusionListEditor(std::string folder, std::string settings_socket = {}, QWidget* parent = nullptr);

    QStringList entries() const;

    QListWidget* entryList() const { return list_; }
    QLineEdit* entryEdit() const { return edit_; }
    QAbstractButton* addButton() const { return add_; }
    QAbstractButton* addFolderButton() const { return addFolder_; }
    QAbstractButton* removeButton() const { return remove_; }
    QAbstractButton* okButton() const { return ok_; }
    QLabel* problemLabel() const { return problem_; }

    // The folder chooser of "Add folder..."; tests give their own.
    void setFolderChooser(std::function<QString()> chooser) { chooseFolder_ = std::move(chooser); }

    void accept() override;

private:
    void addEntry(const QString& entry);

    std::string path_;
    std::string socket_;
    bool readable_ = true;
    std::function<QString()> chooseFolder_;
    QListWidget* list_;
    QLineEdit* edit_;
    QAbstractButton* add_;
    QAbstractButton* addFolder_;
    QAbstractButton* remove_;
    QAbstractButton* ok_;
    QLabel* problem_;
};
