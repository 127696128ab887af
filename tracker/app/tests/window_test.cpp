// The tracker's window as a person uses it: its size and what grows with the
// frame, the Tab order, its own icon, and a start minimised that never shows
// the window normal first.

#include "platform/log_view.h"
#include "tracker/app/pontel_layout.h"
#include "tracker/app/tests/test_app.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tracker_app_test;
using namespace pontel::ctl;

// Control ids in the order Tab visits them with the default settings
// ("For Adapter" on hides the three byte-order boxes): the groups from top
// left to bottom right.
const std::vector<int> kTabOrder = {kControllerAddress, kConnect, kResetSettings,
                                    // Network Configuration
                                    kNaturalPoint, kCameraPort, kCameraInterface, kCameraGroup, kCameraReceived,
                                    kDedicatedFrame, kHubListener, kHubPort, kHubInterface, kHubGroup, kHubReceived,
                                    kHubSender, kHubCommandPort, kHubCommandInterface, kHubCommandDestination, kHubSent,
                                    // Output Methods
                                    kInternalOutput, kInternalPort, kInternalInterface, kInternalDestination,
                                    kInternalSent, kZelpomOutput, kZelpomPort, kZelpomInterface, kZelpomDestination,
                                    kZelpomSent, kHeartbeat, kForAdapter,
                                    // Beacon List, its management, the outlier filter
                                    kBeaconList, kLedBits, kLoadList, kSaveList, kResetBeacons, kDeleteBeacons, kLoadVb,
                                    kBeaconListMode, kOutlierFilter, kMinCovariance, kMaxZScore, kMaxIterations,
                                    // Message Log
                                    kRecordTracking, kDisplayLogData, kWriteToFile, kClearLog, kLogList};

int idOf(QWidget* widget) {
    const QString name = widget ? widget->objectName() : QString();
    return name.startsWith("ctl") ? name.mid(3).toInt() : 0;
}

// Shows the dialog normal and active, as a restore does.
void showActive(PontelDialog& d) {
    d.restore();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.widget()));
}

TEST(TrackerWindow, OpensWideEnoughForWholeLogLinesWithinA1366x768Screen) {
    DialogFixture f;
    QWidget* window = f.dialog().widget();
    const platform::PixelRect layout = f.dialog().toPixels({0, 0, kDialogWidth, kDialogHeight});
    EXPECT_EQ(window->minimumSize(), QSize(layout.width, layout.height));
    // With room for a window frame; the dialog units come from the desktop's font.
    EXPECT_LE(window->width(), 1366 - 16);
    EXPECT_LE(window->height(), 768 - 64);

    auto* log = dynamic_cast<platform::LogView*>(f.dialog().listBox(kLogList).widget());
    ASSERT_NE(log, nullptr);
    // What a line has once the list has its vertical scroll bar and frame.
    const int room =
        log->width() - 2 * log->frameWidth() - log->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, log) - 6;
    const QFontMetrics metrics(log->font());
    for (const char* line :
         {"Natural Point Listener resolved: 127.0.0.1:1511", "Chronode Command Sender resolved: 127.0.0.1:23001",
          "Third Party Motion Sender resolved: 127.0.0.1:24100", "Third Party Motion Sender is ready",
          "Local setting file is not found. Default settings applied",
          "Device settings not sent: no controller connection", "Disconnected from Controller: 127.0.0.1:12000"})
        EXPECT_LE(metrics.horizontalAdvance(line), room) << line;
}

TEST(TrackerWindow, ALargerWindowGoesToTheLogAndTheBeaconListAndNothingIsCutOff) {
    DialogFixture f;
    PontelDialog& d = f.dialog();
    showActive(d);
    QWidget* window = d.widget();
    window->resize(window->minimumSize());
    std::map<int, platform::PixelRect> before;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden())
            continue;
        // Inside the window at its smallest.
        EXPECT_TRUE(window->rect().contains(child->geometry())) << child->objectName().toStdString();
        if (int id = idOf(child))
            before[id] = d.control<platform::Control>(id).geometry();
    }

    std::set<int> belowBeaconList = {kLedBits,       kLoadList, kSaveList,       kResetBeacons,
                                     kDeleteBeacons, kLoadVb,   kBeaconListMode, kOutlierFilter};
    belowBeaconList.insert(std::begin(kOutlierControls), std::end(kOutlierControls));

    window->resize(window->width() + 300, window->height() + 120);
    for (const auto& [id, was] : before) {
        SCOPED_TRACE(id);
        const platform::PixelRect now = d.control<platform::Control>(id).geometry();
        int dx = 0, dy = 0, dw = 0, dh = 0;
        if (id == kLogList)
            dw = 300, dh = 120;
        else if (id == kClearLog)
            dx = 300;
        else if (id == kBeaconList)
            dh = 120;
        else if (belowBeaconList.count(id))
            dy = 120;
        EXPECT_EQ(now.x, was.x + dx);
        EXPECT_EQ(now.y, was.y + dy);
        EXPECT_EQ(now.width, was.width + dw);
        EXPECT_EQ(now.height, was.height + dh);
    }
}

TEST(TrackerWindow, TabFollowsTheGroupsAndLeavesTheLists) {
    DialogFixture f;
    PontelDialog& d = f.dialog();
    d.beaconTable().createBeacon(3, {1, 2, 3}, 0);
    d.beaconTable().createBeacon(5, {4, 5, 6}, 0);
    d.refreshBeaconList();
    auto& beacons = d.listView(kBeaconList);
    ASSERT_EQ(beacons.rowCount(), 2);
    beacons.setRowSelected(0, true);
    d.button(kConnect).setEnabled(true);  // as once the lookup has failed
    showActive(d);

    d.edit(kControllerAddress).setFocus();
    std::vector<int> visited;
    for (std::size_t i = 0; i < kTabOrder.size(); ++i) {
        visited.push_back(idOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, kTabOrder);
    EXPECT_EQ(idOf(QApplication::focusWidget()), kControllerAddress);  // round again
    EXPECT_EQ(beacons.selectedRows(), std::vector<int>{0});

    // Shift+Tab leaves the beacon list backwards; arrow keys move inside it.
    beacons.setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(beacons.selectedRows(), std::vector<int>{1});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(idOf(QApplication::focusWidget()), kForAdapter);
    EXPECT_EQ(beacons.selectedRows(), std::vector<int>{1});
}

TEST(TrackerWindow, HasItsOwnIconInTheTitleAndTheNotificationAreaWithItsName) {
    DialogFixture f;
    const QIcon icon = f.dialog().widget()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 64})
        EXPECT_EQ(icon.pixmap(size, size).width(), size);
    const QImage small = icon.pixmap(16, 16).toImage();
    const QImage generic = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(16, 16).toImage();
    EXPECT_NE(small, generic);
    EXPECT_EQ(f.dialog().tray().picture().pixmap(16, 16).toImage(), small);
    EXPECT_EQ(f.dialog().tray().toolTip(), "Tracker");
}

// The window starts minimised. Shown normal and then minimised and hidden, a
// window manager could report the normal state after the hide; the window
// then kept a minimised look that came back with the next restore, and the
// restore request left it hidden.
TEST(TrackerWindow, StartsMinimisedWithoutBeingShownNormalFirst) {
    DialogFixture f;
    PontelDialog& d = f.dialog();
    struct ShowWatch : QObject {
        std::vector<Qt::WindowStates> states;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && !event->spontaneous())
                states.push_back(static_cast<QWidget*>(watched)->windowState());
            return false;
        }
    } watch;
    d.widget()->installEventFilter(&watch);
    d.show();  // as the program does once the dialog is initialised
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    // This desktop has no notification area: the window is minimised, not hidden.
    ASSERT_FALSE(watch.states.empty());
    for (Qt::WindowStates state : watch.states)
        EXPECT_TRUE(state & Qt::WindowMinimized);
    EXPECT_TRUE(d.isMinimized());

    d.onRestoreRequest();
    EXPECT_TRUE(waitFor([&d] { return d.isVisible() && !d.isMinimized(); }));
    EXPECT_TRUE(QTest::qWaitForWindowActive(d.widget()));
    d.widget()->removeEventFilter(&watch);
}

}  // namespace
