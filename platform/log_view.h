#pragma once
// The list of a message log: lines of text, one of them selected, the view
// following the line the program selects. A log may take thousands of lines
// a second, so adding one costs the same however many it holds: only the
// lines in view are painted, the scroll bars are brought up to date at most
// once per pass of the event loop, and with a line limit the oldest line
// goes when a new one comes.

#include "platform/coalesced_call.h"

#include <QAbstractScrollArea>
#include <QString>

#include <deque>
#include <map>

namespace platform {

class LogView final : public QAbstractScrollArea {
public:
    explicit LogView(QWidget* parent = nullptr);

    // Appends a line and returns its index.
    int addLine(const QString& text);
    int count() const { return static_cast<int>(lines_.size()); }
    QString line(int index) const;
    void removeLine(int index);
    void clear();
    // Selects a line and scrolls it into view; an index outside the lines selects none.
    void setCurrent(int index);
    int current() const { return current_; }
    // At most this many lines (0: no limit); the oldest go first.
    void setMaxLines(int count);
    int maxLines() const { return maxLines_; }
    // Height of one line in pixels.
    int lineHeight() const;
    // Index of the first line in view (after the pending update of the scroll bars).
    int firstVisibleLine();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Line {
        QString text;
        int width;
    };
    void countWidth(int width);
    void forgetWidth(int width);
    int widestLine() const { return widths_.empty() ? 0 : widths_.rbegin()->first; }
    int linesInView() const;
    void scheduleSync();
    void sync();

    std::deque<Line> lines_;
    // Text width in pixels -> how many lines have it: the widest line at any time.
    std::map<int, int> widths_;
    int current_ = -1;
    int maxLines_ = 0;
    // Lines removed above the first line in view since the last update of the scroll bars.
    int linesGoneAbove_ = 0;
    CoalescedCall syncLater_{this, 0, [this] { sync(); }};
    bool scrollToCurrent_ = false;
};

}  // namespace platform
