// The relay window driven by the keyboard, as a person at a show console
// would: Tab walks the groups and never stays inside a table, and the tuner
// box takes what was typed once the typing is done.

#include "relay/app/comm_widget.h"
#include "relay/app/quorvane.h"
#include "relay/app/system_log.h"
#include "relay/app/tests/test_app.h"
#include "relay/app/tests/window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

using relay_test::waitFor;
using relay_test::WindowFixture;

// A started window, shown and active, with rows in both tables so that a
// table that keeps Tab for itself has cells to move through.
class KeyboardFixture : public WindowFixture {
public:
    KeyboardFixture() {
        window->trackables().add("7");
        window->trackables().add("12");
        window->show();
        window->activateWindow();
        active = waitFor([this] { return QApplication::activeWindow() == window.get(); });
    }

    QString focused() const {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            return "(none)";
        return w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
    }

    // Presses `key` on the focused widget and names where the focus went.
    QString press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            return "(none)";
        QTest::keyClick(w, key, modifiers);
        return focused();
    }

    bool active = false;
};

// Whether `dock` is the tab in front; one behind is moved out of sight.
bool inFront(const QDockWidget* dock) { return !dock->visibleRegion().isEmpty(); }

TEST(QuorvaneKeyboard, TabWalksTheGroupsFromTopLeftToBottomRightAndLeavesTheTables) {
    KeyboardFixture f;
    ASSERT_TRUE(f.active);
    auto& ui = f.window->form();
    ASSERT_GT(ui.trackablesListTableView->model()->rowCount(), 1);
    ASSERT_GT(ui.widget->systemLogTableView->model()->rowCount(), 1);
    ASSERT_TRUE(inFront(ui.commDockWidget));
    ASSERT_FALSE(inFront(ui.paramDockWidget));
    ui.trackablesListTableView->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitFor([&] { return f.focused() == "trackablesListTableView"; }));

    // Left dock, the log in the middle, then the right dock's two tabs.
    const std::vector<QString> connections{
        "inputMSEdit", "msReceivedEdit", "msPortEdit",   "msInterAddressEdit",   "msMCAddressEdit",
        "outputBEdit", "outBSentEdit",   "outBPortEdit", "outBInterAddressEdit", "outBAddressEdit"};
    const std::vector<QString> parameters{"zelpoIntNetOrderEdit",  "zelpoFloatNetOrderEdit", "coordinateScreenEdit",
                                          "outBeaconPositionEdit", "outLEDPositionEdit",     "outOrientationEdit",
                                          "outQuaternionEdit",     "frameRateEdit",          "outTimeStampEdit",
                                          "outAccelerationEdit",   "useOriginalPosEdit",     "qStdTunerValueEdit",
                                          "qStdTunerSlider"};
    std::vector<QString> forward{"loadTrackablesListButton", "saveTrackablesListButton", "resetTrackablesListButton",
                                 "deleteTrackableButton",    "trackableConfigComboBox",  "systemLogTableView",
                                 "enableLogCheckBox",        "logDataCheckBox",          "logToFileCheckBox",
                                 "autoscrollCheckBox",       "clearSystemLogButton"};
    forward.insert(forward.end(), connections.begin(), connections.end());
    forward.insert(forward.end(), parameters.begin(), parameters.end());
    // Last the tab bar under the right dock, whose arrow keys switch the tabs.
    forward.push_back("QTabBar");
    forward.push_back("trackablesListTableView");

    std::vector<QString> walked;
    for (std::size_t i = 0; i < forward.size(); ++i) {
        walked.push_back(f.press(Qt::Key_Tab));
        if (walked.back() == "outBAddressEdit") {
            EXPECT_TRUE(inFront(ui.commDockWidget));
        }
        if (walked.back() == "zelpoIntNetOrderEdit") {
            EXPECT_TRUE(inFront(ui.paramDockWidget)) << "the tab with the focus comes to the front";
        }
    }
    ASSERT_EQ(walked.size(), forward.size());
    for (std::size_t i = 0; i < forward.size(); ++i)
        EXPECT_EQ(walked[i], forward[i]) << "Tab number " << i + 1;

    // Shift+Tab goes back out of each table, and back into the other tab.
    EXPECT_EQ(f.press(Qt::Key_Backtab, Qt::ShiftModifier), QString("QTabBar"));
    ui.zelpoIntNetOrderEdit->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(f.press(Qt::Key_Backtab, Qt::ShiftModifier), QString("outBAddressEdit"));
    EXPECT_TRUE(inFront(ui.commDockWidget));
    ui.widget->systemLogTableView->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(f.press(Qt::Key_Backtab, Qt::ShiftModifier), QString("trackableConfigComboBox"));

    // The arrow keys still move inside a table.
    ui.widget->systemLogTableView->setFocus(Qt::OtherFocusReason);
    ui.widget->systemLogTableView->setCurrentIndex(ui.widget->systemLogTableView->model()->index(0, 2));
    EXPECT_EQ(f.press(Qt::Key_Down), QString("systemLogTableView"));
    EXPECT_EQ(ui.widget->systemLogTableView->currentIndex().row(), 1);
}

// The box keeps what is typed until Enter or leaving it; then the slider
// takes the typed value times 100, truncated toward zero, and the box and the
// configuration show the slider's value.
TEST(QuorvaneKeyboard, TunerBoxTakesTheTypedValueWhenTheTypingIsDone) {
    KeyboardFixture f;
    ASSERT_TRUE(f.active);
    auto& ui = f.window->form();
    const relay::SysConfig& config = *f.window->sysConfig();
    ui.paramDockWidget->raise();
    ASSERT_TRUE(waitFor([&] { return ui.qStdTunerValueEdit->isVisible(); }));
    QLineEdit* text = ui.qStdTunerValueEdit->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);

    struct Case {
        const char* typed;
        Qt::Key done;
        const char* shown;
        int slider;
    };
    // The second 0.29 leaves the slider where it is: the box still shows 0.28.
    for (const Case& c : {Case{"1.5", Qt::Key_Return, "1.50", 150}, Case{"0.29", Qt::Key_Return, "0.28", 28},
                          Case{"0.29", Qt::Key_Return, "0.28", 28}, Case{"-2.55", Qt::Key_Tab, "-2.54", -254},
                          Case{"-4", Qt::Key_Enter, "-4.00", -400}, Case{"2", Qt::Key_Return, "2.00", 200}}) {
        ui.qStdTunerValueEdit->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return f.focused() == "qStdTunerValueEdit"; })) << c.typed;
        ui.qStdTunerValueEdit->selectAll();
        QTest::keyClicks(text, c.typed);
        EXPECT_EQ(text->text(), QString(c.typed)) << "nothing is written back while typing";
        QTest::keyClick(ui.qStdTunerValueEdit, c.done);
        EXPECT_EQ(ui.qStdTunerValueEdit->text(), QString(c.shown)) << c.typed;
        EXPECT_EQ(ui.qStdTunerSlider->value(), c.slider) << c.typed;
        EXPECT_DOUBLE_EQ(config.tuner, c.slider / 100.0) << c.typed;
    }

    // The slider moves the box, and every slider position stays put.
    for (int v : {29, 57, -255, 1}) {
        ui.qStdTunerSlider->setValue(v);
        EXPECT_EQ(ui.qStdTunerSlider->value(), v);
        EXPECT_DOUBLE_EQ(ui.qStdTunerValueEdit->value(), v / 100.0);
        EXPECT_DOUBLE_EQ(config.tuner, v / 100.0);
    }
}

}  // namespace
