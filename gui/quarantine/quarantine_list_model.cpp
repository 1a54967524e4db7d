/*
 * Presents a QuarantineList as a flat two-column Qt table and keeps attached views in step with
 * it. The constructor registers the model as the list's row listener. When the list drops a row,
 * it calls row_about_to_leave and then row_left, which bracket the drop with beginRemoveRows and
 * endRemoveRows. openList wraps a full reload in a model reset. Cell text is read from the list
 * each time a view asks, so the model holds no copy of the rows.
 */
#include "gui/quarantine/quarantine_list_model.h"

namespace {

enum Column { kFileName, kOriginalPath, kColumnCount };

QString shown(std::string_view text) {
    // The entry's bytes are decoded with the local 8-bit codec, with the length passed explicitly,
    // so the text need not be null-terminated.
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QuarantineListModel::QuarantineListModel(quarantine_page::QuarantineList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    list_.set_row_listener(this);
}

QuarantineListModel::~QuarantineListModel() {
    // Detaches from the list so it makes no further calls into this model.
    list_.set_row_listener(nullptr);
}

void QuarantineListModel::openList() {
    beginResetModel();
    try {
        list_.open();
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

int QuarantineListModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has rows; any valid parent has none, which keeps the model a flat
    // table.
    return parent.isValid() ? 0 : static_cast<int>(list_.size());
}

int QuarantineListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant QuarantineListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    // Any column other than kFileName shows the original path; columnCount limits columns to 0 and
    // 1.
    return index.column() == kFileName ? shown(list_.file_name(row)) : shown(list_.original_path(row));
}

QVariant QuarantineListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == kFileName ? QStringLiteral("File Name") : QStringLiteral("Original Path");
}

// The list announces one row at a time, so each removal is a single-row range.
void QuarantineListModel::row_about_to_leave(std::size_t row) {
    beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
}

void QuarantineListModel::row_left() {
    endRemoveRows();
}
