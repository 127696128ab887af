/*
 * Exercises the rigid-body pose fit and the learning of virtual beacon models from measured LED
 * points. rigidFit pairs measured points with model points by LED id and recovers rotation and
 * translation. constructVirtualModel learns a model from the first three listed LEDs (X, Y, Z) and
 * adds the other visible ones. updateVirtualModel fits against that model, learns new LEDs, and
 * for motorbike bodies moves roll, pitch and yaw from one or two LEDs relative to the last full
 * fit. Each test places a known model on stage with a known pose and checks that the fit returns
 * that pose. State lives in the VirtualBeaconInfo, so constructVirtualModel must run before
 * updateVirtualModel.
 */
#include "tracker/positioning/virtual_beacons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace pontel {
namespace {

using Eigen::AngleAxisf;
using Eigen::Quaternionf;
using Eigen::Vector3f;

// The model points placed on stage by the pose, ascending by LED id.
std::vector<LedPoint> onStage(const LedPointMap& model, const Quaternionf& q, const Vector3f& t) {
    // Each model point is rotated by q and then shifted by t, so a correct fit must return exactly
    // q and t.
    std::vector<LedPoint> points;
    for (const auto& [id, m] : model)
        points.push_back({id, q * m + t});
    return points;
}

// Output order follows `points`, not `ids`: for ascending points, only(all, {7, 3}) yields LED 3
// before LED 7.
std::vector<LedPoint> only(const std::vector<LedPoint>& points, std::initializer_list<int> ids) {
    std::vector<LedPoint> out;
    for (const LedPoint& p : points)
        for (int id : ids)
            if (p.ledId == id)
                out.push_back(p);
    return out;
}

// Quaternions q and -q are the same rotation.
void expectSameRotation(const Quaternionf& a, const Quaternionf& b, float eps = 1e-4F) {
    // The absolute dot product is near 1 for both a == b and a == -b, because both give |dot| = 1.
    EXPECT_NEAR(std::abs(a.dot(b)), 1.0F, eps) << a.coeffs().transpose() << " vs " << b.coeffs().transpose();
}

void expectNear(const Vector3f& a, const Vector3f& b, float eps = 1e-4F) {
    EXPECT_NEAR((a - b).norm(), 0.0F, eps) << a.transpose() << " vs " << b.transpose();
}

// fn() captures `this`, so the Lines object must outlive every call to the returned LogFn; a local
// in the test body lives through each call.
struct Lines {
    std::vector<std::string> lines;
    LogFn fn() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

// ---------------------------------------------------------------- rigidFit

TEST(RigidFit, RecoversRandomPosesOfRandomModels) {
    // A fixed seed makes every trial reproducible.
    std::mt19937 rng(20261214);
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> coord(-2.0F, 2.0F);
    // Three LEDs is the smallest count; FailsWithoutThreeSharedLedsInGeneralPosition shows that
    // two do not fit.
    for (int count = 3; count <= 8; ++count) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(::testing::Message() << count << " points, trial " << trial);
            LedPointMap model;
            for (int i = 0; i < count; ++i)
                model[10 + 3 * i] = Vector3f(coord(rng), coord(rng), coord(rng));
            // Normalising four independent normal samples gives a uniformly random unit
            // quaternion, so any rotation can occur.
            const Quaternionf q = Quaternionf(normal(rng), normal(rng), normal(rng), normal(rng)).normalized();
            const Vector3f t(5 * coord(rng), 5 * coord(rng), 5 * coord(rng));

            const auto fit = rigidFit(onStage(model, q, t), model);
            ASSERT_TRUE(fit.has_value());
            expectSameRotation(fit->pose.orientation, q);
            expectNear(fit->pose.position, t);
            // A determinant of +1 rules out a reflection, which would have determinant -1.
            EXPECT_NEAR(fit->rotation.determinant(), 1.0F, 1e-4F);
        }
    }
}

TEST(RigidFit, EquilateralTriangleWithEqualSingularValues) {
    // The three points are 120° apart on the unit circle around the origin. Their cross-covariance
    // therefore has two equal singular values, and the fit must still give the unique rotation.
    const float h = std::sqrt(3.0F) / 2.0F;
    const LedPointMap model{{1, Vector3f(1, 0, 0)}, {2, Vector3f(-0.5F, h, 0)}, {3, Vector3f(-0.5F, -h, 0)}};
    const Quaternionf q(AngleAxisf(2.0F, Vector3f(1, 2, -1).normalized()));
    const auto fit = rigidFit(onStage(model, q, Vector3f(1, 2, 3)), model);
    ASSERT_TRUE(fit.has_value());
    expectSameRotation(fit->pose.orientation, q);
    expectNear(fit->pose.position, Vector3f(1, 2, 3));
}

TEST(RigidFit, FailsWithoutThreeSharedLedsInGeneralPosition) {
    const LedPointMap model{{1, Vector3f(0, 0, 0)}, {2, Vector3f(1, 0, 0)}, {3, Vector3f(0, 1, 0)}};
    const LedPointMap line{{1, Vector3f(0, 0, 0)}, {2, Vector3f(1, 0, 0)}, {3, Vector3f(2, 0, 0)}};
    const std::vector<LedPoint> all = onStage(model, Quaternionf::Identity(), Vector3f::Zero());
    // Only LEDs 1 and 2 are seen, which leaves two pairs.
    EXPECT_FALSE(rigidFit(only(all, {1, 2}), model).has_value());
    // All three points lie on the x axis, so any rotation about that line fits them equally well.
    EXPECT_FALSE(rigidFit(onStage(line, Quaternionf::Identity(), Vector3f::Zero()), line).has_value());
    // Measured LEDs outside the model do not count as pairs.
    std::vector<LedPoint> extra = only(all, {1, 2});
    // LED 4 sits where LED 3 would be, but id 4 is not in the model, so only two pairs remain.
    extra.push_back({4, Vector3f(0, 1, 0)});
    EXPECT_FALSE(rigidFit(extra, model).has_value());
}

// ---------------------------------------------------------------- model construction and update

// A rigid body listed as X=7, Y=3, Z=9, then 5, 4, 11. In its own frame X is
// the origin, Y lies on +x and Z on the +y side of the xy plane.
const LedPointMap kBody{{7, Vector3f(0, 0, 0)},         {3, Vector3f(2, 0, 0)}, {9, Vector3f(0.5F, 1.5F, 0)},
                        {5, Vector3f(-1, 0.5F, -0.5F)}, {4, Vector3f(1, 1, 1)}, {11, Vector3f(0.3F, -1, 2)}};

// Per the kBody listing, X = 7, Y = 3 and Z = 9. The model starts empty for construction to fill.
VirtualBeaconInfo bodyInfo(bool motorbike = false) {
    VirtualBeaconInfo info;
    info.beaconId = 5003;
    info.leds = {7, 3, 9, 5, 4, 11};
    info.motorbike = motorbike;
    return info;
}

const Quaternionf kPose(AngleAxisf(0.8F, Vector3f(0.2F, -1, 0.5F).normalized()));
const Vector3f kShift(4, -1, 2.5F);

TEST(ConstructVirtualModel, LearnsXYZAndAddsTheOtherVisibleLedsInListOrder) {
    VirtualBeaconInfo info = bodyInfo();
    Lines log;
    // LED 11 is left out, so it must not appear in the learnt model.
    const auto visible = only(onStage(kBody, kPose, kShift), {3, 4, 5, 7, 9});
    const auto pose = constructVirtualModel(info, visible, log.fn());
    ASSERT_TRUE(pose.has_value());
    expectSameRotation(pose->orientation, kPose);
    expectNear(pose->position, kShift);

    // Because X is the origin, Y lies on +x and Z lies on the +y side, the learnt coordinates
    // should equal kBody exactly.
    ASSERT_EQ(info.model.size(), 5U);
    for (int id : {3, 4, 5, 7, 9}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(info.model.contains(id));
        expectNear(info.model.at(id), kBody.at(id));
    }
    // Added LEDs are logged as 5 then 4, which is the order of info.leds and not the ascending
    // order of the visible points.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "A model is constructed for virtual beacon 5003 using LED 7, LED 3 and LED 9!",
                             "LED 5 has been added to the model of virtual beacon 5003!",
                             "LED 4 has been added to the model of virtual beacon 5003!",
                         }));
    // Only a motorbike body takes the angles of the construction.
    EXPECT_FALSE(info.captureRoll);
}

TEST(ConstructVirtualModel, FittedPositionIsLedXNotTheCentroidOfTheSeenLeds) {
    VirtualBeaconInfo info = bodyInfo();
    const auto visible = only(onStage(kBody, kPose, kShift), {3, 7, 9});
    const auto pose = constructVirtualModel(info, visible, {});
    ASSERT_TRUE(pose.has_value());
    // Centroid of X (0,0,0), Y (2,0,0) and Z (0.5,1.5,0) is (0.833, 0.5, 0) in the body frame; on
    // stage it is rotated by kPose.
    const Vector3f centroid = (visible[0].position + visible[1].position + visible[2].position) / 3.0F;
    // The model origin is LED X; its centroid lies (2.5, 1.5, 0) / 3 away in the body frame.
    expectNear(pose->position, only(visible, {7})[0].position);
    expectNear(centroid - pose->position, kPose * Vector3f(2.5F / 3, 0.5F, 0));
}

TEST(ConstructVirtualModel, FailsAndLearnsNothingWithoutADistinctVisibleXYZ) {
    const auto stage = onStage(kBody, kPose, kShift);
    struct Row {
        const char* name;
        std::vector<std::uint8_t> leds;
        std::vector<LedPoint> visible;
    };
    std::vector<LedPoint> coincident = only(stage, {3, 7, 9});
    // In ascending order [0] is LED 3 (Y) and [1] is LED 7 (X).
    coincident[0].position = coincident[1].position;  // Y on X
    std::vector<LedPoint> collinear = only(stage, {3, 7, 9});
    // Z is moved to X + 2·(Y − X), putting it on the line through X and Y.
    collinear[2].position = collinear[1].position + 2.0F * (collinear[0].position - collinear[1].position);
    const Row rows[] = {
        {"two visible", {7, 3, 9}, only(stage, {3, 7})},
        {"X hidden", {7, 3, 9, 5}, only(stage, {3, 5, 9})},
        {"Y on X", {7, 3, 9}, coincident},
        {"Z on the line XY", {7, 3, 9}, collinear},
        {"X listed twice", {7, 7, 9}, only(stage, {3, 7, 9})},
    };
    // Each failing row must leave the model empty and log nothing, so a failed construction has no
    // partial effect.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VirtualBeaconInfo info = bodyInfo();
        info.leds = row.leds;
        Lines log;
        EXPECT_FALSE(constructVirtualModel(info, row.visible, log.fn()).has_value());
        EXPECT_TRUE(info.model.empty());
        EXPECT_TRUE(log.lines.empty());
    }
}

TEST(UpdateVirtualModel, FitsWithoutXAndAddsNewLeds) {
    VirtualBeaconInfo info = bodyInfo();
    // After this call the model holds only LEDs 7, 3 and 9.
    ASSERT_TRUE(constructVirtualModel(info, only(onStage(kBody, kPose, kShift), {3, 7, 9}), {}));

    const Quaternionf q(AngleAxisf(-2.0F, Vector3f(1, 1, 0).normalized()));
    const Vector3f t(-3, 0.5F, 1);
    Lines log;
    // Of the visible LEDs, only 3 and 9 match the model.
    const auto pose = updateVirtualModel(info, only(onStage(kBody, q, t), {3, 9, 11}), log.fn());
    // LED 11 is not in the model yet, so only two LEDs pair up.
    EXPECT_FALSE(pose.has_value());

    const auto pose2 = updateVirtualModel(info, only(onStage(kBody, q, t), {3, 5, 9, 11}), log.fn());
    EXPECT_FALSE(pose2.has_value());  // 5 is not learnt either

    // LEDs 3, 7 and 9 now give three pairs. Once the fit succeeds, LEDs 4 and 11 are placed into
    // the model through the fitted pose.
    const auto pose3 = updateVirtualModel(info, only(onStage(kBody, q, t), {3, 4, 7, 9, 11}), log.fn());
    ASSERT_TRUE(pose3.has_value());
    expectSameRotation(pose3->orientation, q);
    expectNear(pose3->position, t);
    ASSERT_TRUE(info.model.contains(4));
    ASSERT_TRUE(info.model.contains(11));
    expectNear(info.model.at(11), kBody.at(11));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"LED 4 has been added to the model of virtual beacon 5003!",
                                                   "LED 11 has been added to the model of virtual beacon 5003!"}));

    // Now X may stay hidden: the fit still places the model origin.
    const auto pose4 = updateVirtualModel(info, only(onStage(kBody, kPose, kShift), {3, 4, 11}), {});
    ASSERT_TRUE(pose4.has_value());
    expectNear(pose4->position, kShift);
    // A full fit always re-arms the motorbike captures.
    EXPECT_TRUE(info.captureRoll && info.capturePitch && info.captureYaw);
}

// This body is not a motorbike, so the one- and two-LED paths below return nothing.
TEST(UpdateVirtualModel, OneOrTwoLedsGiveNothingWithoutMotorbike) {
    VirtualBeaconInfo info = bodyInfo();
    const auto stage = onStage(kBody, kPose, kShift);
    ASSERT_TRUE(constructVirtualModel(info, only(stage, {3, 7, 9}), {}));
    EXPECT_FALSE(updateVirtualModel(info, only(stage, {3, 7}), {}).has_value());
    EXPECT_FALSE(updateVirtualModel(info, only(stage, {7}), {}).has_value());
}

// ---------------------------------------------------------------- motorbike

TEST(Motorbike, TwoLedFramesMoveTheAnglesRelativeToTheLastFullFit) {
    // Body X=1, Y=2, Z=3 (and 4, never learnt) built level at the origin:
    // model X (0,0,0), Y (2,0,0), Z (1,1,0).
    VirtualBeaconInfo info;
    // Setting motorbike before construction makes the construction arm all three capture flags.
    info.beaconId = 5000;
    info.leds = {1, 2, 3, 4};
    info.motorbike = true;
    const std::vector<LedPoint> level = {{1, Vector3f(0, 0, 0)}, {2, Vector3f(2, 0, 0)}, {3, Vector3f(1, 1, 0)}};
    ASSERT_TRUE(constructVirtualModel(info, level, {}));
    EXPECT_TRUE(info.captureRoll && info.capturePitch && info.captureYaw);

    // lagYaw is atan2(-1, -0.921) − atan2(-1, -1), about −2.315 − (−2.356) = 0.041 rad.
    const float c4 = std::cos(0.4F), s4 = std::sin(0.4F);
    // Heading of the {Y, Z} pair uses the roll from before the frame, so the
    // first rolled frame shows a small yaw that the next one takes back.
    const float lagYaw = std::atan2(-1.0F, -c4) - std::atan2(-1.0F, -1.0F);
    struct Frame {
        const char* name;
        std::vector<LedPoint> visible;
        bool result;
        double roll, pitch, yaw;
        Vector3f position;
    };
    // Frames run in order against the same info. Each frame's expected angles depend on the
    // captures and full fits of the frames before it.
    const Frame frames[] = {
        {"X, Y level: captures the references",
         {{1, Vector3f(5, 0, 0)}, {2, Vector3f(7, 0, 0)}},
         true,
         0,
         0,
         0,
         Vector3f(5, 0, 0)},
        {"X, Y turned by 0.5",
         {{1, Vector3f(5, 0, 0)}, {2, Vector3f(5 + 2 * std::cos(0.5F), 2 * std::sin(0.5F), 0)}},
         true,
         0,
         0,
         0.5,
         Vector3f(5, 0, 0)},
        // The tilt is taken against the 3D length: atan(sin 0.3), not 0.3.
        {"X, Y with Y lowered by 0.3",
         {{1, Vector3f(5, 0, 0)}, {2, Vector3f(5 + 2 * std::cos(0.3F), 0, -2 * std::sin(0.3F))}},
         true,
         0,
         std::atan(std::sin(0.3)),
         0,
         Vector3f(5, 0, 0)},
        {"X alone keeps the angles", {{1, Vector3f(6, 1, 0)}}, true, 0, std::atan(std::sin(0.3)), 0, Vector3f(6, 1, 0)},
        {"LED 4 alone is no anchor", {{4, Vector3f(6, 1, 0)}}, false, 0, std::atan(std::sin(0.3)), 0, Vector3f::Zero()},
        {"full fit, level: new base angles", level, true, 0, 0, 0, Vector3f(0, 0, 0)},
        {"Y, Z level: captures the references",
         {{2, Vector3f(2, 0, 0)}, {3, Vector3f(1, 1, 0)}},
         true,
         0,
         0,
         0,
         Vector3f(0, 0, 0)},
        {"Y, Z rolled by 0.4",
         {{2, Vector3f(2, 0, 0)}, {3, Vector3f(1, c4, s4)}},
         true,
         0.4,
         0,
         lagYaw,
         Vector3f(2 - 2 * std::cos(lagYaw), -2 * std::sin(lagYaw), 0)},
        {"Y, Z rolled by 0.4 again",
         {{2, Vector3f(2, 0, 0)}, {3, Vector3f(1, c4, s4)}},
         true,
         0.4,
         0,
         0,
         Vector3f(0, 0, 0)},
    };
    // Angles are checked even when no pose is returned. A failed frame such as "LED 4 alone" must
    // therefore leave roll, pitch and yaw unchanged.
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        const auto pose = updateVirtualModel(info, f.visible, {});
        ASSERT_EQ(pose.has_value(), f.result);
        EXPECT_NEAR(info.roll, f.roll, 1e-5);
        EXPECT_NEAR(info.pitch, f.pitch, 1e-5);
        EXPECT_NEAR(info.yaw, f.yaw, 1e-5);
        if (!pose)
            continue;
        expectNear(pose->position, f.position);
        // The expected orientation is composed as yaw about z, then pitch about y, then roll about
        // x, applied right to left.
        const Quaternionf expected(AngleAxisf(float(f.yaw), Vector3f::UnitZ()) *
                                   AngleAxisf(float(f.pitch), Vector3f::UnitY()) *
                                   AngleAxisf(float(f.roll), Vector3f::UnitX()));
        expectSameRotation(pose->orientation, expected);
    }
}

// Model here: X (0,0,0), Y (2,0,0), Z (1,1,0).
TEST(Motorbike, TiltRatioBeyondOneIsClamped) {
    VirtualBeaconInfo info;
    info.beaconId = 5000;
    info.leds = {1, 2, 3};
    info.motorbike = true;
    ASSERT_TRUE(constructVirtualModel(
        info, std::vector<LedPoint>{{1, Vector3f(0, 0, 0)}, {2, Vector3f(2, 0, 0)}, {3, Vector3f(1, 1, 0)}}, {}));
    // Z is straight above X, so this frame's tilt ratio is at the clamp bound, and this frame only
    // captures the references.
    const std::vector<LedPoint> steep = {{1, Vector3f(0, 0, 0)}, {3, Vector3f(0, 0, 3)}};
    ASSERT_TRUE(updateVirtualModel(info, steep, {}));  // captures
    // Z is now straight below X. The clamped ratio of -1 keeps asin defined, so roll becomes
    // asin(-1) − asin(1) = −π.
    const std::vector<LedPoint> steeper = {{1, Vector3f(0, 0, 0)}, {3, Vector3f(0, 0, -3)}};
    const auto pose = updateVirtualModel(info, steeper, {});
    ASSERT_TRUE(pose.has_value());
    EXPECT_NEAR(info.roll, -std::numbers::pi, 1e-5);  // asin(-1) - asin(1)
    // With the clamp, the ratio passed to asin stays in [-1, 1] and the orientation has no NaN
    // components.
    EXPECT_TRUE(pose->orientation.coeffs().allFinite());
}

}  // namespace
}  // namespace pontel
