/*
 * Tests the Euler angle helpers against rotations built directly from Eigen angle-axis products.
 * outputEulerAngles must give back a, b and c of Rx(a) Ry(b) Rz(c), including the sign of zero it
 * reports. quaternionFromRollPitchYaw must apply roll about x, then pitch about y, then yaw about
 * z. eulerAnglesZYX must recover those three angles from the float rotation matrix of such a
 * quaternion.
 */
#include "tracker/positioning/euler_angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pontel {
namespace {

using Eigen::AngleAxisd;
using Eigen::Vector3d;
using std::numbers::pi;

// Rotates about x by a, then y by b, then z by c, multiplied left to right in the order the angles
// are read.
Eigen::Matrix3d xyz(double a, double b, double c) {
    return (AngleAxisd(a, Vector3d::UnitX()) * AngleAxisd(b, Vector3d::UnitY()) * AngleAxisd(c, Vector3d::UnitZ()))
        .toRotationMatrix();
}

TEST(OutputEulerAngles, InvertsRotationsAboutXThenYThenZ) {
    // b stays inside (-pi/2, pi/2) and a and c inside (-pi, pi), where the three angles are
    // unique.
    for (double a : {-3.0, -1.2, 0.0, 0.4, 2.9})
        for (double b : {-1.5, -0.7, 0.0, 0.3, 1.5})
            for (double c : {-2.5, -0.1, 0.0, 1.0, 3.1}) {
                SCOPED_TRACE(::testing::Message() << a << " " << b << " " << c);
                const Vector3d angles = outputEulerAngles(xyz(a, b, c));
                EXPECT_NEAR(angles[0], a, 1e-9);
                EXPECT_NEAR(angles[1], b, 1e-9);
                EXPECT_NEAR(angles[2], c, 1e-9);
            }
}

TEST(OutputEulerAngles, GimbalLockAndIdentity) {
    struct Row {
        const char* name;
        Eigen::Matrix3d m;
        Vector3d expected;
        bool firstNegativeZero;
    };
    const Row rows[] = {
        {"identity", Eigen::Matrix3d::Identity(), Vector3d(0, 0, 0), true},
        {"b = +pi/2", xyz(0.4, pi / 2, 0.3), Vector3d(0, pi / 2, 0.7), true},
        {"b = -pi/2", xyz(0.4, -pi / 2, 0.3), Vector3d(0, -pi / 2, -0.1), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Vector3d angles = outputEulerAngles(row.m);
        EXPECT_NEAR((angles - row.expected).norm(), 0.0, 1e-9);
        EXPECT_EQ(std::signbit(angles[0]), row.firstNegativeZero);
    }
    // The identity's angles carry the signs the writer puts on the wire.
    const Vector3d identity = outputEulerAngles(Eigen::Matrix3d::Identity());
    EXPECT_TRUE(std::signbit(identity[0]));
    EXPECT_FALSE(std::signbit(identity[1]));
    EXPECT_TRUE(std::signbit(identity[2]));
}

TEST(QuaternionFromRollPitchYaw, AppliesRollThenPitchThenYaw) {
    // Roll a quarter turn takes y to z, yaw a quarter turn takes x to y.
    const Eigen::Quaterniond q = quaternionFromRollPitchYaw(pi / 2, 0.0, pi / 2);
    EXPECT_NEAR((q * Vector3d::UnitY() - Vector3d::UnitZ()).norm(), 0.0, 1e-12);
    EXPECT_NEAR((q * Vector3d::UnitX() - Vector3d::UnitY()).norm(), 0.0, 1e-12);
    // Pitch a quarter turn takes x to -z.
    const Eigen::Quaterniond p = quaternionFromRollPitchYaw(0.0, pi / 2, 0.0);
    EXPECT_NEAR((p * Vector3d::UnitX() + Vector3d::UnitZ()).norm(), 0.0, 1e-12);
}

TEST(EulerAnglesZYX, GivesBackTheAnglesOfTheQuaternion) {
    for (double roll : {-3.0, -0.8, 0.0, 0.5, 3.0})
        for (double pitch : {-1.4, -0.6, 0.0, 0.2, 1.4})
            for (double yaw : {-2.9, -1.0, 0.0, 1.3, 3.1}) {
                SCOPED_TRACE(::testing::Message() << roll << " " << pitch << " " << yaw);
                // The quaternion is cast to float first, so the tolerance suits single precision.
                const Eigen::Matrix3f m = quaternionFromRollPitchYaw(roll, pitch, yaw).cast<float>().toRotationMatrix();
                const YawPitchRoll a = eulerAnglesZYX(m);
                EXPECT_NEAR(a.roll, roll, 2e-5);
                EXPECT_NEAR(a.pitch, pitch, 2e-5);
                EXPECT_NEAR(a.yaw, yaw, 2e-5);
            }
}

// At pitch pi/2, yaw and roll turn about the same axis; the whole turn is reported as roll, with
// yaw exactly 0.
TEST(EulerAnglesZYX, PitchAQuarterTurnPutsTheTurnIntoRoll) {
    const Eigen::Matrix3f m = quaternionFromRollPitchYaw(0.3, pi / 2, 0.0).cast<float>().toRotationMatrix();
    const YawPitchRoll a = eulerAnglesZYX(m);
    EXPECT_EQ(a.yaw, 0.0F);
    EXPECT_NEAR(a.pitch, pi / 2, 1e-5);
    EXPECT_NEAR(a.roll, 0.3, 1e-5);
}

}  // namespace
}  // namespace pontel
