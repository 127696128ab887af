#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace pontel {

// Angles of the ZelpoM Euler module for a rotation matrix: for
// m = Rx(a) * Ry(b) * Rz(c) with |b| < pi/2 the result is (a, b, c).
Eigen::Vector3d outputEulerAngles(const Eigen::Matrix3d& m);

struct YawPitchRoll {
    float yaw = 0.0F;
    float pitch = 0.0F;
    float roll = 0.0F;
};

// m = Rz(yaw) * Ry(pitch) * Rx(roll).
YawPitchRoll eulerAnglesZYX(const Eigen::Matrix3f& m);

// q_z(yaw) * q_y(pitch) * q_x(roll); the inverse of eulerAnglesZYX away from
// pitch = +-pi/2.
Eigen::Quaterniond quaternionFromRollPitchYaw(double roll, double pitch, double yaw);

// Argument of asin: measured ratios can leave [-1, 1] through noise, and a
// 0/0 ratio (level LEDs over a degenerate model) counts as level.
template <typename T>
T clampUnit(T x) {
    if (std::isnan(x))
        return T(0);
    return std::clamp(x, T(-1), T(1));
}

}  // namespace pontel
