#pragma once

#include "tracker/positioning/led_model.h"

#include <Eigen/Core>

#include <array>
#include <optional>

namespace pontel {

// The LEDs of one beacon seen in the current frame, by LED index 0..2. The
// positions already carry the controller's offset.
struct BeaconLeds {
    std::array<Eigen::Vector3d, 3> position{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    std::array<bool, 3> present{};

    // Indices outside 0..2 are not LEDs of a beacon and are ignored.
    void set(int index, const Eigen::Vector3d& p) {
        if (index < 0 || index > 2)
            return;
        position[static_cast<std::size_t>(index)] = p;
        present[static_cast<std::size_t>(index)] = true;
    }
    int count() const { return int(present[0]) + int(present[1]) + int(present[2]); }
};

// The beacon's position in this frame by position mode: 0..6 combine the seen
// LEDs, 7 uses (and keeps learning) the beacon's LED model. No value means the
// beacon has no position in this frame.
std::optional<Eigen::Vector3d> beaconPosition(int positionMode, const BeaconLeds& leds, LedModel& model);

// Modes 0..6; any other mode gives no position.
std::optional<Eigen::Vector3d> ledCombinationPosition(int positionMode, const BeaconLeds& leds);

// Mode 7. Gives a position whenever at least one LED is seen (no value only
// without any LED); learns the model from three LEDs and updates its angles
// from two.
std::optional<Eigen::Vector3d> ledModelPosition(LedModel& model, const BeaconLeds& leds);

// Learns the model from the three LED positions. Degenerate (or non-finite)
// layouts leave the angles and validity alone (the model positions are still
// replaced).
void updateLedModel(LedModel& model, const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2);

// The model's pose on stage, Rz(heading) * Rx(tilt).
Eigen::Matrix3d ledModelPose(const LedModel& model);

}  // namespace pontel
