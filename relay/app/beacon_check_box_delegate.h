#pragma once
// Draws the check box of column 0 centred in its cell and toggles it by a
// mouse click inside the box only.

#include <QStyledItemDelegate>

namespace relay {

class BeaconCheckBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit BeaconCheckBoxDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The box's rectangle inside the cell of `option`.
    static QRect checkRect(const QStyleOptionViewItem& option);
};

}  // namespace relay
