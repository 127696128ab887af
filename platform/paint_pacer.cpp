#include "platform/paint_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace platform {

PaintPacer::PaintPacer(int intervalMs, QObject* parent) : QObject(parent), intervalMs_(intervalMs) { clock_.start(); }

bool PaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::UpdateRequest || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow())
        return false;
    auto found = windows_.find(widget);
    if (found == windows_.end()) {
        found = windows_.insert(widget, Window{});
        connect(widget, &QObject::destroyed, this, [this, widget] { windows_.remove(widget); });
    }
    Window& w = *found;
    const qint64 now = clock_.elapsed();
    if (w.lastPaintMs < 0 || now - w.lastPaintMs >= intervalMs_) {
        w.lastPaintMs = now;
        w.held = false;
        return false;
    }
    // Held back: Qt posts no further request until this one is handled, and
    // keeps collecting the dirty region; one request at the interval's end
    // paints it all.
    if (!w.held) {
        w.held = true;
        QTimer::singleShot(static_cast<int>(intervalMs_ - (now - w.lastPaintMs)), widget,
                           [this, widget] { release(widget); });
    }
    return true;
}

void PaintPacer::release(QWidget* window) {
    auto found = windows_.find(window);
    if (found == windows_.end() || !found->held)
        return;
    found->lastPaintMs = -1;  // the request below passes
    QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

}  // namespace platform
