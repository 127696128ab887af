// sorvint's window as a person uses it: what grows with the frame, the Tab
// order through the groups and the algorithm dialog, its own icon, and a
// message log with a line limit.

#include "emulator/app/tests/emulator_fixture.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QStyle>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace sorvint_test;
namespace ctl = sorvint::ctl;
namespace fix = sorvint::fix;

// A control as (0 for the main dialog, 1 for the "Manual" dialog, id).
using Stop = std::pair<int, int>;

// The id is the number after the three-letter "ctl" prefix. The side is 0 only when the widget's
// direct parent is the main dialog's widget, so any other parent counts as the "Manual" dialog.
// For example, "ctl12" directly under the main window gives {0, 12}. A null widget or a name
// without the prefix gives {-1, 0}, which matches no expected stop and so shows as a mismatch.
Stop stopOf(sorvint::SimulatorDlg& dialog, QWidget* widget) {
    if (!widget || !widget->objectName().startsWith("ctl"))
        return {-1, 0};
    const int id = widget->objectName().mid(3).toInt();
    return {widget->parentWidget() == dialog.widget() ? 0 : 1, id};
}

// Holds one entry per Tab press, starting with the control the test focuses first; the test
// expects focus to wrap back to that first control after the last entry.
std::vector<Stop> expectedTabOrder() {
    std::vector<Stop> order;
    auto main = [&order](std::initializer_list<int> ids) {
        for (int id : ids)
            order.push_back({0, id});
    };
    // Beacon Configuration: the buttons, the table and the LED rows, then the form and the batch.
    main({ctl::kCreate, ctl::kLedBits, ctl::kDelete, ctl::kBeaconList});
    // Each LED row is its enable box followed by its x, y and z edits at index 3 * led + axis, so
    // LED 1's y edit is kOffsetEdits[4].
    for (int led = 0; led < 3; ++led) {
        order.push_back({0, ctl::kLedEnables[led]});
        for (int axis = 0; axis < 3; ++axis)
            order.push_back({0, ctl::kOffsetEdits[3 * led + axis]});
    }
    main({ctl::kApply, ctl::kBeaconId, ctl::kLed0, ctl::kLed1, ctl::kLed2, ctl::kUpdate, ctl::kBatchCount,
          ctl::kBatchCreate});
    // Beacon Position: the path type, then the "Manual" dialog below it.
    main({ctl::kPathType});
    // The "Manual" dialog interleaves slider and value for each of its six fields, then has its
    // update button, then min and max pairs and the range update button.
    for (int i = 0; i < 6; ++i) {
        order.push_back({1, fix::kSliders[i]});
        order.push_back({1, fix::kValues[i]});
    }
    order.push_back({1, fix::kUpdateValues});
    for (int i = 0; i < 6; ++i) {
        order.push_back({1, fix::kMins[i]});
        order.push_back({1, fix::kMaxs[i]});
    }
    order.push_back({1, fix::kUpdateRange});
    // Network Configuration, then Message Log.
    main({ctl::kNaturalPoint, ctl::kCameraPort, ctl::kCameraInterface, ctl::kCameraHost, ctl::kCameraSent,
          ctl::kHubListener, ctl::kListenPort, ctl::kListenInterface, ctl::kReceived, ctl::kRouterType, ctl::kHubSender,
          ctl::kHubPort, ctl::kHubInterface, ctl::kHubHost, ctl::kHubSent, ctl::kDisplayLogData, ctl::kWriteToFile,
          ctl::kClearLog, ctl::kLogList});
    return order;
}

TEST_F(EmulatorTest, TabFollowsTheGroupsThroughTheAlgorithmDialogAndLeavesTheTable) {
    start();
    batchCreate(2);
    auto& table = dialog->listView(ctl::kBeaconList);
    ASSERT_EQ(table.selectedRows(), std::vector<int>{0});
    dialog->restore();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->widget()));
    ASSERT_TRUE(dialog->fixDialog().isVisible());

    // Focus starts on Create, the first expected stop, and the stop is recorded before each press,
    // so `visited` lines up index for index with `expected`.
    dialog->button(ctl::kCreate).setFocus();
    const std::vector<Stop> expected = expectedTabOrder();
    std::vector<Stop> visited;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        visited.push_back(stopOf(*dialog, QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, expected);
    // After one press per stop, focus has come back to Create, so the order closes into a cycle.
    EXPECT_EQ(stopOf(*dialog, QApplication::focusWidget()), Stop(0, ctl::kCreate));
    // Passing through the table must leave its selection on row 0, where batchCreate put it.
    EXPECT_EQ(table.selectedRows(), std::vector<int>{0});

    table.setFocus();
    // Arrow keys move inside the table while Tab leaves it: Down moves the selection to row 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(table.selectedRows(), std::vector<int>{1});
    // Backtab from the table lands on Delete, the stop just before the table, and keeps row 1
    // selected.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(stopOf(*dialog, QApplication::focusWidget()), Stop(0, ctl::kDelete));
    EXPECT_EQ(table.selectedRows(), std::vector<int>{1});
}

TEST_F(EmulatorTest, ALargerWindowGoesToTheBeaconTableAndTheLogAndNothingIsCutOff) {
    start();
    dialog->restore();
    QWidget* window = dialog->widget();
    // The minimum size is the main layout converted from dialog units to pixels, and every visible
    // direct child must fit inside the window at that size.
    const platform::PixelRect layout = dialog->toPixels({0, 0, sorvint::kMainWidth, sorvint::kMainHeight});
    EXPECT_EQ(window->minimumSize(), QSize(layout.width, layout.height));
    window->resize(window->minimumSize());
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden())
            continue;
        EXPECT_TRUE(window->rect().contains(child->geometry())) << child->objectName().toStdString();
    }

    auto at = [this](int id) { return dialog->control<platform::Control>(id).geometry(); };
    const auto table = at(ctl::kBeaconList), log = at(ctl::kLogList), form = at(ctl::kBeaconId),
               port = at(ctl::kCameraPort), create = at(ctl::kCreate), clear = at(ctl::kClearLog);
    const QPoint manual = dialog->fixDialog().widget()->pos();

    // The extra 200 by 100 pixels is shared out. The table grows by half (100, 50), and the log
    // moves by the table's growth and grows by the same amount. The form shifts right 100, the
    // network controls move down 50 and Create stays put. Clear Log follows the bottom-right
    // corner (200, 50), and the "Manual" dialog moves right with the form column.
    window->resize(window->width() + 200, window->height() + 100);
    auto moved = [](platform::PixelRect now, platform::PixelRect was, int dx, int dy, int dw, int dh) {
        return now.x == was.x + dx && now.y == was.y + dy && now.width == was.width + dw &&
               now.height == was.height + dh;
    };
    EXPECT_TRUE(moved(at(ctl::kBeaconList), table, 0, 0, 100, 50));
    EXPECT_TRUE(moved(at(ctl::kLogList), log, 100, 50, 100, 50));
    EXPECT_TRUE(moved(at(ctl::kBeaconId), form, 100, 0, 0, 0));
    EXPECT_TRUE(moved(at(ctl::kCameraPort), port, 0, 50, 0, 0));
    EXPECT_TRUE(moved(at(ctl::kCreate), create, 0, 0, 0, 0));
    EXPECT_TRUE(moved(at(ctl::kClearLog), clear, 200, 50, 0, 0));
    EXPECT_EQ(dialog->fixDialog().widget()->pos(), manual + QPoint(100, 0));
}

TEST_F(EmulatorTest, HasItsOwnIconInTheTitleAndTheNotificationAreaWithItsName) {
    start();
    const QIcon icon = dialog->widget()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // Each of the three sizes must come back at exactly that width, not a smaller pixmap.
    for (int size : {16, 32, 64})
        EXPECT_EQ(icon.pixmap(size, size).width(), size);
    const QImage small = icon.pixmap(16, 16).toImage();
    // Comparing against the style's standard computer icon makes a fallback icon fail the test;
    // the tray must show the same 16-pixel image.
    EXPECT_NE(small, QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(16, 16).toImage());
    EXPECT_EQ(dialog->tray().picture().pixmap(16, 16).toImage(), small);
    EXPECT_EQ(dialog->tray().toolTip(), "Sorvint");
}

TEST_F(EmulatorTest, MessageLogKeepsTheLatestTenThousandLines) {
    start();
    // Five lines past the limit drop the oldest five (0 to 4), so the log runs from "Aborted 5" to
    // "Aborted kMaxLogLines + 4", with the selection on the last line.
    for (int i = 0; i < sorvint::kMaxLogLines + 5; ++i)
        dialog->log("Incorrect packet format. Aborted " + std::to_string(i));
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(sorvint::kMaxLogLines));
    EXPECT_EQ(lines.front(), "Incorrect packet format. Aborted 5");
    EXPECT_EQ(lines.back(), "Incorrect packet format. Aborted " + std::to_string(sorvint::kMaxLogLines + 4));
    EXPECT_EQ(dialog->listBox(ctl::kLogList).curSel(), sorvint::kMaxLogLines - 1);
}

}  // namespace
