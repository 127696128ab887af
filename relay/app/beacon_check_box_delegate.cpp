/*
 * Draws column 0's check box in a centred rectangle of its own and toggles it on a release inside
 * that rectangle. paint and editorEvent share checkRect, so the clickable area matches the drawn
 * one.
 */
#include "relay/app/beacon_check_box_delegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace relay {

BeaconCheckBoxDelegate::BeaconCheckBoxDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect BeaconCheckBoxDelegate::checkRect(const QStyleOptionViewItem& option) {
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // The side margin is the style's focus-frame margin plus one pixel, and the box is 5 wider
    // than the decoration. For example, a 16x16 decoration gives a 21x16 box centred in the cell
    // minus the margins.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
    const QRect inner(option.rect.x() + margin, option.rect.y(), option.rect.width() - 2 * margin,
                      option.rect.height());
    const QSize size(option.decorationSize.width() + 5, option.decorationSize.height());
    return QStyle::alignedRect(option.direction, Qt::AlignCenter, size, inner);
}

void BeaconCheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QStyleOptionViewItem prepared(option);
    initStyleOption(&prepared, index);
    if (index.column() == 0) {
        // The highlight stays behind the box although the box gets a rectangle of its own.
        if (prepared.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
        prepared.rect = checkRect(prepared);
        // Focus is cleared so that no focus frame is drawn around the small box rectangle.
        prepared.state &= ~QStyle::State_HasFocus;
    }
    QStyledItemDelegate::paint(painter, prepared, index);
}

bool BeaconCheckBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    const Qt::ItemFlags flags = model->flags(index);
    // Only enabled, user-checkable items react; for others it returns false and the event is left
    // unhandled here.
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled))
        return false;
    const QVariant value = index.data(Qt::CheckStateRole);
    if (!value.isValid() || event->type() != QEvent::MouseButtonRelease)
        return false;
    // Only a MouseButtonRelease gets past the check above, so the cast matches the event.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!checkRect(option).contains(mouse->position().toPoint()))
        return false;
    // Any state other than Checked, partially checked included, becomes Checked.
    const int state = value.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    return model->setData(index, state, Qt::CheckStateRole);
}

}  // namespace relay
