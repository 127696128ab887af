/*
 * Exercises the dialog layer through its Qt widgets: data exchange between members and controls,
 * handlers for user actions, list and log controls, window events, timers, the tray icon, anchored
 * layout, focus order, the context menu and posted calls. Each test first calls app(), so one
 * offscreen QApplication exists. Tests that expect prompts install a RecordingBoxes through
 * ScopedMessageBoxes, so boxes are captured instead of shown. Controls are reached either through
 * the dialog's typed accessors or, via find(), as the Qt widget named "ctl" plus the id, which
 * lets the tests send real mouse and key events.
 */
#include "platform/dialog.h"
#include "platform/data_exchange.h"
#include "platform/log_view.h"
#include "platform/message_box.h"
#include "platform/number_text.h"
#include "platform/testing/test_app.h"
#include "platform/tray.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::testing::app;
using platform::testing::waitFor;

// Answers every box with a fixed answer and remembers what was asked.
struct RecordingBoxes : platform::MessageBoxes {
    // The answer every box gets; the tests here leave it at Ok.
    platform::MbAnswer answer = platform::MbAnswer::Ok;
    // Each request in order, so a test can check both how many prompts came and what they said.
    std::vector<platform::MessageBoxRequest> asked;
    platform::MbAnswer show(const platform::MessageBoxRequest& request) override {
        asked.push_back(request);
        return answer;
    }
};

// Looks a control's widget up by object name; id 1010 gives "ctl1010". The result is null when no
// direct child has that name and type.
template <class W>
W* find(platform::Dialog& dialog, int id) {
    // Direct children only: a child dialog may use the same ids.
    return dialog.widget()->findChild<W*>(QStringLiteral("ctl%1").arg(id), Qt::FindDirectChildrenOnly);
}

// A dialog with one entry of each kind, in this order.
struct FormDialog : platform::Dialog {
    // Start values the exchange test compares against: a member that was not taken over must still
    // hold its value from here.
    std::string name = "old";
    int port = 12000;
    double covariance = 0.0025;
    int logData = 0;
    int mode = 1;
    float offset = 0.5f;

    // The exchange entries follow the order the controls were added. That order decides which
    // entry fails first, and so how many members were already written when updateData(true) stops.
    FormDialog() {
        addEdit(1000, {0, 0, 60, 12});
        addEdit(1010, {0, 14, 60, 12});
        addStatic(1066, "", {0, 28, 60, 12}, platform::kAlignRight);
        addCheckBox(1027, "Display Log Data", {0, 42, 60, 12});
        addComboBox(1096, {0, 56, 60, 40}, {"Never Remove", "Auto Update", "Lock"});
        addEdit(1011, {0, 70, 60, 12});
        // The 5 limits `name` to five characters; the static 1066 carries a number too; `offset`
        // has no range, so only text that is not a number fails it.
        exchange()
            .text(1000, name, 5)
            .number(1010, port, platform::Range<int>{80, 65535})
            .number(1066, covariance, platform::Range<double>{0.0, 0.2})
            .check(1027, logData)
            .comboIndex(1096, mode, platform::Range<int>{0, 2})
            .number(1011, offset);
    }
};

// updateData(true) walks the exchange list in order and writes each valid entry to its member. At
// the first bad entry it stops and shows a single Ok box; `taken` counts the members written
// before that.
TEST(DataExchange, StopsAtTheFirstFailingEntryAndKeepsTheEarlierOnes) {
    app();
    struct Case {
        const char* what;
        std::string name, port, covariance;
        bool logData;
        int mode;
        std::string offset;
        int taken;  // entries taken over before the failing one (6: all)
        const char* prompt;
    };
    // Each failing case breaks exactly one entry and keeps the later ones valid, so the prompt and
    // the count show where the walk stopped. " 80 " with blanks is still read as 80, and combo
    // selection -1 fails the 0..2 range after four members were taken.
    const Case cases[] = {
        {"all valid", "new", " 80 ", "0.2", true, 2, "-1.25", 6, nullptr},
        {"text too long", "toolong", "80", "0.1", true, 2, "1", 0, "Please enter no more than 5 characters."},
        {"port above range", "new", "70000", "0.1", true, 2, "1", 1, "Please enter an integer between 80 and 65535."},
        {"port not a number", "new", "12x", "0.1", true, 2, "1", 1, "Please enter an integer."},
        {"port empty", "new", "", "0.1", true, 2, "1", 1, "Please enter an integer."},
        {"double above range", "new", "80", "0.5", true, 2, "1", 2, "Please enter a number between 0 and 0.2."},
        {"no combo selection", "new", "80", "0.1", true, -1, "1", 4, "Please enter an integer between 0 and 2."},
        {"float not a number", "new", "80", "0.1", true, 0, "1.2.3", 5, "Please enter a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingBoxes boxes;
        // Installed before the dialog is made, so any prompt of this case lands in this case's own
        // `boxes`.
        platform::ScopedMessageBoxes scope(boxes);
        FormDialog dialog;
        dialog.edit(1000).setText(c.name);
        dialog.edit(1010).setText(c.port);
        dialog.staticText(1066).setText(c.covariance);
        dialog.checkBox(1027).setChecked(c.logData);
        dialog.comboBox(1096).setCurSel(c.mode);
        dialog.edit(1011).setText(c.offset);

        // True only when every entry was taken, that is `taken` 6.
        EXPECT_EQ(dialog.updateData(true), c.taken == 6);
        EXPECT_EQ(dialog.name, c.taken > 0 ? c.name : "old");
        // Every case that gets past the port uses 80, written " 80 " in the first, so 80 is the
        // expected value whenever the port was taken.
        EXPECT_EQ(dialog.port, c.taken > 1 ? 80 : 12000);
        EXPECT_EQ(dialog.covariance, c.taken > 2 ? std::stod(c.covariance) : 0.0025);
        EXPECT_EQ(dialog.logData, c.taken > 3 ? 1 : 0);
        EXPECT_EQ(dialog.mode, c.taken > 4 ? c.mode : 1);
        EXPECT_EQ(dialog.offset, c.taken > 5 ? std::stof(c.offset) : 0.5f);
        if (c.prompt) {
            // Exactly one prompt, because the walk stops at the first failing entry.
            ASSERT_EQ(boxes.asked.size(), 1u);
            EXPECT_EQ(boxes.asked[0].text, c.prompt);
            EXPECT_EQ(boxes.asked[0].buttons, platform::MbButtons::Ok);
        } else {
            EXPECT_TRUE(boxes.asked.empty());
        }
    }
}

// A double that becomes a float later: beyond the limit it is a bad number,
// within it any value is taken and shows in a text that is taken again.
TEST(DataExchange, ANumberWithinALimitRefusesWhatLiesBeyondAsABadNumber) {
    app();
    struct Case {
        const char* text;
        bool taken;
    };
    // The cases bracket kFloatDoubleLimit closely from both sides and with both signs. Infinity,
    // NaN, junk and the empty text fail with the same "Please enter a number." as a value beyond
    // the limit, not with a range message.
    const Case cases[] = {
        {"3.40282346638528e38", true},
        {"-3.40282346638528e+38", true},
        {"1e38", true},
        {"0", true},
        {"3.40282346638529e38", false},
        {"-3.4028234663852886e38", false},
        {"1e39", false},
        {"1e300", false},
        {"inf", false},
        {"nan", false},
        {"x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingBoxes boxes;
        platform::ScopedMessageBoxes scope(boxes);
        platform::Dialog dialog;
        dialog.addEdit(1011, {0, 0, 60, 12});
        double offset = 0.5;
        // numberWithin keeps the member a double but refuses any value beyond kFloatDoubleLimit.
        dialog.exchange().numberWithin(1011, offset, platform::kFloatDoubleLimit);
        dialog.edit(1011).setText(c.text);
        EXPECT_EQ(dialog.updateData(true), c.taken);
        if (!c.taken) {
            EXPECT_EQ(offset, 0.5);
            ASSERT_EQ(boxes.asked.size(), 1u);
            EXPECT_EQ(boxes.asked[0].text, "Please enter a number.");
            continue;
        }
        // A taken value must stay finite when it is later narrowed to a float.
        EXPECT_TRUE(std::isfinite(static_cast<float>(offset)));
        // Writing the member back to the edit and taking it again checks that the shown text of a
        // value at the limit is not itself refused. On failure the message shows that text.
        dialog.updateData(false);
        EXPECT_TRUE(dialog.updateData(true)) << dialog.edit(1011).text();
        EXPECT_TRUE(boxes.asked.empty());
    }
}

// updateData(false) runs the other way, writing each member into its control.
TEST(DataExchange, ShowsMembersAsTheOriginalsDid) {
    app();
    FormDialog dialog;
    dialog.covariance = 1.0 / 3.0;
    dialog.offset = 1.0f / 3.0f;
    dialog.port = 65535;
    dialog.mode = 7;  // no such entry: nothing selected
    dialog.logData = 1;
    EXPECT_TRUE(dialog.updateData(false));
    // The double shows with 15 significant digits and the float with 6, as 1/3 gives here.
    EXPECT_EQ(dialog.staticText(1066).text(), "0.333333333333333");
    EXPECT_EQ(dialog.edit(1011).text(), "0.333333");
    EXPECT_EQ(dialog.edit(1010).text(), "65535");
    // Mode 7 lies past the combo's three entries. Nothing is selected, no error is raised, and
    // updateData(false) still returns true.
    EXPECT_EQ(dialog.comboBox(1096).curSel(), -1);
    EXPECT_TRUE(dialog.checkBox(1027).isChecked());
    // The text entry's limit of 5 becomes the line edit's maxLength.
    EXPECT_EQ(find<QLineEdit>(dialog, 1000)->maxLength(), 5);

    platform::Edit* bound = nullptr;
    // control() binds a pointer rather than a value; the pointer is set to the dialog's Edit 1000
    // on the next updateData(false).
    dialog.exchange().control(1000, bound);
    EXPECT_TRUE(dialog.updateData(false));
    EXPECT_EQ(bound, &dialog.edit(1000));
}

// Counts every handler call.
struct HandlerDialog : platform::Dialog {
    // Each counter is raised by one handler, so the test can tell which handler ran and how often.
    int clicks = 0, checks = 0, selections = 0, scrolls = 0, lastScrollId = 0, itemChanges = 0;
    bool lastItemSelected = false;

    HandlerDialog() {
        addButton(1003, "Connect", {0, 0, 40, 14});
        addCheckBox(1062, "Enable Outlier Filter", {0, 16, 80, 10});
        addComboBox(1085, {0, 30, 40, 40}, {"8", "12", "14", "16"});
        // Range 0..1000 at first; the test sets 800 and then narrows the range to 10..500 to see
        // the position clamped.
        addSlider(1064, {0, 46, 100, 14}).setRange(0, 1000);
        auto& list = addListView(1055, {0, 62, 200, 80});
        list.insertColumn(0, "Beacon", 65);
        // Index 2 lies past the single existing column, so the column is appended.
        list.insertColumn(2, "LED 1", 70);
        list.insertRow(0, "7");
        list.insertRow(1, "9");
        onClicked(1003, [this] { ++clicks; });
        onClicked(1062, [this] { ++checks; });
        onSelChange(1085, [this] { ++selections; });
        onScroll([this](int id) {
            ++scrolls;
            lastScrollId = id;
        });
        onItemChanged(1055, [this](bool selected) {
            ++itemChanges;
            lastItemSelected = selected;
        });
        // The check and combo are bound to members set to 1 and 3, so updateData(false) overrides
        // what the test sets by hand on those controls.
        exchange().check(1062, checkMember).comboIndex(1085, comboMember);
    }
    int checkMember = 1;
    int comboMember = 3;
};

// Program changes, updateData(false) included, must run no handler; only mouse and key input does.
TEST(Handlers, ProgramWritesRunNoHandlerAndUserActionsDo) {
    app();
    HandlerDialog dialog;
    dialog.show();

    dialog.checkBox(1062).setChecked(true);
    dialog.comboBox(1085).setCurSel(2);
    dialog.slider(1064).setPosition(800);
    dialog.slider(1064).setRange(10, 500);
    dialog.listView(1055).setRowSelected(0, true);
    dialog.button(1003).setText("Disconnect");
    // Puts checkMember 1 into the checkbox and comboMember 3 into the combo, replacing the values
    // set just before.
    EXPECT_TRUE(dialog.updateData(false));
    // Queued signals are delivered before counting, so a handler that runs through the event loop
    // would also be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.clicks + dialog.checks + dialog.selections + dialog.scrolls + dialog.itemChanges, 0);
    // 800 was set before the range shrank to 10..500, so the slider was clamped to 500.
    EXPECT_EQ(dialog.slider(1064).position(), 500);
    EXPECT_EQ(dialog.comboBox(1085).curSel(), 3);

    QTest::mouseClick(find<QPushButton>(dialog, 1003), Qt::LeftButton);
    EXPECT_EQ(dialog.clicks, 1);

    auto* box = find<QCheckBox>(dialog, 1062);
    // Clicked at x 5, near the left edge, rather than at the widget's centre.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    EXPECT_EQ(dialog.checks, 1);
    // updateData had checked the box, so the click unchecks it.
    EXPECT_FALSE(dialog.checkBox(1062).isChecked());

    // Up from entry 3, which updateData selected, moves to entry 2.
    QTest::keyClick(find<QComboBox>(dialog, 1085), Qt::Key_Up);
    EXPECT_EQ(dialog.selections, 1);
    EXPECT_EQ(dialog.comboBox(1085).curSel(), 2);

    // Left moves the slider one step, 500 to 499, and the scroll handler gets the slider's id.
    QTest::keyClick(find<QSlider>(dialog, 1064), Qt::Key_Left);
    EXPECT_EQ(dialog.scrolls, 1);
    EXPECT_EQ(dialog.lastScrollId, 1064);
    EXPECT_EQ(dialog.slider(1064).position(), 499);

    auto* table = find<QTableWidget>(dialog, 1055);
    QRect cell = table->visualRect(table->model()->index(1, 0));
    // A click in the centre of row 1's first cell selects that row. EXPECT_GE allows more than one
    // item-change call; the last one must report a selection.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_GE(dialog.itemChanges, 1);
    EXPECT_TRUE(dialog.lastItemSelected);
    EXPECT_EQ(dialog.listView(1055).selectedRows(), std::vector<int>{1});
}

TEST(Controls, ListViewColumnsAndRowsInsertLikeTheWindowsControl) {
    app();
    platform::Dialog dialog;
    auto& list = dialog.addListView(1021, {0, 0, 200, 90}, platform::kMultiSelect);
    // insertColumn returns the index it actually used.
    EXPECT_EQ(list.insertColumn(0, "Beacon", 47), 0);
    EXPECT_EQ(list.insertColumn(5, "LED 0", 39), 1);  // past the end: appended
    EXPECT_EQ(list.insertColumn(1, "Position", 118), 1);
    auto* table = find<QTableWidget>(dialog, 1021);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Position");
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "LED 0");
    // On an empty list row 9 is appended as row 0; the next insert at 0 pushes "3" down to row 1.
    EXPECT_EQ(list.insertRow(9, "3"), 0);
    EXPECT_EQ(list.insertRow(0, "1"), 0);
    list.setItemText(1, 2, "17");
    // Row 5 does not exist; the call is ignored without an error.
    list.setItemText(5, 0, "ignored");
    EXPECT_EQ(list.itemText(0, 0), "1");
    EXPECT_EQ(list.itemText(1, 0), "3");
    EXPECT_EQ(list.itemText(1, 2), "17");
    list.setRowSelected(0, true);
    list.setRowSelected(1, true);
    // kMultiSelect lets both rows stay selected together.
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{0, 1}));
    list.deleteRow(0);
    EXPECT_EQ(list.rowCount(), 1);
    // Asking for the wrong kind of control under an id, or for an id never added, throws
    // std::logic_error.
    EXPECT_THROW(dialog.edit(1021), std::logic_error);
    EXPECT_THROW(dialog.edit(4711), std::logic_error);
}

// Adding 300 lines and selecting each one must change the scroll range at most twice, both while
// the dialog is hidden and while it is shown.
TEST(Controls, ABurstOfLogLinesSetsTheScrollRangeOnce) {
    app();
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        platform::Dialog dialog;
        auto& log = dialog.addListBox(1008, {0, 0, 200, 90});
        auto* widget = dynamic_cast<platform::LogView*>(find<QAbstractScrollArea>(dialog, 1008));
        ASSERT_NE(widget, nullptr);
        if (shown)
            dialog.show();
        // Each update of the scroll bars sets the range anew; a burst brings one.
        int rangeSets = 0;
        QObject::connect(widget->verticalScrollBar(), &QScrollBar::rangeChanged, [&rangeSets] { ++rangeSets; });
        constexpr int kLines = 300;
        for (int i = 0; i < kLines; ++i)
            log.setCurSel(log.addLine("line " + std::to_string(i)));
        EXPECT_EQ(log.curSel(), kLines - 1);
        // Pending scroll-bar updates run here, so the count includes them.
        QCoreApplication::processEvents();
        EXPECT_LE(rangeSets, 2);
        if (shown) {
            // The newest line is in view.
            EXPECT_TRUE(waitFor([widget] {
                const int first = widget->firstVisibleLine();
                return first <= kLines - 1 && kLines - 1 < first + widget->viewport()->height() / widget->lineHeight();
            }));
        }
    }
}

// Records the window events.
struct ExitDialog : platform::Dialog {
    int oks = 0, cancels = 0;
    bool endOnCancel = false;
    // Only counts, so Return never ends the dialog.
    void onOK() override { ++oks; }
    void onCancel() override {
        ++cancels;
        // Only with `endOnCancel` set does a cancel end the dialog, with result 5, which the test
        // reads back through onEnded.
        if (endOnCancel)
            endDialog(5);
    }
};

TEST(DialogWindow, EnterNeverClosesAndEscapeAndCloseBoxGoToCancel) {
    app();
    ExitDialog dialog;
    auto& edit = dialog.addEdit(1006, {0, 0, 60, 12});
    dialog.show();
    ASSERT_TRUE(dialog.isVisible());

    // Return on the dialog and keypad Enter in the edit each reach onOK.
    QTest::keyClick(dialog.widget(), Qt::Key_Return);
    QTest::keyClick(edit.widget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dialog.oks, 2);
    EXPECT_TRUE(dialog.isVisible());

    QTest::keyClick(edit.widget(), Qt::Key_Escape);
    EXPECT_EQ(dialog.cancels, 1);
    // close() returns false: the close box went to onCancel, which did not end the dialog, so the
    // window stays.
    EXPECT_FALSE(dialog.widget()->close());
    EXPECT_EQ(dialog.cancels, 2);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isEnded());

    int endedWith = -1;
    dialog.onEnded([&](int result) { endedWith = result; });
    dialog.endOnCancel = true;
    // With `endOnCancel` set, the same close ends the dialog with 5, calls the onEnded callback
    // and hides the window.
    dialog.widget()->close();
    EXPECT_TRUE(dialog.isEnded());
    EXPECT_EQ(endedWith, 5);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(DialogWindow, ChildDialogSitsOverItsPlaceholderAndLeavesKeysToTheParent) {
    app();
    ExitDialog parent;
    // A hidden static whose position marks where the child dialog is placed.
    auto& placeholder = parent.addStatic(1010, "Algorithm placeholder", {364, 21, 347, 169}, platform::kHidden);
    parent.addEdit(1013, {0, 0, 40, 14});
    // Made with a parent, the child's widget sits inside the parent's widget instead of being a
    // window of its own.
    platform::Dialog child(&parent);
    auto& childEdit = child.addEdit(1013, {127, 28, 40, 14});
    child.moveTo(placeholder.geometry().x, placeholder.geometry().y);
    parent.show();
    child.show();
    EXPECT_EQ(child.widget()->parentWidget(), parent.widget());
    EXPECT_FALSE(child.widget()->isWindow());
    EXPECT_EQ(child.widget()->pos(), QPoint(placeholder.geometry().x, placeholder.geometry().y));
    // Both dialogs use id 1013 but hold separate controls; find() looks only at direct children,
    // so it returns the child's own widget.
    EXPECT_NE(&child.edit(1013), &parent.edit(1013));
    EXPECT_EQ(find<QLineEdit>(child, 1013), childEdit.widget());

    // Return and Escape in the child's edit reach the parent's onOK and onCancel.
    QTest::keyClick(childEdit.widget(), Qt::Key_Return);
    QTest::keyClick(childEdit.widget(), Qt::Key_Escape);
    EXPECT_EQ(parent.oks, 1);
    EXPECT_EQ(parent.cancels, 1);
}

struct TimerDialog : platform::Dialog {
    std::vector<int> ticks;
    void onTimer(int id) override { ticks.push_back(id); }
};

TEST(DialogWindow, TimersRunByIdAndCanBeFiredDirectly) {
    app();
    TimerDialog dialog;
    dialog.setTimer(11, 20);
    // The long interval keeps 21 from ticking during the first wait, so every tick seen there is
    // 11.
    dialog.setTimer(21, 100000);
    EXPECT_EQ(dialog.timerInterval(11), 20);
    ASSERT_TRUE(waitFor([&] { return dialog.ticks.size() >= 2; }));
    for (int id : dialog.ticks)
        EXPECT_EQ(id, 11);

    dialog.killTimer(11);
    EXPECT_FALSE(dialog.hasTimer(11));
    dialog.ticks.clear();
    // fireTimer calls onTimer at once, without waiting for the interval.
    dialog.fireTimer(21);
    EXPECT_EQ(dialog.ticks, std::vector<int>{21});
    dialog.setTimer(21, 50);  // replaces the running one
    EXPECT_EQ(dialog.timerInterval(21), 50);
    ASSERT_TRUE(waitFor([&] { return dialog.ticks.size() >= 2; }));
    // Ending the dialog stops its remaining timers.
    dialog.endDialog();
    EXPECT_FALSE(dialog.hasTimer(21));
}

struct TrayDialog : platform::Dialog {
    platform::TrayIcon tray{*this};
    int minimized = 0;
    void onMinimized() override {
        ++minimized;
        // With no notification area, hideOwner cannot hide the window into the tray.
        tray.hideOwner();
    }
};

// Runs only where no tray exists: the window must stay visible and minimised, and the tray's log
// gets one line saying so.
TEST(Tray, WithoutANotificationAreaMinimisingKeepsTheWindowReachable) {
    app();
    if (platform::TrayIcon::available())
        GTEST_SKIP() << "this desktop has a notification area";
    TrayDialog dialog;
    std::vector<std::string> log;
    dialog.tray.setLog([&](const std::string& line) { log.push_back(line); });
    dialog.show();

    dialog.minimize();
    ASSERT_TRUE(waitFor([&] { return dialog.minimized == 1; }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isMinimized());
    EXPECT_FALSE(dialog.tray.isShown());
    EXPECT_EQ(log.size(), 1u);

    dialog.restore();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isMinimized());

    dialog.minimize();
    ASSERT_TRUE(waitFor([&] { return dialog.minimized == 2; }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(log.size(), 1u);  // said once only

    // A double click on the tray restores the window even though no icon was shown.
    dialog.tray.doubleClick();
    EXPECT_FALSE(dialog.isMinimized());
}

TEST(Tray, MenuIsBuiltAtEachRightClickWithGreyEntries) {
    app();
    TrayDialog dialog;
    int state = 32774;
    dialog.tray.setMenuBuilder([&](platform::PopupMenu& menu) {
        menu.addItem("Maximize", 32770);
        menu.addSeparator();
        if (state == 32774)
            menu.addItem("Connect", 32774);
        else
            menu.addItem("Connecting...", 32773, false);
        menu.addSeparator();
        menu.addItem("Exit", 32771);
    });
    // buildMenu calls the builder anew each time, so a changed `state` gives a changed menu.
    auto items = dialog.tray.buildMenu().items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[2].text, "Connect");
    EXPECT_TRUE(items[2].enabled);
    EXPECT_TRUE(items[1].separator);
    state = 32773;
    items = dialog.tray.buildMenu().items();
    EXPECT_EQ(items[2].text, "Connecting...");
    EXPECT_EQ(items[2].command, 32773);
    EXPECT_FALSE(items[2].enabled);

    bool exited = false;
    dialog.onCommand(32771, [&] { exited = true; });
    // command() returns true when a handler exists for the id; 32775 has none, so it returns
    // false.
    EXPECT_TRUE(dialog.command(32771));
    EXPECT_TRUE(exited);
    EXPECT_FALSE(dialog.command(32775));
}

TEST(Tray, ShowsTheOwnersIconWithItsToolTip) {
    app();
    TrayDialog dialog;
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    // The process id in the name keeps test runs that run side by side from sharing one file.
    const QString file = QDir::temp().filePath(QStringLiteral("platform_tray_icon_%1.png").arg(getpid()));
    ASSERT_TRUE(picture.save(file, "PNG"));
    dialog.setIcon({file.toStdString()});
    // The file is gone before the pixel is read, so the tray's picture must already hold the image
    // rather than the path.
    QFile::remove(file);
    EXPECT_EQ(dialog.tray.picture().pixmap(16, 16).toImage().pixel(8, 8), QColor(Qt::red).rgb());
    dialog.tray.setToolTip("Tracker");  // kept for the icon made later
    EXPECT_EQ(dialog.tray.toolTip(), "Tracker");
}

// A window shown only after it was minimised. `hides` stands for a dialog
// that goes to the notification area when minimised.
struct StartDialog : platform::Dialog {
    bool hides = true;
    int minimized = 0;
    std::vector<Qt::WindowStates> shownAs;  // the state at every show
    StartDialog() {
        // Owned by the dialog's widget, this filter records the window state at each Show the
        // program causes. It skips spontaneous ones from the window system and returns false so
        // the event goes on.
        struct Watch : QObject {
            StartDialog* d;
            explicit Watch(StartDialog* dialog) : QObject(dialog->widget()), d(dialog) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Show && !event->spontaneous())
                    d->shownAs.push_back(d->widget()->windowState());
                return false;
            }
        };
        widget()->installEventFilter(new Watch(this));
    }
    void onMinimized() override {
        ++minimized;
        if (hides)
            hide();
    }
};

TEST(DialogWindow, MinimisedBeforeItIsShownItNeverShowsNormalFirst) {
    app();
    {
        SCOPED_TRACE("goes to the notification area");
        StartDialog dialog;
        // Minimised before the first show; onMinimized runs when the dialog is shown.
        dialog.minimize();
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.minimized, 1);
        // The hiding dialog never got a Show event, so it was never drawn in the normal state
        // first.
        EXPECT_TRUE(dialog.shownAs.empty());
        EXPECT_FALSE(dialog.isVisible());
        // Restoring shows the hidden window once, in the normal state.
        dialog.restore();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.isMinimized());
        ASSERT_EQ(dialog.shownAs.size(), 1u);
        EXPECT_FALSE(dialog.shownAs[0] & Qt::WindowMinimized);
        // Brought back from the notification area, it goes there again when minimised.
        dialog.minimize();
        ASSERT_TRUE(waitFor([&] { return dialog.minimized == 2; }));
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        SCOPED_TRACE("stays minimised");
        StartDialog dialog;
        dialog.hides = false;
        dialog.minimize();
        dialog.show();
        QCoreApplication::processEvents();
        // Events are run twice so that a second onMinimized, if one were queued, would be counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.minimized, 1);  // told once
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.isMinimized());
        ASSERT_EQ(dialog.shownAs.size(), 1u);
        EXPECT_TRUE(dialog.shownAs[0] & Qt::WindowMinimized);
        dialog.restore();
        EXPECT_FALSE(dialog.isMinimized());
        dialog.minimize();  // a showing window: minimised and told again
        ASSERT_TRUE(waitFor([&] { return dialog.minimized == 2; }));
    }
}

TEST(DialogWindow, AnchoredControlsFollowTheFrameThatNeverGetsSmallerThanTheLayout) {
    app();
    platform::Dialog dialog;
    dialog.setClientSize(200, 100);
    auto& fixed = dialog.addEdit(1000, {4, 4, 40, 12});
    auto& grows = dialog.addListBox(1008, {4, 20, 100, 60});
    // Left and top stay put while right and bottom follow the frame, so the list grows by the full
    // 100 and 40.
    dialog.setAnchors(grows, {0, 0, 1, 1});
    auto& right = dialog.addButton(1009, "Clear Log", {150, 4, 40, 14});
    // Both horizontal edges follow the frame, so the button moves right by 100 and keeps its size.
    dialog.setAnchors(right, {1, 0, 1, 0});
    // Every control added from here on moves by half the growth: 100 wider and 40 taller give +50
    // and +20.
    dialog.anchorNewControls({0.5, 0.5, 0.5, 0.5});
    auto& half = dialog.addCheckBox(1027, "Display Log Data", {110, 60, 60, 10});
    auto& label = dialog.addStatic(0, "Count:", {110, 72, 40, 8});
    // Empty anchors make later controls fixed again, as `after` shows.
    dialog.anchorNewControls({});
    auto& after = dialog.addEdit(1043, {150, 84, 40, 12});

    dialog.show();
    QWidget* window = dialog.widget();
    const QSize layout = window->size();
    // The size at show becomes the minimum, so the frame can never be made smaller than the
    // layout.
    EXPECT_EQ(window->minimumSize(), layout);
    const auto before = [](const platform::Control& c) { return c.geometry(); };
    const platform::PixelRect f0 = before(fixed), g0 = before(grows), r0 = before(right), h0 = before(half),
                              l0 = before(label), a0 = before(after);

    window->resize(layout.width() + 100, layout.height() + 40);
    auto same = [](platform::PixelRect a, platform::PixelRect b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    EXPECT_TRUE(same(fixed.geometry(), f0));
    EXPECT_TRUE(same(after.geometry(), a0));
    EXPECT_TRUE(same(grows.geometry(), {g0.x, g0.y, g0.width + 100, g0.height + 40}));
    EXPECT_TRUE(same(right.geometry(), {r0.x + 100, r0.y, r0.width, r0.height}));
    EXPECT_TRUE(same(half.geometry(), {h0.x + 50, h0.y + 20, h0.width, h0.height}));
    EXPECT_TRUE(same(label.geometry(), {l0.x + 50, l0.y + 20, l0.width, l0.height}));

    window->resize(layout);
    EXPECT_TRUE(same(grows.geometry(), g0));
    EXPECT_TRUE(same(right.geometry(), r0));
    // Asking for 10 by 10 is clamped to the minimum size.
    dialog.resizeClient(10, 10);  // never below the layout
    EXPECT_EQ(window->size(), layout);
}

TEST(DialogWindow, TabLeavesAListViewAndArrowsMoveInIt) {
    app();
    platform::Dialog dialog;
    dialog.setClientSize(200, 120);
    auto& first = dialog.addEdit(1000, {4, 4, 40, 12});
    auto& list = dialog.addListView(1055, {4, 20, 150, 60});
    auto& last = dialog.addButton(1059, "Reset", {4, 84, 40, 14});
    list.insertColumn(0, "Beacon", 60);
    list.insertColumn(1, "LED 1", 60);
    for (int row = 0; row < 3; ++row)
        list.setItemText(list.insertRow(row, std::to_string(row)), 1, "x");
    list.setRowSelected(0, true);
    dialog.show();
    dialog.widget()->activateWindow();
    // Key clicks go to the focus widget, which only counts in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.widget()));
    list.setFocus();
    ASSERT_TRUE(list.widget()->hasFocus());

    // Down moves the selection from row 0 to row 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(list.selectedRows(), std::vector<int>{1});
    // Tab leaves the list for the next control and keeps the list's selection.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), last.widget());
    EXPECT_EQ(list.selectedRows(), std::vector<int>{1});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), list.widget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), first.widget());
    EXPECT_EQ(list.selectedRows(), std::vector<int>{1});
}

TEST(DialogWindow, AboutEntryIsInTheContextMenu) {
    app();
    platform::Dialog dialog;
    // Empty until an About entry is set.
    EXPECT_TRUE(dialog.contextMenu().items().empty());
    dialog.setAboutEntry("&About sorvint...", 0x10);
    bool about = false;
    dialog.onCommand(0x10, [&] { about = true; });
    auto items = dialog.contextMenu().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "&About sorvint...");
    // The entry carries the command id it was given, and command() runs that id's handler.
    EXPECT_TRUE(dialog.command(items[0].command));
    EXPECT_TRUE(about);
}

TEST(DialogWindow, TasksPostedToADestroyedDialogAreFreedUnrun) {
    app();
    auto dialog = std::make_unique<platform::Dialog>();
    // The poster is kept past the dialog's end, so it can still post after the dialog is gone.
    platform::Poster poster = dialog->poster();
    bool ran = false;
    auto carried = std::make_shared<int>(1);
    std::weak_ptr<int> watch = carried;
    // The posted task holds a copy of `carried`. Once the local is reset, that copy is the only
    // owner, so `watch` expires only when the task itself is freed.
    EXPECT_TRUE(poster.postCall([&ran, carried] { ran = true; }));
    carried.reset();
    dialog.reset();
    EXPECT_TRUE(watch.expired());
    // Posting to a destroyed dialog is refused and returns false.
    EXPECT_FALSE(poster.postCall([&ran] { ran = true; }));
    // Running events would run any task still queued, so `ran` staying false shows none was left.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
