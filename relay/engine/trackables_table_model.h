#pragma once
// The trackables list as a two-column table: "Activate" check box and name.

#include "relay/engine/trackables.h"

#include <QAbstractTableModel>
#include <QModelIndexList>

namespace relay {

class TrackablesListTableModel : public QAbstractTableModel {
public:
    // Takes the list's change hooks; the list must outlive the model.
    explicit TrackablesListTableModel(TrackablesList& list, QObject* parent = nullptr);
    ~TrackablesListTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // "Delete" with the table view's selected indexes.
    void deleteSelected(const QModelIndexList& selected);
    // A model reset, for changes made behind the list's back.
    void refresh();

private:
    TrackablesList& list_;
};

}  // namespace relay
