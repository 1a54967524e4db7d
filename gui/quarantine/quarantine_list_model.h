// The quarantine list as the rows of `ListView2`: "File Name" and "Original Path" of each entry,
// in index order. A model rather than a list of items, so that a quarantine of many thousands of
// files fills the view at once and a restore or delete takes out one row without a rebuild.
#pragma once
#include <QAbstractTableModel>

#include "gui/quarantine/quarantine_list.h"

class QuarantineListModel : public QAbstractTableModel, private quarantine_page::RowListener {
    Q_OBJECT

public:
    explicit QuarantineListModel(quarantine_page::QuarantineList& list, QObject* parent = nullptr);
    ~QuarantineListModel() override;
    Q_DISABLE_COPY_MOVE(QuarantineListModel)

    // QuarantineList::open, with the view told that every row changed.
    void openList();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void row_about_to_leave(std::size_t row) override;
    void row_left() override;

    quarantine_page::QuarantineList& list_;
};
