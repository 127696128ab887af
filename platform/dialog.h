#pragma once
// A dialog window with controls by id, handlers that answer the user, window
// timers by id and an About entry, in the manner of the Windows dialogs the
// programs were written for:
// - a top-level Dialog is a non-modal window under the application's event
//   loop; hiding it (to the notification area) does not end the program;
// - Enter runs onOK(), which does nothing unless overridden, so it never
//   closes the dialog; Escape and the close box run onCancel(), whose
//   override asks before calling endDialog();
// - handlers run on user actions only; writes by the program through the
//   control classes run none.
// - the window can be made larger than its layout: controls given anchors
//   follow the frame, the others keep their place; it never gets smaller
//   than the layout, so nothing is ever cut off.
// Positions and sizes are in dialog units (a quarter of the average
// character width, an eighth of the character height of the dialog's font).

#include "platform/controls.h"
#include "platform/posting.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QWidget;

namespace platform {

class DataExchange;
class DialogWindow;

// A rectangle in dialog units.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// How a control follows the window when it is larger than its layout, as
// shares of the extra room: the left edge moves right by `left` times the
// extra width, the right edge by `right` times it; `top` and `bottom` do the
// same with the extra height. {0, 0, 1, 1} grows with the window,
// {1, 0, 1, 0} keeps to its right edge, all zero (the default) stays put.
struct Anchors {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Control styles, combined with |.
enum Style : unsigned {
    kNoStyle = 0,
    kHidden = 1u << 0,  // created invisible
    kDisabled = 1u << 1,
    kReadOnly = 1u << 2,     // edit
    kAlignRight = 1u << 3,   // edit, static text
    kDigitsOnly = 1u << 4,   // edit
    kMultiSelect = 1u << 5,  // list view: several rows selectable
};

struct MenuItem {
    std::string text;
    int command = 0;
    bool enabled = true;
    bool separator = false;
};

// A pop-up menu: command entries (enabled or grey) and separators. Choosing
// an entry runs Dialog::command with its command id.
class PopupMenu {
public:
    void addItem(const std::string& text, int command, bool enabled = true) {
        items_.push_back({text, command, enabled, false});
    }
    void addSeparator() { items_.push_back({{}, 0, true, true}); }
    const std::vector<MenuItem>& items() const { return items_; }

private:
    std::vector<MenuItem> items_;
};

class Dialog {
public:
    // No parent: a top-level window. With a parent: a child dialog placed
    // inside the parent's client area (see moveTo).
    explicit Dialog(Dialog* parent = nullptr);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Window.
    void setTitle(const std::string& title);
    std::string title() const;
    // The size of the layout: the window's size and its smallest.
    void setClientSize(int widthDlu, int heightDlu);
    // Makes the window this size, never smaller than the layout.
    void resizeClient(int widthDlu, int heightDlu);
    void moveTo(int xPixels, int yPixels);
    // The window's icon (title bar, task bar and notification area) from
    // pictures of several sizes, such as compiled-in resources.
    void setIcon(const std::vector<std::string>& pictures);
    // Shows the window; after minimize() on a window not showing yet it
    // shows minimised, or not at all when onMinimized() hid it.
    void show();
    void hide();
    // Minimises a showing window. A window not showing yet is not shown
    // normal first and then minimised (a window manager that reports the
    // normal state after it was hidden leaves it to come back minimised):
    // show() makes it minimised from the start.
    void minimize();
    // Shows the window normal (also when hidden or minimised) and brings it to the front.
    void restore();
    bool isVisible() const;
    bool isMinimized() const;
    // Ends the dialog: the window closes for good and the ended handler runs
    // (for the main dialog, Application::run returns `result`).
    void endDialog(int result = 0);
    bool isEnded() const { return ended_; }
    int result() const { return result_; }
    void onEnded(std::function<void(int)> handler) { endedHandler_ = std::move(handler); }

    // Controls. Id 0 makes a label with no id (not found by id).
    Edit& addEdit(int id, Rect rect, unsigned style = kNoStyle);
    StaticText& addStatic(int id, const std::string& text, Rect rect, unsigned style = kNoStyle);
    CheckBox& addCheckBox(int id, const std::string& text, Rect rect, unsigned style = kNoStyle);
    Button& addButton(int id, const std::string& text, Rect rect, unsigned style = kNoStyle);
    GroupBox& addGroupBox(int id, const std::string& text, Rect rect, unsigned style = kNoStyle);
    ListBox& addListBox(int id, Rect rect, unsigned style = kNoStyle);
    ComboBox& addComboBox(int id, Rect rect, const std::vector<std::string>& items = {}, unsigned style = kNoStyle);
    Slider& addSlider(int id, Rect rect, unsigned style = kNoStyle);
    ListView& addListView(int id, Rect rect, unsigned style = kNoStyle);

    // How a control, or a child dialog, follows the window's size; set once
    // the control has its place in the layout.
    void setAnchors(const Control& control, Anchors anchors);
    void setAnchors(const Dialog& child, Anchors anchors);
    // Anchors of the controls made from now on (labels too).
    void anchorNewControls(Anchors anchors) { newAnchors_ = anchors; }

    // Tab order: `next` (or the controls it holds) come right after
    // `previous` (or the last control it holds).
    static void setTabOrder(QWidget* previous, QWidget* next);

    bool hasControl(int id) const { return controls_.count(id) != 0; }
    // The control with this id as type C; throws std::logic_error when there
    // is none or it is of another kind (a programming error).
    template <class C>
    C& control(int id) const;
    Edit& edit(int id) const { return control<Edit>(id); }
    StaticText& staticText(int id) const { return control<StaticText>(id); }
    CheckBox& checkBox(int id) const { return control<CheckBox>(id); }
    Button& button(int id) const { return control<Button>(id); }
    ListBox& listBox(int id) const { return control<ListBox>(id); }
    ComboBox& comboBox(int id) const { return control<ComboBox>(id); }
    Slider& slider(int id) const { return control<Slider>(id); }
    ListView& listView(int id) const { return control<ListView>(id); }

    // Handlers (user actions only).
    // Button or check box clicked.
    void onClicked(int id, std::function<void()> handler);
    // Drop-down list: the user chose an entry.
    void onSelChange(int id, std::function<void()> handler);
    // Any trackbar of the dialog moved by the user; gets the trackbar's id.
    void onScroll(std::function<void(int id)> handler);
    // List view: the user changed the selection; `selected` is true when a
    // row became selected.
    void onItemChanged(int id, std::function<void(bool selected)> handler);
    // Menu commands (pop-up menus, the About entry).
    void onCommand(int command, std::function<void()> handler);
    // Runs the handler of a command; false when there is none.
    bool command(int command);

    // Data exchange.
    DataExchange& exchange();
    bool updateData(bool toMembers = true);

    // Window timers by id. Setting an id that runs replaces it.
    void setTimer(int id, int milliseconds);
    void killTimer(int id);
    bool hasTimer(int id) const;
    int timerInterval(int id) const;  // 0 when not running
    // Runs onTimer(id) at once, as if the timer had elapsed (tests).
    void fireTimer(int id) { onTimer(id); }

    // The window's context menu gets the About entry; choosing it runs the
    // command (handled by onCommand).
    void setAboutEntry(const std::string& text, int command);
    PopupMenu contextMenu() const;
    // Shows a pop-up menu at the cursor; the chosen entry runs its command.
    void showPopupMenu(const PopupMenu& menu);

    // Posting to this window: tasks run on the GUI thread; once the dialog
    // is gone, posting frees them without running.
    Poster poster() const { return receiver_->poster(); }
    // One-shot timers on this dialog's thread, gone with the dialog.
    SingleShot singleShot() const { return singleShotScheduler(receiver_.get()); }

    // The Qt window, for tests and for code that is Qt already.
    QWidget* widget() const;
    // Pixels of a rectangle in dialog units.
    PixelRect toPixels(Rect rect) const;

    // Window events, to override.
    // Enter: nothing.
    virtual void onOK() {}
    // Escape, the close box: ends the dialog unless overridden.
    virtual void onCancel() { endDialog(0); }
    virtual void onTimer(int) {}
    // The window was minimised by the user or the program.
    virtual void onMinimized() {}
    // A second start of the program asked for this window.
    virtual void onRestoreRequest() { restore(); }

private:
    friend class DialogWindow;
    // `heightPixels` replaces the rectangle's height when not 0.
    template <class C, class W>
    C& addControl(int id, W* widget, Rect rect, unsigned style, int heightPixels = 0);
    void windowTimer(int qtTimerId);
    // Runs onMinimized() for the present minimised state; true when it hid the window.
    bool tellMinimized();
    void anchor(QWidget* widget, Anchors anchors);
    // Places the anchored controls for the window's present size.
    void followSize();

    DialogWindow* window_;
    std::unique_ptr<PostReceiver> receiver_;
    std::map<int, std::unique_ptr<Control>> controls_;
    std::vector<std::unique_ptr<Control>> labels_;
    std::map<int, std::function<void()>> clicked_;
    std::map<int, std::function<void()>> selChange_;
    std::map<int, std::function<void(bool)>> itemChanged_;
    std::map<int, std::function<void()>> commands_;
    std::function<void(int)> scroll_;
    std::function<void(int)> endedHandler_;
    std::unique_ptr<DataExchange> exchange_;
    struct Timer {
        int qtId;
        int interval;
    };
    std::map<int, Timer> timers_;
    std::string aboutText_;
    int aboutCommand_ = 0;
    struct Placement {
        QPointer<QWidget> widget;
        PixelRect layout;  // where the layout put it
        Anchors anchors;
    };
    // Puts an anchored control where its anchors take it at the window's present size.
    void place(const Placement& placement);
    std::vector<Placement> placements_;
    Anchors newAnchors_;
    int layoutWidth_ = 0;
    int layoutHeight_ = 0;
    int baseX_ = 6;
    int baseY_ = 13;
    bool ended_ = false;
    int result_ = 0;
    // minimize() came before the window was shown.
    bool startMinimized_ = false;
    // onMinimized() ran for the present minimised state.
    bool minimizedTold_ = false;
    // hide() ran since onMinimized() was last called: the window went to the
    // notification area.
    bool hiddenSinceTold_ = false;
};

template <class C>
C& Dialog::control(int id) const {
    auto it = controls_.find(id);
    C* found = it == controls_.end() ? nullptr : dynamic_cast<C*>(it->second.get());
    if (!found)
        throw std::logic_error("dialog has no control " + std::to_string(id) + " of that kind");
    return *found;
}

}  // namespace platform
