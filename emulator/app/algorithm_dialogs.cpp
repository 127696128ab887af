#include "emulator/app/algorithm_dialogs.h"

#include "emulator/app/simulator_layout.h"
#include "platform/data_exchange.h"
#include "platform/number_text.h"

#include <climits>
#include <cmath>

namespace sorvint {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The largest angle in degrees, of the 15 digits its box shows, that stays
// finite when multiplied by pi on its way to radians (DBL_MAX / pi rounded
// down); the way back to degrees then stays finite too.
constexpr double kDegreesLimit = 5.72223497151405e307;

// Truncation toward zero as the original casts did, but a value beyond the
// int range (the value edits take any number) stops at its end instead of
// being undefined.
int truncateToInt(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

// Slider units: thousandths for X, Y, Z, tenths of a degree for RX, RY, RZ.
double sliderScale(int quantity) { return quantity < 3 ? 1000.0 : 10.0; }

}  // namespace

AlgoDlgCircle::AlgoDlgCircle(AlgorithmManager* manager, platform::Dialog* parent)
    : platform::Dialog(parent), manager_(manager) {
    setClientSize(kAlgoWidth, kAlgoHeight);
    addCircleControls(*this);
    const platform::Range<float> coordinate{-1000.0f, 1000.0f};
    exchange()
        .number(circle::kX, x, coordinate)
        .number(circle::kY, y, coordinate)
        .number(circle::kZ, z, coordinate)
        .number(circle::kR, r, platform::Range<int>{-1000, 1000})
        .number(circle::kA, a, platform::Range<float>{0.0f, 360.0f});
    onClicked(circle::kStartStop, [this] { onStartStop(); });
    onClicked(circle::kUpdatePosition, [this] { onUpdate(); });
    onClicked(circle::kUpdateRotation, [this] { onUpdate(); });
    onClicked(circle::kPulse, [this] { pulse(); });
    updateData(false);
}

void AlgoDlgCircle::onStartStop() {
    if (!updateData(true))
        return;
    if (running)
        stop();
    else
        start();
}

void AlgoDlgCircle::onUpdate() {
    if (updateData(true))
        manager_->applyDialogValues();
}

void AlgoDlgCircle::showValues(const PoseParameters& p) {
    x = static_cast<float>(p[12]);
    y = static_cast<float>(p[13]);
    z = static_cast<float>(p[14]);
    a = static_cast<float>(p[3] * 180.0 / kPi);
    r = truncateToInt(static_cast<float>(p[15]));
    updateData(false);
    if (updateData(true))
        manager_->applyDialogValues();
}

void AlgoDlgCircle::readValues(PoseParameters& p) {
    p[12] = x;
    p[13] = y;
    p[14] = z;
    p[15] = r;
    // The tilt is a rotation about the X axis; the other two stay identity.
    const double tilt[12] = {1, 0, 0, a * kPi / 180.0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i)
        p[i] = tilt[i];
}

void AlgoDlgCircle::pulse() { manager_->pulse(); }

void AlgoDlgCircle::setCurrentRunning(bool run) {
    const int row = manager_->currentBeacon();
    if (row == -1)
        return;
    auto it = manager_->beaconTemplates().find(row);
    if (it != manager_->beaconTemplates().end())
        manager_->stateFor(row, it->second).running = run;
}

void AlgoDlgCircle::start() {
    running = 1;
    button(circle::kStartStop).setText("Stop");
    setCurrentRunning(true);
}

void AlgoDlgCircle::stop() {
    running = 0;
    button(circle::kStartStop).setText("Start");
    setCurrentRunning(false);
}

void AlgoDlgCircle::setShown(bool shown) { shown ? show() : hide(); }

AlgoDlgFix::AlgoDlgFix(AlgorithmManager* manager, platform::Dialog* parent)
    : platform::Dialog(parent), manager_(manager) {
    setClientSize(kAlgoWidth, kAlgoHeight);
    addFixControls(*this);
    auto& dx = exchange();
    // No range check, only a limit: a position becomes a float on the wire
    // and an angle is multiplied by pi.
    for (int i = 0; i < kQuantities; ++i)
        dx.numberWithin(fix::kValues[i], values[i], i < 3 ? platform::kFloatDoubleLimit : kDegreesLimit);
    for (int i = 0; i < kQuantities; ++i) {
        const double limit = i < 3 ? 100.0 : 720.0;
        dx.number(fix::kMins[i], mins[i], platform::Range<double>{-limit, limit});
        dx.number(fix::kMaxs[i], maxs[i], platform::Range<double>{-limit, limit});
    }
    onClicked(fix::kUpdateValues, [this] { onUpdateValues(); });
    onClicked(fix::kUpdateRange, [this] { onUpdateRange(); });
    onScroll([this](int id) { onSliderMoved(id); });
    // As the dialog's first display: show the members, then take the ranges.
    updateData(false);
    onUpdateRange();
}

void AlgoDlgFix::setPositionsAndApply() {
    for (int i = 0; i < kQuantities; ++i)
        slider(fix::kSliders[i]).setPosition(truncateToInt(values[i] * sliderScale(i)));
    manager_->applyDialogValues();
}

void AlgoDlgFix::onUpdateValues() {
    if (!updateData(true))
        return;
    setPositionsAndApply();
}

void AlgoDlgFix::onUpdateRange() {
    if (!updateData(true))
        return;
    for (int i = 0; i < kQuantities; ++i)
        slider(fix::kSliders[i])
            .setRange(truncateToInt(mins[i] * sliderScale(i)), truncateToInt(maxs[i] * sliderScale(i)));
    setPositionsAndApply();
}

void AlgoDlgFix::onSliderMoved(int id) {
    for (int i = 0; i < kQuantities; ++i) {
        if (fix::kSliders[i] == id) {
            values[i] = slider(id).position() / sliderScale(i);
            updateData(false);
        }
    }
    manager_->applyDialogValues();
}

void AlgoDlgFix::showValues(const PoseParameters& p) {
    for (int i = 0; i < 3; ++i) {
        values[i] = p[12 + i];
        values[3 + i] = p[16 + i] * 180.0 / kPi;
    }
    updateData(false);
    onUpdateRange();
}

void AlgoDlgFix::readValues(PoseParameters& p) {
    for (int i = 0; i < 3; ++i) {
        p[12 + i] = values[i];
        p[16 + i] = values[3 + i] * kPi / 180.0;
    }
}

void AlgoDlgFix::pulse() { manager_->pulse(); }

void AlgoDlgFix::start() { stop(); }

void AlgoDlgFix::stop() {
    // A fixed pose never runs: start and stop both clear the flag.
    const int row = manager_->currentBeacon();
    if (row == -1)
        return;
    auto it = manager_->beaconTemplates().find(row);
    if (it != manager_->beaconTemplates().end())
        manager_->stateFor(row, it->second).running = false;
}

void AlgoDlgFix::setShown(bool shown) { shown ? show() : hide(); }

}  // namespace sorvint
