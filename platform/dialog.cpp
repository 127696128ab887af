/*
 * Implements Dialog on top of a plain QWidget subclass, DialogWindow, which turns key, close,
 * resize, state-change, timer and context-menu events into calls on the Dialog. The two objects
 * point at each other, and whichever is destroyed first clears the other's pointer. Controls are
 * made as child widgets placed in dialog units, which are converted to pixels using the window
 * font; each widget is wrapped in a Control kept by id, and user signals are routed to handler
 * maps keyed by that id. Anchored widgets keep their layout rectangle and are placed again
 * whenever the window size changes, and endDialog stops every timer before closing.
 */
#include "platform/dialog.h"

#include "platform/data_exchange.h"
#include "platform/log_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace platform {

// The Qt window of a Dialog: turns window events into the dialog's operations.
class DialogWindow final : public QWidget {
public:
    // The dialog pointer stays set for the window's whole life unless the Dialog is destroyed
    // first, which clears it; every event handler checks it.
    DialogWindow(Dialog* dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {}
    // If Qt deletes the window first, through its parent, the Dialog is told so it stops using the
    // pointer.
    ~DialogWindow() override {
        if (dialog_)
            dialog_->window_ = nullptr;
    }

    Dialog* dialog_;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Keys of a child dialog belong to the dialog that holds it.
        if (!dialog_ || !isWindow()) {
            // Ignoring the key lets it travel on to the parent widget, which is the window of the
            // dialog holding this one.
            event->ignore();
            return;
        }
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Only the keypad flag is tolerated: plain Return and keypad Enter confirm, while
                // Ctrl+Return or Shift+Enter get the default handling.
                if (event->modifiers() & ~(Qt::KeypadModifier)) {
                    QWidget::keyPressEvent(event);
                    return;
                }
                event->accept();
                dialog_->onOK();
                return;
            case Qt::Key_Escape:
                // Escape cancels only when no modifier is held.
                if (event->modifiers() != Qt::NoModifier) {
                    QWidget::keyPressEvent(event);
                    return;
                }
                event->accept();
                dialog_->onCancel();
                return;
            default:
                QWidget::keyPressEvent(event);
        }
    }

    void closeEvent(QCloseEvent* event) override {
        // Once endDialog has run, the close goes through without asking again.
        if (!dialog_ || dialog_->ended_) {
            event->accept();
            return;
        }
        // The close box asks the program, which ends the dialog when it wants to.
        event->ignore();
        // onCancel may call endDialog, whose own close() cannot start over while this close runs
        // and hides the window instead; ended_ then lets this close complete.
        dialog_->onCancel();
        // dialog_ is read again because the handler may have detached the dialog from the window.
        if (dialog_ && dialog_->ended_)
            event->accept();  // ended from inside this close
    }

    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::WindowStateChange || !dialog_)
            return;
        // Leaving the minimised state rearms the notice for the next minimise.
        if (!isMinimized()) {
            dialog_->minimizedTold_ = false;
            return;
        }
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Only a transition into the minimised state is reported, and only the first one since the
        // last restore.
        if (change->oldState() & Qt::WindowMinimized || dialog_->minimizedTold_)
            return;
        // After the state change has settled: hiding inside it confuses some window managers.
        QTimer::singleShot(0, this, [this] {
            // The state is checked again because the window may have been restored, or the
            // minimise already told, by the time the deferred call runs.
            if (dialog_ && isMinimized() && !dialog_->minimizedTold_)
                dialog_->tellMinimized();
        });
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Anchored controls are placed again on every resize.
        if (dialog_)
            dialog_->followSize();
    }

    void timerEvent(QTimerEvent* event) override {
        if (dialog_)
            dialog_->windowTimer(event->timerId());
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        // The menu appears only when an about entry has been set; otherwise Qt's default handling
        // runs.
        if (!dialog_ || dialog_->aboutText_.empty()) {
            QWidget::contextMenuEvent(event);
            return;
        }
        dialog_->showPopupMenu(dialog_->contextMenu());
    }
};

namespace {

// Converts UTF-8 text for Qt.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Runs the handler the program set for the id, if it set one; says whether it did.
template <class Handlers, class... Args>
bool callHandler(const Handlers& handlers, int id, Args... args) {
    // The arguments are copied into the call; a missing entry and an empty function both count as
    // no handler.
    auto it = handlers.find(id);
    if (it == handlers.end() || !it->second)
        return false;
    it->second(args...);
    return true;
}

}  // namespace

Dialog::Dialog(Dialog* parent)
    : window_(new DialogWindow(this, parent ? parent->widget() : nullptr)),
      receiver_(std::make_unique<PostReceiver>()) {
    // Only a top-level dialog gets window flags; a child dialog stays a plain widget inside its
    // parent's window.
    if (!parent) {
        // Minimise and close box as the dialog templates have; a maximise box
        // as well, since the window can grow.
        window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                Qt::WindowCloseButtonHint);
    }
    QFontMetrics metrics(window_->font());
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // One horizontal base unit is half the average letter width, rounded. Example: letters
    // spanning 364 px give 364/26 = 14, then (14 + 1) / 2 = 7. The font height is the vertical
    // unit, and both units are at least 1.
    baseX_ = std::max(1, (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2);
    baseY_ = std::max(1, metrics.height());
}

Dialog::~Dialog() {
    receiver_.reset();  // queued tasks are freed, not run
    // Controls go before the window, because deleting the window destroys the child widgets they
    // point to.
    controls_.clear();
    labels_.clear();
    if (window_) {
        // Cleared first so the window's destructor does not write back into this dying Dialog, and
        // its events no longer reach it.
        window_->dialog_ = nullptr;
        delete window_;
    }
}

QWidget* Dialog::widget() const { return window_; }

PixelRect Dialog::toPixels(Rect rect) const {
    // Four horizontal units per baseX_ and eight vertical units per baseY_, with integer division.
    // Example: with baseX_ 7 and baseY_ 16, x 100 becomes 175 px and y 40 becomes 80 px.
    return {rect.x * baseX_ / 4, rect.y * baseY_ / 8, rect.width * baseX_ / 4, rect.height * baseY_ / 8};
}

void Dialog::setTitle(const std::string& title) { window_->setWindowTitle(q(title)); }

std::string Dialog::title() const { return window_->windowTitle().toStdString(); }

void Dialog::setClientSize(int widthDlu, int heightDlu) {
    PixelRect size = toPixels({0, 0, widthDlu, heightDlu});
    // The layout size is the reference for anchoring: extra width and height are measured against
    // it.
    layoutWidth_ = size.width;
    layoutHeight_ = size.height;
    // Only a top-level window gets a minimum size; a child dialog is sized by the dialog that
    // holds it.
    if (window_->isWindow())
        window_->setMinimumSize(size.width, size.height);
    window_->resize(size.width, size.height);
}

void Dialog::resizeClient(int widthDlu, int heightDlu) {
    PixelRect size = toPixels({0, 0, widthDlu, heightDlu});
    // The window never becomes smaller than the layout size in either direction.
    window_->resize(std::max(size.width, layoutWidth_), std::max(size.height, layoutHeight_));
    followSize();  // a hidden window hears of its new size only when shown
}

void Dialog::moveTo(int xPixels, int yPixels) { window_->move(xPixels, yPixels); }

void Dialog::setIcon(const std::vector<std::string>& pictures) {
    QIcon icon;
    for (const std::string& picture : pictures)
        icon.addFile(q(picture));
    window_->setWindowIcon(icon);
}

void Dialog::show() {
    // Without a pending minimise, the window simply shows.
    if (!startMinimized_) {
        window_->show();
        return;
    }
    // The pending minimise is used up by this call.
    startMinimized_ = false;
    // Hidden by onMinimized() (into the notification area): never shown at all.
    if (!tellMinimized())
        window_->showMinimized();
}

void Dialog::hide() {
    // Lets tellMinimized see whether onMinimized hid the window.
    hiddenSinceTold_ = true;
    window_->hide();
}

void Dialog::minimize() {
    // A window not yet visible is not minimised now; the request waits for show().
    if (window_->isVisible())
        window_->showMinimized();
    else
        startMinimized_ = true;
}

// Marks the minimise as told, runs onMinimized with the hide flag cleared, and reports whether the
// handler hid the window.
bool Dialog::tellMinimized() {
    minimizedTold_ = true;
    hiddenSinceTold_ = false;
    onMinimized();
    return hiddenSinceTold_;
}

void Dialog::restore() {
    startMinimized_ = false;
    // A window hidden before it was ever minimised gets no state change on the
    // way back, which would otherwise clear this: the next minimise is news.
    minimizedTold_ = false;
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void Dialog::setAnchors(const Control& control, Anchors anchors) { anchor(control.widget(), anchors); }

void Dialog::setAnchors(const Dialog& child, Anchors anchors) { anchor(child.widget(), anchors); }

namespace {

// `root` and the widgets inside it that take focus, in their present tab order.
std::vector<QWidget*> focusableIn(QWidget* root) {
    // Walks the focus chain once round, from root back to root, keeping root and its descendants
    // whose focus policy accepts focus.
    std::vector<QWidget*> found;
    QWidget* w = root;
    do {
        if ((w == root || root->isAncestorOf(w)) && w->focusPolicy() != Qt::NoFocus)
            found.push_back(w);
        w = w->nextInFocusChain();
    } while (w != root);
    return found;
}

}  // namespace

void Dialog::setTabOrder(QWidget* previous, QWidget* next) {
    // Qt orders only widgets that take focus, and moves a container without
    // its content: the controls go one by one, after the last one of `previous`.
    const std::vector<QWidget*> before = focusableIn(previous);
    // A container with nothing focusable leaves the order as it is.
    if (before.empty())
        return;
    // Example: if previous holds a and b and next holds c and d, the order becomes b, c, d,
    // following a.
    previous = before.back();
    for (QWidget* w : focusableIn(next)) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void Dialog::anchor(QWidget* widget, Anchors anchors) {
    // A widget anchored again keeps its first layout rectangle and only takes the new anchors.
    for (Placement& placement : placements_) {
        if (placement.widget == widget) {
            placement.anchors = anchors;
            place(placement);
            return;
        }
    }
    // Nothing moved it yet: where it is now is where the layout put it.
    const QRect at = widget->geometry();
    placements_.push_back({widget, {at.x(), at.y(), at.width(), at.height()}, anchors});
    place(placements_.back());
}

void Dialog::followSize() {
    for (const Placement& p : placements_)
        place(p);
}

void Dialog::place(const Placement& p) {
    // Before setClientSize there is no layout size to measure against, so nothing moves.
    if (layoutWidth_ <= 0 || layoutHeight_ <= 0 || !p.widget)
        return;
    // A window smaller than the layout counts as having no extra size, so controls never shrink
    // below their layout rectangle.
    const int extraWidth = std::max(0, window_->width() - layoutWidth_);
    const int extraHeight = std::max(0, window_->height() - layoutHeight_);
    // Each anchor is the fraction of the extra size that an edge moves by. Example: layout x 10,
    // width 50, window 40 px wider than the layout: anchors left 0 and right 1 give x 10 and width
    // 90, while left 0.5 and right 0.5 move the control to x 30 at width 50.
    auto share = [](double part, int extra) { return static_cast<int>(std::lround(part * extra)); };
    const int left = p.layout.x + share(p.anchors.left, extraWidth);
    const int right = p.layout.x + p.layout.width + share(p.anchors.right, extraWidth);
    const int top = p.layout.y + share(p.anchors.top, extraHeight);
    const int bottom = p.layout.y + p.layout.height + share(p.anchors.bottom, extraHeight);
    p.widget->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

bool Dialog::isVisible() const { return window_->isVisible(); }

bool Dialog::isMinimized() const { return window_->isMinimized(); }

void Dialog::endDialog(int result) {
    // A second call is ignored, so the result and the ended handler are set only once.
    if (ended_)
        return;
    ended_ = true;
    result_ = result;
    // Every timer is killed so none fires into an ended dialog.
    for (auto& [id, timer] : timers_)
        window_->killTimer(timer.qtId);
    timers_.clear();
    if (!window_->close())
        window_->hide();  // a close already under way
    // The ended handler runs last, after the window has been closed or hidden.
    if (endedHandler_)
        endedHandler_(result);
}

template <class C, class W>
C& Dialog::addControl(int id, W* widget, Rect rect, unsigned style, int heightPixels) {
    PixelRect px = toPixels(rect);
    // A positive heightPixels replaces the converted height, as the combo box needs.
    widget->setGeometry(px.x, px.y, px.width, heightPixels > 0 ? heightPixels : px.height);
    // Anchors set beforehand in newAnchors_ apply to each control made while they are non-zero.
    if (newAnchors_.left != 0 || newAnchors_.top != 0 || newAnchors_.right != 0 || newAnchors_.bottom != 0)
        anchor(widget, newAnchors_);
    if (style & kDisabled)
        widget->setEnabled(false);
    if (style & kHidden)
        widget->hide();
    auto control = std::make_unique<C>(id, widget);
    C& result = *control;
    // Controls with id 0 are kept alive but get no object name and cannot be found by id.
    if (id == 0) {
        labels_.push_back(std::move(control));
        return result;
    }
    widget->setObjectName(QStringLiteral("ctl%1").arg(id));
    controls_[id] = std::move(control);
    return result;
}

Edit& Dialog::addEdit(int id, Rect rect, unsigned style) {
    auto* edit = new QLineEdit(window_);
    edit->setReadOnly(style & kReadOnly);
    if (style & kAlignRight)
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (style & kDigitsOnly)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return addControl<Edit>(id, edit, rect, style);
}

StaticText& Dialog::addStatic(int id, const std::string& text, Rect rect, unsigned style) {
    auto* label = new QLabel(q(text), window_);
    label->setAlignment(((style & kAlignRight) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return addControl<StaticText>(id, label, rect, style);
}

CheckBox& Dialog::addCheckBox(int id, const std::string& text, Rect rect, unsigned style) {
    auto* box = new QCheckBox(q(text), window_);
    // clicked is emitted for user clicks, so a program write through setChecked runs no handler.
    QObject::connect(box, &QCheckBox::clicked, window_, [this, id] { callHandler(clicked_, id); });
    return addControl<CheckBox>(id, box, rect, style);
}

Button& Dialog::addButton(int id, const std::string& text, Rect rect, unsigned style) {
    auto* button = new QPushButton(q(text), window_);
    // Without auto-default, a focused button leaves Return to the window, where keyPressEvent
    // turns it into onOK.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, window_, [this, id] { callHandler(clicked_, id); });
    return addControl<Button>(id, button, rect, style);
}

GroupBox& Dialog::addGroupBox(int id, const std::string& text, Rect rect, unsigned style) {
    auto* box = new QGroupBox(q(text), window_);
    // A frame behind the controls it surrounds, whatever the order they were made in.
    box->lower();
    // Mouse events pass through the frame to whatever lies beneath it.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return addControl<GroupBox>(id, box, rect, style);
}

ListBox& Dialog::addListBox(int id, Rect rect, unsigned style) {
    return addControl<ListBox>(id, new LogView(window_), rect, style);
}

ComboBox& Dialog::addComboBox(int id, Rect rect, const std::vector<std::string>& items, unsigned style) {
    auto* combo = new QComboBox(window_);
    // The template's height includes the dropped list; the closed box is one line.
    ComboBox& control = addControl<ComboBox>(id, combo, rect, style, combo->sizeHint().height());
    // Items go in through addItem, which keeps the box without a selection.
    for (const auto& item : items)
        control.addItem(item);
    // activated reports only user choices, so setCurSel from the program does not reach the
    // handler.
    QObject::connect(combo, &QComboBox::activated, window_, [this, id](int) { callHandler(selChange_, id); });
    return control;
}

Slider& Dialog::addSlider(int id, Rect rect, unsigned style) {
    auto* slider = new QSlider(Qt::Horizontal, window_);
    slider->setTickPosition(QSlider::NoTicks);
    // One scroll handler serves all sliders and receives the slider's id; actionTriggered follows
    // user moves such as drags and page steps.
    QObject::connect(slider, &QSlider::actionTriggered, window_, [this, id](int) {
        if (scroll_)
            scroll_(id);
    });
    return addControl<Slider>(id, slider, rect, style);
}

ListView& Dialog::addListView(int id, Rect rect, unsigned style) {
    auto* table = new QTableWidget(window_);
    // Tab and Shift+Tab leave the list as they leave any control; arrow keys move in it.
    table->setTabKeyNavigation(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode((style & kMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                   : QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionsMovable(true);
    table->horizontalHeader()->setStretchLastSection(false);
    table->setWordWrap(false);
    table->setShowGrid(true);
    // The handler receives whether rows were newly selected; changes made through ListView methods
    // are blocked and never arrive here.
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, window_,
                     [this, id](const QItemSelection& selected, const QItemSelection&) {
                         callHandler(itemChanged_, id, !selected.isEmpty());
                     });
    return addControl<ListView>(id, table, rect, style);
}

void Dialog::onClicked(int id, std::function<void()> handler) { clicked_[id] = std::move(handler); }

void Dialog::onSelChange(int id, std::function<void()> handler) { selChange_[id] = std::move(handler); }

void Dialog::onScroll(std::function<void(int)> handler) { scroll_ = std::move(handler); }

void Dialog::onItemChanged(int id, std::function<void(bool)> handler) { itemChanged_[id] = std::move(handler); }

void Dialog::onCommand(int command, std::function<void()> handler) { commands_[command] = std::move(handler); }

// Returns whether a handler was registered for the command and ran.
bool Dialog::command(int command) { return callHandler(commands_, command); }

DataExchange& Dialog::exchange() {
    // Created on first use and bound to this dialog.
    if (!exchange_)
        exchange_ = std::make_unique<DataExchange>(*this);
    return *exchange_;
}

bool Dialog::updateData(bool toMembers) { return exchange().updateData(toMembers); }

void Dialog::setTimer(int id, int milliseconds) {
    // Setting an id that already exists restarts that timer with the new interval.
    killTimer(id);
    int qtId = window_->startTimer(std::max(0, milliseconds), Qt::PreciseTimer);
    // Qt returns 0 when it cannot start a timer, and such a timer is not recorded. The interval
    // kept is the one requested, before negatives are clamped to 0.
    if (qtId != 0)
        timers_[id] = {qtId, milliseconds};
}

void Dialog::killTimer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    window_->killTimer(it->second.qtId);
    timers_.erase(it);
}

bool Dialog::hasTimer(int id) const { return timers_.count(id) != 0; }

int Dialog::timerInterval(int id) const {
    auto it = timers_.find(id);
    // Gives 0 for an id with no running timer.
    return it == timers_.end() ? 0 : it->second.interval;
}

void Dialog::windowTimer(int qtTimerId) {
    for (const auto& [id, timer] : timers_) {
        if (timer.qtId == qtTimerId) {
            int ourId = id;  // the handler may change the timers
            onTimer(ourId);
            return;
        }
    }
}

void Dialog::setAboutEntry(const std::string& text, int command) {
    aboutText_ = text;
    aboutCommand_ = command;
}

PopupMenu Dialog::contextMenu() const {
    PopupMenu menu;
    if (!aboutText_.empty())
        menu.addItem(aboutText_, aboutCommand_);
    return menu;
}

void Dialog::showPopupMenu(const PopupMenu& menu) {
    QMenu popup(window_);
    for (const MenuItem& item : menu.items()) {
        if (item.separator) {
            popup.addSeparator();
            continue;
        }
        QAction* action = popup.addAction(q(item.text));
        action->setEnabled(item.enabled);
        action->setData(item.command);
    }
    // Only a top-level window is activated before the menu opens.
    if (window_->isWindow())
        window_->activateWindow();
    // exec blocks until the menu closes and returns null when it is dismissed; the chosen item's
    // data holds its command, which runs through the command handlers.
    QAction* chosen = popup.exec(QCursor::pos());
    if (chosen)
        command(chosen->data().toInt());
}

}  // namespace platform
