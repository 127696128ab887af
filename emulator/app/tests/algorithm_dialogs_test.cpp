/*
 * Drives the emulator's two algorithm dialogs through their Qt widgets and checks what reaches the
 * algorithm manager, the beacon list and the pending orientation. The fixture starts the dialog
 * and creates two beacons, leaving row 0 selected on the Manual path type; chooseCircle switches
 * it to Circle the way the combo box does. Buttons are clicked and sliders moved on the raw Qt
 * widgets so that the dialogs react as they would to a user, while writes through the platform
 * wrappers stand for the program's own updates.
 */
#include "emulator/app/tests/emulator_fixture.h"
#include "platform/number_text.h"

#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace sorvint_test;
namespace fix = sorvint::fix;
namespace circle = sorvint::circle;

constexpr double kPi = 3.14159265358979323846;

// Clicks the Qt button itself, so the dialog's click handler runs as it would for a user.
void click(platform::Dialog& dialog, int id) { static_cast<QPushButton*>(dialog.button(id).widget())->click(); }

QSlider* rawSlider(platform::Dialog& dialog, int id) { return static_cast<QSlider*>(dialog.slider(id).widget()); }

class AlgorithmDialogs : public EmulatorTest {
protected:
    void SetUp() override {
        start();
        batchCreate(2);  // row 0 selected, "Manual"
    }
    // The pose parameters the manager holds for a row and template. As the cases below show, 12 to
    // 14 hold the position and 16 to 18 the rotation in radians.
    const sorvint::PoseParameters& parameters(int row, int templateId) {
        return dialog->algorithms().stateFor(row, templateId).parameters;
    }
    void chooseCircle() {
        dialog->comboBox(sorvint::ctl::kPathType).setCurSel(1);
        dialog->onPathTypeChanged();
    }
    // The position column of row 0 as the list shows it.
    std::string shownPosition() { return dialog->listView(sorvint::ctl::kBeaconList).itemText(0, 4); }
};

TEST_F(AlgorithmDialogs, AUserMoveOfEachSliderSetsItsParameterAndThePose) {
    auto& dlg = dialog->fixDialog();
    struct Case {
        int quantity;
        int position;
        double value;   // in the value edit
        int parameter;  // index in the pose parameters
        double parameterValue;
    };
    // Slider positions are thousandths for X, Y and Z and tenths of a degree for RX, RY and RZ. So
    // 500 gives 0.5, and 900 gives 90 degrees, stored as pi/2.
    const Case cases[] = {
        {0, 500, 0.5, 12, 0.5},    {1, -2500, -2.5, 13, -2.5},   {2, 10000, 10, 14, 10},
        {3, 900, 90, 16, kPi / 2}, {4, -450, -45, 17, -kPi / 4}, {5, 3600, 360, 18, 2 * kPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        rawSlider(dlg, fix::kSliders[c.quantity])->setSliderPosition(c.position);  // as a drag does
        EXPECT_EQ(dlg.values[c.quantity], c.value);
        EXPECT_EQ(dlg.edit(fix::kValues[c.quantity]).text(), platform::formatDouble(c.value));
        EXPECT_NEAR(parameters(0, sorvint::kFixTemplate)[c.parameter], c.parameterValue, 1e-12);
    }
    // After the loop X, Y and Z are 0.5, -2.5 and 10, each printed with two decimals in six
    // characters.
    EXPECT_EQ(shownPosition(), "  0.50,  -2.50,  10.00");
    const auto& orientation = dialog->beacons()[0]->pendingOrientation->angles;
    EXPECT_NEAR(orientation[0], kPi / 2, 1e-12);

    // A write by the program moves nothing else.
    dlg.slider(fix::kSliders[0]).setPosition(-7000);
    // The wrapper's setPosition stands for a write by the program, so both the value and the
    // parameter keep 0.5.
    EXPECT_EQ(dlg.values[0], 0.5);
    EXPECT_EQ(parameters(0, sorvint::kFixTemplate)[12], 0.5);
}

TEST_F(AlgorithmDialogs, ManualUpdateButtonsMoveTheSlidersAndTheirRanges) {
    auto& dlg = dialog->fixDialog();
    dlg.edit(fix::kValues[0]).setText("0.5");
    click(dlg, fix::kUpdateValues);
    EXPECT_EQ(dlg.slider(fix::kSliders[0]).position(), 500);
    EXPECT_EQ(shownPosition(), "  0.50,   0.00,   0.00");

    dlg.edit(fix::kMins[0]).setText("-1");
    dlg.edit(fix::kMaxs[0]).setText("1");
    click(dlg, fix::kUpdateRange);
    EXPECT_EQ(dlg.slider(fix::kSliders[0]).rangeMin(), -1000);
    EXPECT_EQ(dlg.slider(fix::kSliders[0]).rangeMax(), 1000);
    // The RX slider keeps its range of -3600 to 3600, that is, plus or minus 360 degrees in
    // tenths.
    EXPECT_EQ(dlg.slider(fix::kSliders[3]).rangeMin(), -3600);

    // A range outside its check: the prompt, nothing applied.
    dlg.edit(fix::kMaxs[3]).setText("721");
    click(dlg, fix::kUpdateRange);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "Please enter a number between -720 and 720.");
    // Since the prompt came, the RX maximum is still the old 3600.
    EXPECT_EQ(dlg.slider(fix::kSliders[3]).rangeMax(), 3600);
}

TEST_F(AlgorithmDialogs, AnotherManualBeaconAndBackShowsTheFirstBeaconsValues) {
    auto& dlg = dialog->fixDialog();
    rawSlider(dlg, fix::kSliders[3])->setSliderPosition(333);
    // 333 in tenths is 33.3 degrees. The second beacon starts at 0, and the first gets its own
    // values back.
    EXPECT_EQ(dlg.values[3], 33.3);
    selectRows({1});
    EXPECT_EQ(dlg.values[3], 0.0);
    selectRows({0});
    EXPECT_EQ(dlg.edit(fix::kValues[3]).text(), "33.3");
    EXPECT_EQ(dlg.slider(fix::kSliders[3]).position(), 333);
}

TEST_F(AlgorithmDialogs, CircleStopsPulsesAndStartsAgain) {
    chooseCircle();
    auto& dlg = dialog->circleDialog();
    EXPECT_FALSE(dialog->fixDialog().widget()->isVisibleTo(dialog->widget()));
    const auto& state = dialog->algorithms().stateFor(0, sorvint::kCircleTemplate);
    auto angle = [&] { return static_cast<sorvint::CircleAlgo&>(*state.algorithm).angle; };
    // Right after Circle is chosen the angle is 2, and each frame tick adds 2.
    EXPECT_EQ(angle(), 2.0f);
    dialog->fireTimer(sorvint::kFrameTimer);
    EXPECT_EQ(angle(), 4.0f);

    click(dlg, circle::kStartStop);
    EXPECT_EQ(dlg.button(circle::kStartStop).text(), "Start");
    EXPECT_FALSE(state.running);
    dialog->fireTimer(sorvint::kFrameTimer);
    EXPECT_EQ(angle(), 4.0f);
    // While stopped, each Pulse adds one step of 2, so two pulses go from 4 to 8 and running stays
    // false.
    click(dlg, circle::kPulse);
    click(dlg, circle::kPulse);
    EXPECT_EQ(angle(), 8.0f);
    EXPECT_FALSE(state.running);

    click(dlg, circle::kStartStop);
    EXPECT_EQ(dlg.button(circle::kStartStop).text(), "Stop");
    dialog->fireTimer(sorvint::kFrameTimer);
    EXPECT_EQ(angle(), 10.0f);
}

TEST_F(AlgorithmDialogs, CircleFormSetsCentreRadiusAndTilt) {
    chooseCircle();
    auto& dlg = dialog->circleDialog();
    dlg.edit(circle::kX).setText("1");
    dlg.edit(circle::kR).setText("2");
    dlg.edit(circle::kA).setText("90");
    // Update Position takes the tilt from A as well: 90 degrees becomes pi/2 in p[3], next to the
    // centre x in p[12] and the radius in p[15].
    click(dlg, circle::kUpdatePosition);
    const auto& p = parameters(0, sorvint::kCircleTemplate);
    EXPECT_EQ(p[12], 1.0);
    EXPECT_EQ(p[15], 2.0);
    EXPECT_NEAR(p[3], kPi / 2, 1e-6);
    // A circle of radius 2 about (1, 0, 0) in the plane y = 0.
    const auto pose = dialog->algorithms().computePose(0).first;
    // A 90-degree tilt puts the circle in the plane y = 0, with radius 2 about x = 1.
    EXPECT_NEAR(pose.y(), 0.0, 1e-6);
    EXPECT_NEAR(std::hypot(pose.x() - 1.0, pose.z()), 2.0, 1e-6);

    dlg.edit(circle::kA).setText("360");
    click(dlg, circle::kUpdateRotation);
    const auto full = dialog->algorithms().computePose(0);
    dlg.edit(circle::kA).setText("0");
    click(dlg, circle::kUpdateRotation);
    const auto none = dialog->algorithms().computePose(0);
    // A tilt of 360 degrees gives the same pose as a tilt of 0.
    EXPECT_NEAR((full.first - none.first).norm(), 0.0, 1e-6);

    // Out of its range: the prompt, nothing applied.
    dlg.edit(circle::kX).setText("1001");
    click(dlg, circle::kUpdatePosition);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "Please enter a number between -1000 and 1000.");
    // After the prompt, the centre x is still 1.
    EXPECT_EQ(p[12], 1.0);
}

TEST_F(AlgorithmDialogs, SwitchingToManualAndBackKeepsTheCircle) {
    chooseCircle();
    dialog->fireTimer(sorvint::kFrameTimer);
    auto& dlg = dialog->circleDialog();
    dlg.edit(circle::kR).setText("3");
    click(dlg, circle::kUpdatePosition);
    dialog->comboBox(sorvint::ctl::kPathType).setCurSel(0);
    dialog->onPathTypeChanged();
    EXPECT_TRUE(dialog->fixDialog().widget()->isVisibleTo(dialog->widget()));
    chooseCircle();
    EXPECT_EQ(dlg.edit(circle::kR).text(), "3");
    const auto& state = dialog->algorithms().stateFor(0, sorvint::kCircleTemplate);
    // The angle is still the 4 from before the switch, so choosing Circle again neither restarts
    // nor steps it.
    EXPECT_EQ(static_cast<sorvint::CircleAlgo&>(*state.algorithm).angle, 4.0f);
}

}  // namespace
