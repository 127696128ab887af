/*
 * Converts between rotation matrices, angle triples and quaternions. outputEulerAngles reads a
 * double matrix in the x-y-z order, and eulerAnglesZYX reads a float matrix in the z-y-x order.
 * Both handle the case where the middle angle is ±pi/2 by fixing one outer angle at zero.
 */
#include "tracker/positioning/euler_angles.h"

#include <cmath>

namespace pontel {

Eigen::Vector3d outputEulerAngles(const Eigen::Matrix3d& m) {
    // This is |cos b|, since row 0 is (cos b cos c, -cos b sin c, sin b).
    const double sy = std::sqrt(m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1));
    const double b = std::atan2(-m(0, 2), sy);
    double a = 0.0;
    double c = 0.0;
    if (sy > 1e-12) {
        a = std::atan2(m(1, 2), m(2, 2));
        c = std::atan2(m(0, 1), m(0, 0));
    } else {
        const double s = m(0, 2) > 0.0 ? 1.0 : -1.0;
        c = s * std::atan2(-m(2, 1), m(1, 1));
    }
    // Negated as a whole, so a degenerate first angle is -0.0.
    return {-a, -b, -c};
}

YawPitchRoll eulerAnglesZYX(const Eigen::Matrix3f& m) {
    YawPitchRoll r;
    const float cp = std::sqrt(m(2, 1) * m(2, 1) + m(2, 2) * m(2, 2));
    r.pitch = std::atan2(-m(2, 0), cp);
    // The threshold is coarser than the double version's because of float rounding.
    if (cp > 1e-5F) {
        r.yaw = std::atan2(m(1, 0), m(0, 0));
        r.roll = std::atan2(m(2, 1), m(2, 2));
    } else {
        const float s = m(2, 0) > 0.0F ? 1.0F : -1.0F;
        r.yaw = 0.0F;
        r.roll = s * std::atan2(-m(0, 1), m(1, 1));
    }
    return r;
}

Eigen::Quaterniond quaternionFromRollPitchYaw(double roll, double pitch, double yaw) {
    return Eigen::Quaterniond(Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitZ()) *
                              Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY()) *
                              Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX()));
}

}  // namespace pontel
