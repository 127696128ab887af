#pragma once
// Windows paints a window only when its message queue is empty, so a window
// fed a thousand datagrams a second repaints far less often than its counters
// change. Qt repaints on every pass of the event loop, which at that rate
// costs more than the datagrams' own work. The pacer, installed on the
// application, lets each window repaint at most once per interval; changes in
// between are painted together at the end of the interval.

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

class QWidget;

namespace platform {

class PaintPacer : public QObject {
public:
    static constexpr int kDefaultIntervalMs = 16;  // one display refresh

    explicit PaintPacer(int intervalMs = kDefaultIntervalMs, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Window {
        qint64 lastPaintMs = -1;
        bool held = false;
    };
    void release(QWidget* window);

    int intervalMs_;
    QElapsedTimer clock_;
    QHash<QWidget*, Window> windows_;
};

}  // namespace platform
