// The quarantine page: the quarantined files in index order, each restored to its former place or
// deleted for good from the popup menu or the buttons below the list. The main window only
// switches to it.
#pragma once
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "gui/quarantine/quarantine_list.h"

class QAbstractButton;
class QAction;
class QMenu;
class QTreeView;
class QuarantineListModel;

namespace Ui {
class QuarantinePage;
}

class QuarantinePage : public QWidget {
    Q_OBJECT

public:
    explicit QuarantinePage(const std::string& data_root, QWidget* parent = nullptr,
                            quarantine_page::FileNameRule rule = quarantine_page::FileNameRule::Posix);
    ~QuarantinePage() override;
    Q_DISABLE_COPY_MOVE(QuarantinePage)

    // Reads the index into the list. False when it holds no entry: "No files in Quarantine" has
    // been shown and the page is not to be shown. Throws, naming the index, when it is missing or
    // unreadable.
    bool openList();

    QTreeView* listView() const;             // ListView2
    QMenu* popupMenu() const;                // PopupMenu1
    QAction* deleteItem() const;             // Delete1
    QAction* restoreItem() const;            // Restore1
    QAbstractButton* deleteButton() const;   // JvXPButton5
    QAbstractButton* restoreButton() const;  // JvXPButton4

private:
    void Delete1Click();
    void JvXPButton5Click();
    void Restore1Click();
    void JvXPButton4Click();

    void deleteSelected();
    void restoreSelected();
    std::optional<std::size_t> selectedRow() const;

    std::unique_ptr<Ui::QuarantinePage> ui_;
    quarantine_page::QuarantineList list_;
    QuarantineListModel* model_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    QAction* deleteItem_ = nullptr;
    QAction* restoreItem_ = nullptr;
};
