/*
 * Tests the beacon position code. ledsOf builds a BeaconLeds from up to three optional LED
 * positions, and each test passes it to ledCombinationPosition, beaconPosition or
 * ledModelPosition, then checks the result with expectNear. Modes 0 to 6 are checked as a table of
 * expected averages that leave the LedModel unlearnt. The mode 7 tests go through a LedModel: a
 * frame with all three LEDs learns the model's LED layout, tilt and heading, and later frames with
 * one or two LEDs extrapolate the centroid from it. Most of those tests therefore first learn a
 * model and then copy or update it. The last group pins how poses outside the model's reach are
 * learnt and extrapolated.
 */
#include "tracker/positioning/beacon_positioning.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace pontel {
namespace {

using Eigen::Vector3d;
using std::numbers::pi;

// Absolute tolerance for the hand-worked cases; the pose sweeps below use 1e-9 because a chain of
// rotations adds more rounding.
constexpr double kEps = 1e-12;

// Index i of the result is set only when argument i holds a value, so nullopt stands for an LED
// not seen in the frame.
BeaconLeds ledsOf(std::optional<Vector3d> p0, std::optional<Vector3d> p1, std::optional<Vector3d> p2) {
    BeaconLeds leds;
    if (p0)
        leds.set(0, *p0);
    if (p1)
        leds.set(1, *p1);
    if (p2)
        leds.set(2, *p2);
    return leds;
}

// ASSERT_TRUE returns from this helper only, so the calling test carries on after a missing
// position; the norm of the difference compares all three coordinates at once.
void expectNear(const std::optional<Vector3d>& actual, const Vector3d& expected, double eps = kEps) {
    ASSERT_TRUE(actual.has_value());
    EXPECT_NEAR((*actual - expected).norm(), 0.0, eps)
        << "actual " << actual->transpose() << "\nexpected " << expected.transpose();
}

// Maps an angle into [-pi, pi] so that headings a full turn apart compare equal, e.g. 3pi/2
// becomes -pi/2.
double wrapAngle(double a) { return std::remainder(a, 2.0 * pi); }

// ---------------------------------------------------------------- modes 0..6

const Vector3d P0(1, 2, 3);
const Vector3d P1(5, -2, 7);
const Vector3d P2(-3, 4, 1);

struct CombinationRow {
    bool seen0, seen1, seen2;
    // Expected result of modes 0..6; nullopt = no position.
    std::optional<Vector3d> mode[7];
};

TEST(LedCombinationPosition, EveryModeForEverySetOfSeenLeds) {
    const std::optional<Vector3d> none;
    // Mode 0 averages every seen LED, modes 1, 2 and 3 average the seen ones among LEDs 0 and 1, 0
    // and 2, and 1 and 2, and modes 4, 5 and 6 take LED 0, 1 or 2 alone; e.g. mode 0 with all
    // three seen gives ((1+5-3)/3, (2-2+4)/3, (3+7+1)/3) = (1, 4/3, 11/3).
    const std::vector<CombinationRow> rows = {
        {true, false, false, {P0, P0, P0, none, P0, none, none}},
        {false, true, false, {P1, P1, none, P1, none, P1, none}},
        {false, false, true, {P2, none, P2, P2, none, none, P2}},
        {true, true, false, {Vector3d(3, 0, 5), Vector3d(3, 0, 5), P0, P1, P0, P1, none}},
        {true, false, true, {Vector3d(-1, 3, 2), P0, Vector3d(-1, 3, 2), P2, P0, none, P2}},
        {false, true, true, {Vector3d(1, 1, 4), P1, P2, Vector3d(1, 1, 4), none, P1, P2}},
        {true,
         true,
         true,
         {Vector3d(1, 4.0 / 3.0, 11.0 / 3.0), Vector3d(3, 0, 5), Vector3d(-1, 3, 2), Vector3d(1, 1, 4), P0, P1, P2}},
        {false, false, false, {none, none, none, none, none, none, none}},
    };
    for (const auto& row : rows) {
        const BeaconLeds leds = ledsOf(row.seen0 ? std::optional(P0) : none, row.seen1 ? std::optional(P1) : none,
                                       row.seen2 ? std::optional(P2) : none);
        for (int mode = 0; mode < 7; ++mode) {
            SCOPED_TRACE(::testing::Message() << "seen " << row.seen0 << row.seen1 << row.seen2 << " mode " << mode);
            const auto got = ledCombinationPosition(mode, leds);
            const auto& want = row.mode[mode];
            ASSERT_EQ(got.has_value(), want.has_value());
            if (want)
                expectNear(got, *want);
            // beaconPosition takes the same road for these modes and keeps no state.
            LedModel model;
            const auto viaBeacon = beaconPosition(mode, leds, model);
            ASSERT_EQ(viaBeacon.has_value(), want.has_value());
            EXPECT_FALSE(model.modelValid);
        }
    }
}

TEST(BeaconPosition, ModesOutsideZeroToSevenGiveNoPosition) {
    // Every LED is present, so the missing result comes from the mode alone.
    const BeaconLeds leds = ledsOf(P0, P1, P2);
    for (int mode : {-1, 8, 100}) {
        LedModel model;
        EXPECT_FALSE(beaconPosition(mode, leds, model).has_value()) << mode;
    }
}

// An empty frame with an unlearnt model leaves mode 7 nothing to place.
TEST(BeaconPosition, ModeSevenWithoutAnyLedGivesNoPosition) {
    LedModel model;
    EXPECT_FALSE(beaconPosition(7, BeaconLeds{}, model).has_value());
}

// ---------------------------------------------------------------- mode 7, by hand

// A beacon lying flat, heading 0: model LEDs (0,0,0), (3,0,0), (1,-2,0),
// centroid (4/3, -2/3, 0); placed with LED 0 at (1,2,3).
LedModel learntFlatModel() {
    LedModel model;
    // Here a = (3,0,0) and b = (1,-2,0) from LED 0, so the position is LED 0 plus the model
    // centroid: (1+4/3, 2-2/3, 3) = (7/3, 4/3, 3).
    const auto pos = ledModelPosition(model, ledsOf(Vector3d(1, 2, 3), Vector3d(4, 2, 3), Vector3d(2, 0, 3)));
    expectNear(pos, Vector3d(7.0 / 3.0, 4.0 / 3.0, 3.0));
    return model;
}

TEST(LedModelPosition, BeforeAnyThreeLedFrameUsesTheSeenLedsAlone) {
    LedModel model;
    // With no learnt model the result is the plain mean of the seen LEDs, ((2+4)/2, (4+0)/2,
    // (6+2)/2) = (3, 2, 4), and a single LED comes back as it is.
    expectNear(ledModelPosition(model, ledsOf(std::nullopt, Vector3d(2, 4, 6), Vector3d(4, 0, 2))), Vector3d(3, 2, 4));
    expectNear(ledModelPosition(model, ledsOf(std::nullopt, std::nullopt, Vector3d(4, 0, 2))), Vector3d(4, 0, 2));
    EXPECT_FALSE(model.modelValid);
}

TEST(LedModelPosition, ThreeLedsLearnTheModel) {
    // The layout is stored relative to LED 0, with LED 1 on +x and LED 2 on the -y side; each
    // column of centredModel is one layout point minus the centroid.
    const LedModel model = learntFlatModel();
    EXPECT_TRUE(model.modelValid);
    EXPECT_NEAR(model.modelTilt, 0.0, kEps);
    EXPECT_NEAR(model.modelHeading, 0.0, kEps);
    EXPECT_EQ(model.modelLeds[0], Vector3d(0, 0, 0));
    EXPECT_EQ(model.modelLeds[1], Vector3d(3, 0, 0));
    EXPECT_NEAR((model.modelLeds[2] - Vector3d(1, -2, 0)).norm(), 0.0, kEps);
    EXPECT_NEAR((model.modelCentroid - Vector3d(4.0 / 3.0, -2.0 / 3.0, 0)).norm(), 0.0, kEps);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR((model.centredModel.col(i) - (model.modelLeds[std::size_t(i)] - model.modelCentroid)).norm(), 0.0,
                    kEps);
}

TEST(LedModelPosition, OneLedOfAFlatBeaconGivesTheModelCentroid) {
    // The beacon moved by (10, 0, 0): its centroid is (37/3, 4/3, 3).
    const Vector3d centroid(37.0 / 3.0, 4.0 / 3.0, 3.0);
    struct Row {
        int led;
        Vector3d p;
    };
    // Each LED alone adds its own offset to the centroid: LED 1 at (14,2,3) plus (4/3-3, -2/3, 0)
    // lands on the same (37/3, 4/3, 3) as LED 0 at (11,2,3) plus (4/3, -2/3, 0).
    for (const Row& row : {Row{0, Vector3d(11, 2, 3)}, Row{1, Vector3d(14, 2, 3)}, Row{2, Vector3d(12, 0, 3)}}) {
        SCOPED_TRACE(row.led);
        LedModel model = learntFlatModel();
        BeaconLeds leds;
        leds.set(row.led, row.p);
        expectNear(ledModelPosition(model, leds), centroid);
    }
}

TEST(LedModelPosition, LedsZeroAndOneTurnTheHeading) {
    // Learnt at heading pi/2: LED 1 lies along +y.
    LedModel model;
    // This frame yields the flat model's layout, since |a| = 3, a.b/|a| = 1 and |a x b|/|a| = 2
    // put model LED 2 at (1,-2,0); the position is the mean of the three LEDs.
    expectNear(ledModelPosition(model, ledsOf(Vector3d(0, 0, 0), Vector3d(0, 3, 0), Vector3d(2, 1, 0))),
               Vector3d(2.0 / 3.0, 4.0 / 3.0, 0));
    EXPECT_NEAR(model.modelHeading, pi / 2, kEps);
    EXPECT_NEAR(model.modelTilt, 0.0, kEps);

    // Now LED 1 lies along -x of LED 0: heading pi; centroid = p0 + Rz(pi)(4/3, -2/3, 0).
    expectNear(ledModelPosition(model, ledsOf(Vector3d(5, 5, 0), Vector3d(2, 5, 0), std::nullopt)),
               Vector3d(11.0 / 3.0, 17.0 / 3.0, 0));
    EXPECT_NEAR(model.modelHeading, pi, kEps);
}

TEST(LedModelPosition, LedTwoWithLedZeroOrOneTiltsTheModel) {
    // The flat beacon tilted by 30 degrees about x, LED 0 at (1,2,3):
    // LED 1 at (4,2,3), LED 2 at (1,2,3) + Rx(30deg)(1,-2,0) = (2, 2-sqrt3, 2).
    const double s3 = std::sqrt(3.0);
    const Vector3d p0(1, 2, 3), p1(4, 2, 3), p2(2, 2 - s3, 2);
    const Vector3d centroid(7.0 / 3.0, 2.0 - s3 / 3.0, 8.0 / 3.0);
    // The tilt comes from the rise of LED 2 over the model's sideways offset. From LED 0, d.z /
    // e.y = -1 / -2 = 0.5; from LED 1, (2-3) / (-2-0) = 0.5. Both give asin(0.5) = pi/6.
    for (const bool withLed0 : {true, false}) {
        SCOPED_TRACE(withLed0 ? "LEDs 0 and 2" : "LEDs 1 and 2");
        LedModel model = learntFlatModel();
        const BeaconLeds leds = withLed0 ? ledsOf(p0, std::nullopt, p2) : ledsOf(std::nullopt, p1, p2);
        expectNear(ledModelPosition(model, leds), centroid);
        EXPECT_NEAR(model.modelTilt, pi / 6, kEps);
        EXPECT_NEAR(model.modelHeading, 0.0, kEps);
    }
}

// ---------------------------------------------------------------- mode 7, recovery over poses

// Places a model already in learnt form (LED 1 on +x, LED 2 on the -y side)
// at heading h and tilt t, then checks that three LEDs learn (t, h) and that
// every smaller set of LEDs gives the true centroid back.
void checkRecovery(const Vector3d m[3], double h, double t, const Vector3d& shift) {
    SCOPED_TRACE(::testing::Message() << "heading " << h << " tilt " << t << " model " << m[1].x() << " "
                                      << m[2].transpose());
    const Vector3d mc = (m[0] + m[1] + m[2]) / 3.0;
    // W applies the tilt about x first and then the heading about z, so the learnt angles can be
    // compared with t and h directly.
    const Eigen::Matrix3d W =
        (Eigen::AngleAxisd(h, Vector3d::UnitZ()) * Eigen::AngleAxisd(t, Vector3d::UnitX())).toRotationMatrix();
    Vector3d p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = shift + W * m[i];
    // The true centroid is the model centroid carried by the same rigid motion as the LEDs.
    const Vector3d truth = shift + W * mc;

    LedModel learnt;
    expectNear(ledModelPosition(learnt, ledsOf(p[0], p[1], p[2])), truth, 1e-9);
    ASSERT_TRUE(learnt.modelValid);
    EXPECT_NEAR(learnt.modelTilt, t, 1e-9);
    // The heading is compared through wrapAngle because -pi and pi are the same heading.
    EXPECT_NEAR(wrapAngle(learnt.modelHeading - h), 0.0, 1e-9);

    const bool subsets[6][3] = {{true, false, false}, {false, true, false}, {false, false, true},
                                {true, true, false},  {true, false, true},  {false, true, true}};
    for (const auto& seen : subsets) {
        SCOPED_TRACE(::testing::Message() << "seen " << seen[0] << seen[1] << seen[2]);
        // Each subset starts from a copy of the learnt model, so an update made by one subset
        // cannot carry over into the next.
        LedModel model = learnt;
        BeaconLeds leds;
        for (int i = 0; i < 3; ++i)
            if (seen[i])
                leds.set(i, p[i]);
        expectNear(ledModelPosition(model, leds), truth, 1e-9);
    }
}

TEST(LedModelPosition, RecoversPoseAndCentroidOverAGridOfPoses) {
    // LED 1 on +x and LED 2 below the x axis keep the layout in the form the model learns, and
    // every tilt stays inside (-pi/2, pi/2), where the pose is unique.
    const Vector3d m[3] = {Vector3d(0, 0, 0), Vector3d(2, 0, 0), Vector3d(0.5, -1.5, 0)};
    for (double h : {-3.0, -1.0, 0.0, 0.5, 2.5})
        for (double t : {-1.2, -0.3, 0.0, 0.7, 1.4})
            checkRecovery(m, h, t, Vector3d(0.3, -4.0, 1.7));
}

TEST(LedModelPosition, RecoversRandomPosesOfRandomBeacons) {
    // Random beacon shapes and poses beyond the grid.
    std::mt19937 rng(7);
    // With the fixed seed above, the 200 trials are the same on every run.
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        // LED 1 is kept at least 0.5 out along +x and LED 2 at least 0.2 to the -y side, so no
        // random beacon is collinear or mirrored.
        const Vector3d m[3] = {Vector3d(0, 0, 0), Vector3d(0.5 + 2 * std::abs(unit(rng)), 0, 0),
                               Vector3d(2 * unit(rng), -0.2 - 2 * std::abs(unit(rng)), 0)};
        // The heading spans [-pi, pi] and the tilt [-1.5, 1.5], just short of a quarter turn.
        checkRecovery(m, pi * unit(rng), 1.5 * unit(rng), Vector3d(unit(rng), unit(rng), unit(rng)) * 10.0);
    }
}

// ---------------------------------------------------------------- mode 7, pinned limits

// The model keeps the LED 0 -> LED 1 axis level and its tilt within
// [-pi/2, pi/2], so some poses are learnt as a different pose and then
// extrapolated wrongly from one or two LEDs. These tests pin that behaviour.
TEST(LedModelLimits, LedTwoOnTheLeftIsLearntAsHeadingPi) {
    LedModel model;
    // The model puts LED 2 at (0,-1,0), the mirror of the seen (0,1,0), and the fit settles on a
    // half turn of heading. LED 0 alone then adds Rz(pi)(1/3, -1/3, 0).
    ledModelPosition(model, ledsOf(Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0)));
    ASSERT_TRUE(model.modelValid);
    EXPECT_NEAR(model.modelTilt, 0.0, kEps);
    EXPECT_NEAR(std::abs(model.modelHeading), pi, kEps);
    // The true centroid is (1/3, 1/3, 0).
    expectNear(ledModelPosition(model, ledsOf(Vector3d(0, 0, 0), std::nullopt, std::nullopt)),
               Vector3d(-1.0 / 3.0, 1.0 / 3.0, 0));
}

TEST(LedModelLimits, ARaisedLedOneIsExtrapolatedAsIfLevel) {
    LedModel model;
    // The layout is (0,0,0), (2,0,0), (0,-1,0) with centroid (2/3, -1/3, 0). A heading about z and
    // a tilt about x cannot stand the LED 0 to LED 1 axis upright, so both angles stay zero and
    // LED 0 alone gets the level offset.
    ledModelPosition(model, ledsOf(Vector3d(0, 0, 0), Vector3d(0, 0, 2), Vector3d(0, -1, 0)));
    ASSERT_TRUE(model.modelValid);
    EXPECT_NEAR(model.modelTilt, 0.0, kEps);
    EXPECT_NEAR(model.modelHeading, 0.0, kEps);
    // The true centroid is (0, -1/3, 2/3).
    expectNear(ledModelPosition(model, ledsOf(Vector3d(0, 0, 0), std::nullopt, std::nullopt)),
               Vector3d(2.0 / 3.0, -1.0 / 3.0, 0));
}

TEST(LedModelLimits, TiltRatioBeyondOneIsClampedToAQuarterTurn) {
    // Here d.z / e.y = -5 / -2 = 2.5 is clamped to 1, giving tilt asin(1). d has no x or y part,
    // so the heading stays as learnt, and LED 0 plus Rx(pi/2)(4/3, -2/3, 0) gives (4/3, 0, -2/3).
    LedModel model = learntFlatModel();
    // LED 2 is 5 below LED 0 but the model's LED 2 lies only 2 off the x axis.
    expectNear(ledModelPosition(model, ledsOf(Vector3d(0, 0, 0), std::nullopt, Vector3d(0, 0, -5))),
               Vector3d(4.0 / 3.0, 0, -2.0 / 3.0));
    EXPECT_DOUBLE_EQ(model.modelTilt, pi / 2);
    EXPECT_EQ(model.modelHeading, learntFlatModel().modelHeading);
}

TEST(LedModelLimits, CollinearFrameKeepsTheAnglesButReplacesTheModelLeds) {
    LedModel model = learntFlatModel();
    const double tilt = model.modelTilt, heading = model.modelHeading;
    // Collinear LEDs have no second singular value, so the angles are not refitted but the layout
    // is rewritten to (0,0,0), (1,0,0), (2,0,0). The position is LED 0 plus that layout's centroid
    // (1,0,0).
    expectNear(ledModelPosition(model, ledsOf(Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(2, 0, 0))),
               Vector3d(1, 0, 0));
    EXPECT_TRUE(model.modelValid);
    EXPECT_EQ(model.modelTilt, tilt);
    EXPECT_EQ(model.modelHeading, heading);
    EXPECT_EQ(model.modelLeds[1], Vector3d(1, 0, 0));
    EXPECT_EQ(model.modelLeds[2], Vector3d(2, 0, 0));
    // A zero y for model LED 2 is what leaves the model without width in the next test.
    EXPECT_EQ(model.modelLeds[2].y(), 0.0);
}

TEST(LedModelLimits, ModelWithoutWidthGivesFiniteResults) {
    // After a collinear frame the model's LED 2 lies on the x axis, so the
    // tilt ratio divides by zero.
    struct Row {
        Vector3d p2;
        double tilt;
        Vector3d position;
    };
    // After the collinear frame e = (2,0,0). The row d = (0,2,0) gives 0/0, and d = (0,2,1) gives
    // a rise over zero width that ends as a quarter turn of tilt, here -pi/2.
    for (const Row& row : {Row{Vector3d(0, 2, 0), 0.0, Vector3d(0, 1, 0)},  // 0/0 counts as level
                           Row{Vector3d(0, 2, 1), -pi / 2, Vector3d(0, 1, 0)}}) {
        SCOPED_TRACE(row.p2.transpose());
        LedModel model = learntFlatModel();
        // Replaces the layout with the collinear one while keeping the flat model's angles.
        ledModelPosition(model, ledsOf(Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(2, 0, 0)));
        const auto pos = ledModelPosition(model, ledsOf(Vector3d(0, 0, 0), std::nullopt, row.p2));
        ASSERT_TRUE(pos.has_value());
        EXPECT_TRUE(pos->allFinite());
        EXPECT_DOUBLE_EQ(model.modelTilt, row.tilt);
        // Heading atan2(0, -2) - atan2(2, 0) = pi - pi/2: d points along +y while the model's e
        // lies along +x.
        EXPECT_NEAR(model.modelHeading, pi / 2, kEps);
        // Centroid (1,0,0) of the collinear model, turned by heading pi/2.
        expectNear(pos, row.position);
    }
}

}  // namespace
}  // namespace pontel
