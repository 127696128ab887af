/*
 * LogView keeps its lines in a deque, each with its pixel width cached, and widths_ counts how
 * many lines have each width, so the widest line is the map's last key. Adding, removing,
 * clearing, selecting, resizing and font changes only call scheduleSync. Through the
 * CoalescedCall, sync() then runs once later to correct the scroll position, set both scroll
 * ranges and bring the selected line into view. paintEvent draws only the rows inside the dirty
 * rectangle.
 */
#include "platform/log_view.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace platform {

namespace {

constexpr int kMargin = 3;  // pixels left of the text

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // The vertical scroll bar counts lines, not pixels: its value is the index of the first line
    // in view.
    verticalScrollBar()->setSingleStep(1);
}

// The floor of 1 keeps the divisions by lineHeight() from dividing by zero.
int LogView::lineHeight() const { return std::max(1, fontMetrics().height()); }

int LogView::linesInView() const { return std::max(1, viewport()->height() / lineHeight()); }

int LogView::firstVisibleLine() {
    // A pending sync is run now, so the value already allows for lines removed above the view.
    syncLater_.flush();
    return verticalScrollBar()->value();
}

QString LogView::line(int index) const {
    if (index < 0 || index >= count())
        return {};
    return lines_[static_cast<std::size_t>(index)].text;
}

void LogView::countWidth(int width) { ++widths_[width]; }

void LogView::forgetWidth(int width) {
    auto it = widths_.find(width);
    // A width is erased when its count reaches zero, so rbegin() in widestLine always names a
    // width some line still has.
    if (it != widths_.end() && --it->second == 0)
        widths_.erase(it);
}

int LogView::addLine(const QString& text) {
    while (maxLines_ > 0 && count() >= maxLines_)
        removeLine(0);
    // A flood repeats the same line: its width is known already.
    const int width =
        !lines_.empty() && lines_.back().text == text ? lines_.back().width : fontMetrics().horizontalAdvance(text);
    lines_.push_back({text, width});
    countWidth(width);
    scheduleSync();
    return count() - 1;
}

void LogView::removeLine(int index) {
    if (index < 0 || index >= count())
        return;
    forgetWidth(lines_[static_cast<std::size_t>(index)].width);
    lines_.erase(lines_.begin() + index);
    if (current_ == index)
        current_ = -1;
    else if (current_ > index)
        --current_;
    // The lines in view stay where they are when an earlier one goes.
    if (index < verticalScrollBar()->value())
        ++linesGoneAbove_;
    scheduleSync();
}

void LogView::clear() {
    lines_.clear();
    widths_.clear();
    current_ = -1;
    linesGoneAbove_ = 0;
    scrollToCurrent_ = false;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    scheduleSync();
}

void LogView::setCurrent(int index) {
    current_ = index >= 0 && index < count() ? index : -1;
    scrollToCurrent_ = current_ >= 0;
    scheduleSync();
}

void LogView::setMaxLines(int count) {
    maxLines_ = std::max(0, count);
    while (maxLines_ > 0 && this->count() > maxLines_)
        removeLine(0);
}

void LogView::scheduleSync() { syncLater_.request(); }

void LogView::sync() {
    const int inView = linesInView();
    QScrollBar* vertical = verticalScrollBar();
    // The correction comes before setRange: with value 10 and 2 lines gone it becomes 8, so the
    // same text stays on top; a smaller range set first could clamp the value before the
    // subtraction.
    if (linesGoneAbove_ > 0) {
        vertical->setValue(vertical->value() - linesGoneAbove_);
        linesGoneAbove_ = 0;
    }
    // For 100 lines with 20 in view the value runs 0..80, so the last page ends on the last line.
    vertical->setRange(0, std::max(0, count() - inView));
    vertical->setPageStep(inView);
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    // For a widest line of 500 pixels and a viewport of 400, the range is 0..106, taking both
    // margins into account.
    horizontal->setRange(0, std::max(0, widestLine() + 2 * kMargin - width));
    horizontal->setPageStep(std::max(1, width));
    horizontal->setSingleStep(std::max(1, 2 * fontMetrics().averageCharWidth()));
    if (scrollToCurrent_ && current_ >= 0) {
        scrollToCurrent_ = false;
        const int first = vertical->value();
        if (current_ < first)
            vertical->setValue(current_);
        else if (current_ >= first + inView)
            vertical->setValue(current_ - inView + 1);
    }
    viewport()->update();
}

void LogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const int height = lineHeight();
    const int width = viewport()->width();
    const int x = kMargin - horizontalScrollBar()->value();
    const QRect dirty = event->rect();
    // Painting starts at the row under the top of the dirty rectangle, and y is that row's offset
    // within the viewport.
    int row = std::max(0, verticalScrollBar()->value() + dirty.top() / height);
    for (int y = (row - verticalScrollBar()->value()) * height; row < count() && y <= dirty.bottom();
         ++row, y += height) {
        const Line& line = lines_[static_cast<std::size_t>(row)];
        const QRect rowRect(0, y, width, height);
        const bool selected = row == current_;
        if (selected)
            painter.fillRect(rowRect, palette().brush(QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(QRect(x, y, std::max(line.width + kMargin, width), height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.text);
        if (selected && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rowRect;
            focus.backgroundColor = palette().color(QPalette::Highlight);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    scheduleSync();
}

void LogView::keyPressEvent(QKeyEvent* event) {
    const int last = count() - 1;
    // With no selection, keys start from the first line in view, and Down then selects that line
    // itself rather than the one below.
    const int from = current_ >= 0 ? current_ : firstVisibleLine();
    int to = 0;
    switch (event->key()) {
        case Qt::Key_Up:
            to = from - 1;
            break;
        case Qt::Key_Down:
            to = current_ >= 0 ? from + 1 : from;
            break;
        case Qt::Key_PageUp:
            to = from - linesInView();
            break;
        case Qt::Key_PageDown:
            to = from + linesInView();
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        case Qt::Key_End:
            to = last;
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    // Navigation keys are accepted even in an empty log, where nothing gets selected; otherwise
    // the target is clamped to 0..last.
    event->accept();
    if (last >= 0)
        setCurrent(std::clamp(to, 0, last));
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // The clicked row comes from the click's y and the scroll value; clicks below the last line
    // select nothing but are still accepted.
    const int row = verticalScrollBar()->value() + static_cast<int>(event->position().y()) / lineHeight();
    if (row >= 0 && row < count())
        setCurrent(row);
    event->accept();
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    // Cached widths belong to the old font, so every line is measured again and counted afresh.
    widths_.clear();
    for (Line& line : lines_) {
        line.width = fontMetrics().horizontalAdvance(line.text);
        countWidth(line.width);
    }
    scheduleSync();
}

// Scrolling only repaints: paintEvent reads both scroll values itself, so no pixels are moved.
void LogView::scrollContentsBy(int, int) { viewport()->update(); }

}  // namespace platform
