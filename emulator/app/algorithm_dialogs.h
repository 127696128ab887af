#pragma once
// The two algorithm dialogs that edit the selected beacon's pose parameters:
// "Manual" (a fixed pose on sliders) and "Circle" (centre, radius and tilt,
// with start, stop and single steps). Both forward to the algorithm manager;
// angles are degrees here and radians in the parameters.

#include "emulator/engine/algorithms.h"
#include "platform/dialog.h"

#include <array>

namespace sorvint {

class AlgoDlgCircle final : public platform::Dialog, public DialogInterface {
public:
    AlgoDlgCircle(AlgorithmManager* manager, platform::Dialog* parent);

    void showValues(const PoseParameters& p) override;
    void readValues(PoseParameters& p) override;
    void pulse() override;
    void start() override;
    void stop() override;
    void setShown(bool shown) override;

    // Form values.
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int r = 1;
    float a = 0.0f;  // degrees
    int running = 1;

private:
    void onStartStop();
    void onUpdate();
    void setCurrentRunning(bool run);

    AlgorithmManager* manager_;
};

class AlgoDlgFix final : public platform::Dialog, public DialogInterface {
public:
    // Quantities in the order X, Y, Z, RX, RY, RZ.
    static constexpr int kQuantities = 6;

    AlgoDlgFix(AlgorithmManager* manager, platform::Dialog* parent);

    void showValues(const PoseParameters& p) override;
    void readValues(PoseParameters& p) override;
    void pulse() override;
    void start() override;
    void stop() override;
    void setShown(bool shown) override;

    // Form values: positions, angles in degrees, and the slider ranges.
    std::array<double, kQuantities> values{};
    std::array<double, kQuantities> mins{-10, -10, -10, -360, -360, -360};
    std::array<double, kQuantities> maxs{10, 10, 10, 360, 360, 360};

private:
    void onUpdateValues();
    void onUpdateRange();
    void setPositionsAndApply();
    void onSliderMoved(int id);

    AlgorithmManager* manager_;
};

}  // namespace sorvint
