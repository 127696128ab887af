#pragma once

#include <Eigen/Core>

#include <array>

namespace pontel {

// Per-beacon learnt model of the three LEDs (position mode 7). It lives in the
// beacon's table record and is written only by the positioning code. Values
// are in the beacon's own model frame; the model's pose on stage is
// Rz(modelHeading) * Rx(modelTilt).
//
// The members that are meaningless until the first learnt model are zeroed
// rather than left indeterminate, so copying a fresh record is well defined.
struct LedModel {
    bool modelValid = false;
    std::array<Eigen::Vector3d, 3> modelLeds{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    Eigen::Vector3d modelCentroid = Eigen::Vector3d::Zero();
    // Column i is modelLeds[i] - modelCentroid.
    Eigen::Matrix3d centredModel = Eigen::Matrix3d::Zero();
    double modelTilt = 0.0;     // about the x axis, radians
    double modelHeading = 0.0;  // about the z axis, radians
};

}  // namespace pontel
