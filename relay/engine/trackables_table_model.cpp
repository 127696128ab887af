/*
 * Shows a TrackablesList as a two-column Qt table: column 0 is the Activate check box and column 1
 * is the name. Row r is read directly as the list's r-th entry in map order. The list's change
 * hooks are bound to beginResetModel and endResetModel. Every list change, including those made
 * through setData or deleteSelected, therefore reaches views as one model reset.
 */
#include "relay/engine/trackables_table_model.h"

namespace relay {

TrackablesListTableModel::TrackablesListTableModel(TrackablesList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    // Both hooks capture this, so they must be removed before the model is destroyed.
    list_.setChangeHooks([this] { beginResetModel(); }, [this] { endResetModel(); });
}

// Clears the hooks so a later list change does not call into a destroyed model.
TrackablesListTableModel::~TrackablesListTableModel() { list_.setChangeHooks({}, {}); }

int TrackablesListTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list_.size());
}

int TrackablesListTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TrackablesListTableModel::data(const QModelIndex& index, int role) const {
    // Columns past 1, invalid indexes and rows past the list's size yield null and so an empty
    // variant.
    const auto* entry = index.isValid() && index.column() < 2 ? list_.row(index.row()) : nullptr;
    if (entry == nullptr)
        return {};
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(Qt::AlignHCenter | Qt::AlignVCenter);
    if (index.column() == 1 && role == Qt::DisplayRole)
        return QString::fromLatin1(entry->first.data(), static_cast<qsizetype>(entry->first.size()));
    if (index.column() == 0 && role == Qt::CheckStateRole)
        return entry->second->active ? 2 : 0;
    return {};
}

bool TrackablesListTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    // Any nonzero check state counts as active, and an out-of-range row gives false.
    return list_.setActive(index.row(), value.toInt() != 0);
}

QVariant TrackablesListTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return QStringLiteral("Activate");
    if (section == 1)
        return QStringLiteral("Trackable name");
    return {};
}

Qt::ItemFlags TrackablesListTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    if (index.column() == 0 && index.row() < rowCount())
        return QAbstractTableModel::flags(index) | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index);
}

// Every index is kept, duplicates included, because the list compares the cell count with twice
// its size to detect a full selection.
void TrackablesListTableModel::deleteSelected(const QModelIndexList& selected) {
    std::vector<TrackablesList::Cell> cells;
    cells.reserve(static_cast<std::size_t>(selected.size()));
    for (const QModelIndex& index : selected)
        cells.push_back({index.row(), index.column()});
    list_.deleteSelected(std::move(cells));
}

void TrackablesListTableModel::refresh() {
    beginResetModel();
    endResetModel();
}

}  // namespace relay
