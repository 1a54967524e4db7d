/*
 * Builds the quarantine page from its generated form and puts a QuarantineListModel over the
 * page's own QuarantineList into the tree view. The popup menu's Delete and Restore and the two
 * buttons below the list lead to the same two actions. Each action works on the first selected row
 * and does nothing without a selection. The list removes the row itself and the model passes the
 * removal to the view, so the page never touches the model after opening it. openList reloads the
 * rows through the model and reports an empty quarantine.
 */
#include "gui/quarantine/quarantine_page.h"

#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include "gui/common/error_report.h"
#include "gui/common/handler_connection.h"
#include "gui/common/message_boxes.h"
#include "gui/quarantine/quarantine_list_model.h"
#include "ui_quarantine_page.h"

QuarantinePage::QuarantinePage(const std::string& data_root, QWidget* parent, quarantine_page::FileNameRule rule)
    : QWidget(parent), ui_(std::make_unique<Ui::QuarantinePage>()), list_(data_root, rule) {
    ui_->setupUi(this);
    // Needs list_ already built, which the member order guarantees; the page owns the model as its
    // Qt child.
    model_ = new QuarantineListModel(list_, this);
    listView()->setModel(model_);
    // Fixed widths of 200 and 313 pixels, with the last column not stretched to fill the view.
    listView()->header()->setStretchLastSection(false);
    listView()->setColumnWidth(0, 200);
    listView()->setColumnWidth(1, 313);

    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    deleteItem_ = popupMenu_->addAction(QStringLiteral("Delete"));
    deleteItem_->setObjectName(QStringLiteral("Delete1"));
    restoreItem_ = popupMenu_->addAction(QStringLiteral("Restore"));
    restoreItem_->setObjectName(QStringLiteral("Restore1"));
    connect(listView(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popupMenu_->popup(listView()->viewport()->mapToGlobal(at)); });

    vam::connect_handler(deleteItem_, &QAction::triggered, this, &QuarantinePage::Delete1Click);
    vam::connect_handler(restoreItem_, &QAction::triggered, this, &QuarantinePage::Restore1Click);
    vam::on_click(deleteButton(), this, &QuarantinePage::JvXPButton5Click);
    vam::on_click(restoreButton(), this, &QuarantinePage::JvXPButton4Click);
}

QuarantinePage::~QuarantinePage() = default;

bool QuarantinePage::openList() {
    model_->openList();
    // Emptiness is tested after the reload. If the reload throws, no message is shown here and the
    // exception reaches the caller.
    if (!list_.empty()) return true;
    vam::MessageBoxes::show(vam::MessageKind::Information, QStringLiteral("No files in Quarantine"));
    return false;
}

void QuarantinePage::Delete1Click() {
    deleteSelected();
}

void QuarantinePage::JvXPButton5Click() {
    deleteSelected();
}

void QuarantinePage::Restore1Click() {
    restoreSelected();
}

void QuarantinePage::JvXPButton4Click() {
    restoreSelected();
}

void QuarantinePage::deleteSelected() {
    if (const auto row = selectedRow()) list_.remove(*row);
}

void QuarantinePage::restoreSelected() {
    const auto row = selectedRow();
    if (!row) return;
    // The path is read before the restore, because a restore that succeeds removes the row and the
    // index would then name another entry or none.
    const QString path = QString::fromLocal8Bit(list_.original_path(*row));
    const auto outcome = list_.restore(*row);
    // A restore that succeeds stays silent; only a refusal is shown, with the library's reason
    // after the path.
    if (!outcome.row_removed)
        vam::MessageBoxes::show(
            vam::MessageKind::Error,
            QStringLiteral("%1 was not restored: %2").arg(path, QString::fromLocal8Bit(outcome.refusal)));
}

std::optional<std::size_t> QuarantinePage::selectedRow() const {
    const QModelIndexList selected = listView()->selectionModel()->selectedRows();
    if (selected.isEmpty()) return std::nullopt;
    // Only the first selected row is used.
    return static_cast<std::size_t>(selected.front().row());
}

QTreeView* QuarantinePage::listView() const {
    return ui_->ListView2;
}

QMenu* QuarantinePage::popupMenu() const {
    return popupMenu_;
}

QAction* QuarantinePage::deleteItem() const {
    return deleteItem_;
}

QAction* QuarantinePage::restoreItem() const {
    return restoreItem_;
}

QAbstractButton* QuarantinePage::deleteButton() const {
    return ui_->JvXPButton5;
}

QAbstractButton* QuarantinePage::restoreButton() const {
    return ui_->JvXPButton4;
}
