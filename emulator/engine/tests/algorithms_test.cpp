// Motion paths, the pose transform, the algorithm manager and LED offsets.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <Eigen/Geometry>

#include "emulator/engine/algorithms.h"

namespace {

using sorvint::AlgorithmManager;
using sorvint::PoseParameters;

// Test for the circle path, path-type factory, pose transform against Eigen, algorithm manager
// with fake dialogs, and LED offset store.
constexpr double kPi = 3.14159265358979323846;

// The circle's points (cos, sin) at 2, 4, 6 and 8 degrees as its float steps
// give them, written out: a value computed here with libm may come out
// rounded otherwise under another compiler.
constexpr std::pair<float, float> kCircleEveryTwoDegrees[] = {{0x1.ffb028p-1f, 0x1.1de58cp-5f},
                                                              {0x1.fec0b8p-1f, 0x1.1db8f6p-4f},
                                                              {0x1.fd31fap-1f, 0x1.ac260ap-4f},
                                                              {0x1.fb046ap-1f, 0x1.1d06cap-3f}};
// Valid only for 2, 4, 6 and 8 degrees; degrees / 2 - 1 picks the table entry.
Eigen::Vector3d circleAt(int degrees) {
    const auto [x, y] = kCircleEveryTwoDegrees[degrees / 2 - 1];
    return {x, y, 0};
}

// The circle's point at `angle` degrees computed in the circle's steps; equal
// only within one unit in the last place of the float, as the compiler rounds.
std::pair<float, float> circlePoint(float angle) {
    // Converts degrees to radians in float through double, then takes cos and sin in double and
    // narrows them to float.
    const float r = static_cast<float>(static_cast<double>(angle) * 3.1415927 / 180.0);
    return {static_cast<float>(std::cos(static_cast<double>(r))), static_cast<float>(std::sin(static_cast<double>(r)))};
}

::testing::AssertionResult withinOneUlp(double actual, float expected) {
    const float magnitude = std::fabs(expected);
    // One ulp is the gap from |expected| to the next float up, so a result may differ from the
    // reference by at most that much.
    const double ulp = static_cast<double>(std::nextafter(magnitude, INFINITY)) - magnitude;
    if (std::fabs(actual - static_cast<double>(expected)) <= ulp)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << actual << " is not within one ulp of " << expected;
}

TEST(CircleAlgo, StartsAtTwoDegreesAndWrapsExactly) {
    sorvint::CircleAlgo circle;
    EXPECT_EQ(circle.angle, 2.0f);
    EXPECT_EQ(circle.radius, 1u);
    EXPECT_EQ(Eigen::Vector3d(circle.x, circle.y, circle.z), circleAt(2));
    // Steps 2..181 take the angle from 4 up to 362 degrees. Since (2 * 181) % 360 is 2, the last
    // step checks that the wrap lands exactly on 2.0.
    for (int i = 2; i <= 181; ++i) {
        const float expected = static_cast<float>((2 * i) % 360);
        circle.step();
        ASSERT_EQ(circle.angle, expected) << "step " << i;
        const auto [x, y] = circlePoint(expected);
        ASSERT_TRUE(withinOneUlp(circle.x, x)) << "step " << i;
        ASSERT_TRUE(withinOneUlp(circle.y, y)) << "step " << i;
        ASSERT_EQ(circle.z, 0.0);
        // The first three steps (4, 6, 8 degrees) must also match the written-out table bit for
        // bit.
        if (i <= 4) {
            ASSERT_EQ(Eigen::Vector3d(circle.x, circle.y, circle.z), circleAt(2 * i));
        }
    }
}

TEST(CircleAlgo, NegativeStepsAndModulus) {
    sorvint::CircleAlgo circle;
    circle.angleStep = -5.0f;
    circle.step();  // 2 - 5 = -3, +360
    EXPECT_EQ(circle.angle, 357.0f);
    // With a modulus of 100, stepping from 357 by 1 gives 358, which the modulus reduces to 58.
    circle.modulus = 100.0f;
    circle.angleStep = 1.0f;
    circle.step();  // 358 mod 100
    EXPECT_EQ(circle.angle, 58.0f);
    circle.radius = 3;
    circle.angle = 88.0f;
    circle.angleStep = 2.0f;
    circle.step();
    // cos and sin of 90 degrees in the circle's float steps, times the radius in float.
    EXPECT_EQ(circle.x, static_cast<double>(-0x1.777a5cp-25f * 3.0f));
    // The sine of 90 degrees comes out exactly 1, so y is exactly the radius.
    EXPECT_EQ(circle.y, 3.0);
}

TEST(CreateAlgorithm, ByPathType) {
    // Path type 0 makes a ManualAlgo and 1 a CircleAlgo; any other type, negative included, gives
    // an empty pointer.
    EXPECT_TRUE(dynamic_cast<sorvint::ManualAlgo*>(sorvint::createAlgorithm(0).get()));
    EXPECT_TRUE(dynamic_cast<sorvint::CircleAlgo*>(sorvint::createAlgorithm(1).get()));
    EXPECT_FALSE(sorvint::createAlgorithm(2));
    EXPECT_FALSE(sorvint::createAlgorithm(-1));
}

// T = Translation * R1 * R2 * R3 * Scale, built with Eigen's own types.
Eigen::Vector3d eigenPose(const PoseParameters& p, const Eigen::Vector3d& point) {
    // The rotations are applied to the point right to left: first scale, then the axis-angle pair
    // in p[0..3], then p[4..7], then p[8..11], and finally the translation p[12..14].
    Eigen::Affine3d t = Eigen::Translation3d(p[12], p[13], p[14]) *
                        Eigen::AngleAxisd(p[11], Eigen::Vector3d(p[8], p[9], p[10])) *
                        Eigen::AngleAxisd(p[7], Eigen::Vector3d(p[4], p[5], p[6])) *
                        Eigen::AngleAxisd(p[3], Eigen::Vector3d(p[0], p[1], p[2])) * Eigen::Scaling(p[15]);
    return t * point;
}

TEST(PoseTransform, MatchesAnEigenAffineTransform) {
    struct Case {
        const char* name;
        PoseParameters p;
        Eigen::Vector3d point;
    };
    // Each case gives 19 parameters. The cases cover unit axes, tilted axes and axes not of length
    // one, to check that poseTransform rotates the same way as Eigen's AngleAxis.
    const std::vector<Case> cases = {
        {"identity", sorvint::initialPoseParameters(), {0.3, -2, 5}},
        {"translation and scale", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 2.5, 0, 0, 0}, {1, 1, 1}},
        {"three rotations in order",
         {1, 0, 0, 0.4, 0, 1, 0, -1.1, 0, 0, 1, 2.0, 0.5, -0.5, 4, 1.5, 9, 9, 9},
         {0.7, 0.2, -0.3}},
        {"tilted axes", {0.6, 0.8, 0, 1.0, 0, 0.6, 0.8, 0.3, 0.8, 0, 0.6, -0.7, 0, 0, 0, 1, 0, 0, 0}, {1, 2, 3}},
        {"axes not of length one", {2, 0, 0, 0.5, 0, 0, 3, 0.25, 1, 1, 0, 0.8, 0, 0, 0, 1, 0, 0, 0}, {1, -1, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Eigen::Vector3d got = sorvint::poseTransform(c.p, c.point);
        EXPECT_TRUE(got.isApprox(eigenPose(c.p, c.point), 1e-12)) << got.transpose();
    }
    // Hand-computed: R1 = 90 deg about z, R3 = 90 deg about x: (0, 1, 0) -> (0, 0, 1) -> (0, 0, 1).
    PoseParameters p = sorvint::initialPoseParameters();
    p[3] = kPi / 2;
    p[11] = kPi / 2;
    EXPECT_TRUE(sorvint::poseTransform(p, {0, 1, 0}).isApprox(Eigen::Vector3d(0, 0, 1), 1e-12));
    // (1, 0, 0): R3 keeps it, R1 turns it to (0, 1, 0).
    EXPECT_TRUE(sorvint::poseTransform(p, {1, 0, 0}).isApprox(Eigen::Vector3d(0, 1, 0), 1e-12));
}

struct Report {
    int row;
    Eigen::Vector3d position;
    Eigen::Vector3d orientation;
};

// Keeps only poseChanged reports, in call order, so tests can count them and read the latest one
// per row.
class RecordingObserver : public sorvint::AlgorithmObserver {
public:
    void positionChanged(int, const Eigen::Vector3d&) override {}
    void currentPositionChanged(const Eigen::Vector3d&) override {}
    void orientationChanged(int, const Eigen::Vector3d&) override {}
    void currentOrientationChanged(const Eigen::Vector3d&) override {}
    void poseChanged(int row, const Eigen::Vector3d& position, const Eigen::Vector3d& orientation) override {
        reports.push_back({row, position, orientation});
    }
    std::vector<Report> reports;
};

// Dialogs as the real ones behave towards the manager: the circle form is
// (X, Y, Z, R, A degrees), the fix form (X, Y, Z, RX, RY, RZ degrees).
class FakeDialog : public sorvint::DialogInterface {
public:
    FakeDialog(AlgorithmManager& m, int templateId, std::vector<std::string>& calls)
        : manager(m), id(templateId), calls(calls) {}

    void showValues(const PoseParameters& p) override {
        calls.push_back(name("show"));
        // The circle form shows R as p[15] truncated through float to int, and A as the angle of
        // p[3] in degrees; the sixth field is unused.
        if (id == sorvint::kCircleTemplate)
            form = {
                p[12], p[13], p[14], static_cast<double>(static_cast<int>(static_cast<float>(p[15]))), p[3] * 180 / kPi,
                0};
        else
            form = {p[12], p[13], p[14], p[16] * 180 / kPi, p[17] * 180 / kPi, p[18] * 180 / kPi};
        // Like the real dialog, showing values feeds them straight back through applyDialogValues.
        manager.applyDialogValues();
    }
    void readValues(PoseParameters& p) override {
        calls.push_back(name("read"));
        p[12] = form[0];
        p[13] = form[1];
        p[14] = form[2];
        if (id == sorvint::kCircleTemplate) {
            p[15] = form[3];
            // Reading the circle form resets the first rotation axis to (1, 0, 0), so A tilts the
            // circle about x.
            p[0] = 1, p[1] = 0, p[2] = 0, p[3] = form[4] * kPi / 180;
        } else {
            p[16] = form[3] * kPi / 180;
            p[17] = form[4] * kPi / 180;
            p[18] = form[5] * kPi / 180;
        }
    }
    void pulse() override { manager.pulse(); }
    void start() override {
        calls.push_back(name("start"));
        // Only the circle dialog marks the current beacon's state as running; the manual one
        // leaves it stopped.
        setRunning(id == sorvint::kCircleTemplate);
    }
    void stop() override {
        calls.push_back(name("stop"));
        setRunning(false);
    }
    void setShown(bool s) override { shown = s; }

    // The user edits the form and presses "Update".
    void enter(std::array<double, 6> values) {
        form = values;
        manager.applyDialogValues();
    }

    AlgorithmManager& manager;
    int id;
    std::vector<std::string>& calls;
    std::array<double, 6> form{};
    bool shown = false;

private:
    std::string name(const char* what) const { return std::string(what) + " " + std::to_string(id); }
    void setRunning(bool running) {
        // Without a current beacon there is no state to mark.
        if (manager.currentBeacon() >= 0)
            manager.stateFor(manager.currentBeacon(), id).running = running;
    }
};

class Manager : public ::testing::Test {
protected:
    // The manual dialog is registered last, so it is the one shown. The calls made during
    // registration are discarded.
    Manager() {
        manager.registerDialog(sorvint::kCircleTemplate, 1, circle);
        manager.registerDialog(sorvint::kFixTemplate, 0, fix);
        calls.clear();
    }
    Eigen::Vector3d last(int row) const {
        for (auto it = observer.reports.rbegin(); it != observer.reports.rend(); ++it)
            if (it->row == row)
                return it->position;
        // NaN makes any comparison fail when the row has never been reported.
        return Eigen::Vector3d::Constant(NAN);
    }

    RecordingObserver observer;
    AlgorithmManager manager{&observer};
    std::vector<std::string> calls;
    std::shared_ptr<FakeDialog> circle = std::make_shared<FakeDialog>(manager, sorvint::kCircleTemplate, calls);
    std::shared_ptr<FakeDialog> fix = std::make_shared<FakeDialog>(manager, sorvint::kFixTemplate, calls);
};

TEST_F(Manager, RegisteringShowsTheLastDialog) {
    EXPECT_TRUE(fix->shown);
    EXPECT_FALSE(circle->shown);
    EXPECT_EQ(manager.currentBeacon(), -1);
    // Maps template id to path type: 130 is manual (0) and 131 is the circle (1).
    EXPECT_EQ(manager.templatePathTypes(), (std::map<int, int>{{130, 0}, {131, 1}}));
}

TEST_F(Manager, NewCircleStandsAtTwoDegreesThenMoves) {
    manager.selectBeacon(0);  // new rows start as "Manual"
    EXPECT_EQ(manager.beaconTemplates().at(0), sorvint::kFixTemplate);
    observer.reports.clear();
    calls.clear();
    manager.setBeaconAlgorithm(sorvint::kCircleTemplate, 0);
    // Switching to the circle shows the stored parameters, reads them back and starts the dialog,
    // in that order.
    EXPECT_EQ(calls, (std::vector<std::string>{"show 131", "read 131", "start 131"}));
    EXPECT_TRUE(circle->shown);
    EXPECT_FALSE(fix->shown);
    // apply, activation and the final report
    ASSERT_EQ(observer.reports.size(), 3u);
    EXPECT_EQ(last(0), circleAt(2));
    // Cross-checks the table against the real cosine of 2 degrees.
    EXPECT_NEAR(last(0).x(), std::cos(2 * kPi / 180), 1e-6);

    // Each tick of a running circle advances it by 2 degrees.
    for (int degrees : {4, 6, 8}) {
        manager.tick();
        EXPECT_EQ(last(0), circleAt(degrees));
    }
}

TEST_F(Manager, CircleWithCentreRadiusAndTilt) {
    manager.setBeaconAlgorithm(sorvint::kCircleTemplate, 0);
    // The unit circle is scaled by 2, turned 90 degrees about x so sin moves into z, and shifted
    // by 1 in x.
    circle->enter({1, 0, 0, 2, 90, 0});  // X = 1, R = 2, A = 90
    for (int i = 0; i < 5; ++i) {
        manager.tick();
        // Ticks begin at 4 degrees, so i = 0 checks (1 + 2cos 4°, 0, 2sin 4°).
        const double a = 2.0 * (i + 2) * kPi / 180;
        EXPECT_TRUE(last(0).isApprox(Eigen::Vector3d(1 + 2 * std::cos(a), 0, 2 * std::sin(a)), 1e-6))
            << last(0).transpose();
    }
}

TEST_F(Manager, ManualPoseIsNeverTicked) {
    manager.selectBeacon(0);
    EXPECT_FALSE(manager.stateFor(0, sorvint::kFixTemplate).running);
    fix->enter({1, 2, 3, 90, 0, 0});
    const Report r = observer.reports.back();
    EXPECT_EQ(r.position, Eigen::Vector3d(1, 2, 3));
    // The orientation is reported in radians: 90 degrees from the form becomes pi / 2.
    EXPECT_NEAR(r.orientation.x(), kPi / 2, 1e-15);
    EXPECT_EQ(r.orientation.y(), 0.0);
    const auto count = observer.reports.size();
    // A manual pose is not running, so a tick adds no report.
    manager.tick();
    EXPECT_EQ(observer.reports.size(), count);
}

TEST_F(Manager, SameBeaconAndTemplateIsNoOp) {
    manager.setBeaconAlgorithm(sorvint::kCircleTemplate, 0);
    const auto count = observer.reports.size();
    calls.clear();
    manager.setBeaconAlgorithm(sorvint::kCircleTemplate, 0);
    manager.selectBeacon(0);
    EXPECT_EQ(observer.reports.size(), count);
    EXPECT_TRUE(calls.empty());
    // With no current beacon, a row of -1 is ignored as well.
    manager.selectBeacon(-1);
    manager.setBeaconAlgorithm(sorvint::kCircleTemplate, -1);
    EXPECT_EQ(observer.reports.size(), count);
}

TEST_F(Manager, SwitchingPathTypesKeepsTheCircle) {
    manager.setBeaconAlgorithm(sorvint::kCircleTemplate, 0);
    circle->enter({0, 0, 5, 3, 0, 0});
    manager.tick();
    manager.tick();  // 6 degrees
    // State is kept per (row, template), so going to manual and back finds the circle at 6 degrees
    // with its centre z = 5, radius 3 and running flag.
    manager.setBeaconAlgorithm(sorvint::kFixTemplate, 0);
    manager.setBeaconAlgorithm(sorvint::kCircleTemplate, 0);
    const auto* algo =
        dynamic_cast<sorvint::CircleAlgo*>(manager.stateFor(0, sorvint::kCircleTemplate).algorithm.get());
    ASSERT_TRUE(algo);
    EXPECT_EQ(algo->angle, 6.0f);
    EXPECT_EQ(manager.stateFor(0, sorvint::kCircleTemplate).parameters[14], 5.0);
    EXPECT_EQ(manager.stateFor(0, sorvint::kCircleTemplate).parameters[15], 3.0);
    EXPECT_TRUE(manager.stateFor(0, sorvint::kCircleTemplate).running);
}

TEST_F(Manager, PulseStopsThenStepsOnce) {
    manager.setBeaconAlgorithm(sorvint::kCircleTemplate, 0);
    calls.clear();
    manager.pulse();
    // The first pulse stops the running dialog and still steps once, from 2 to 4 degrees.
    EXPECT_EQ(calls, std::vector<std::string>{"stop 131"});
    EXPECT_FALSE(manager.stateFor(0, sorvint::kCircleTemplate).running);
    EXPECT_EQ(last(0), circleAt(4));
    manager.tick();  // stopped: no step
    EXPECT_EQ(last(0), circleAt(4));
    calls.clear();
    // Already stopped: no further stop call, just one step, to 6 degrees.
    manager.pulse();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(last(0), circleAt(6));
}

TEST_F(Manager, RemovingRenumbersAndDropsTheCurrentBeacon) {
    for (int row : {0, 1, 2})
        manager.setBeaconAlgorithm(sorvint::kCircleTemplate, row);
    // Row 2 is current at this point, so the centre z = 2 goes to its circle.
    circle->enter({0, 0, 2, 1, 0, 0});  // row 2's centre
    manager.setBeaconAlgorithm(sorvint::kFixTemplate, 0);
    ASSERT_EQ(manager.currentBeacon(), 0);
    manager.removeBeacon(1);
    EXPECT_EQ(manager.currentBeacon(), 0);  // below the removed row: kept
    EXPECT_EQ(manager.beaconTemplates(), (std::map<int, int>{{0, 130}, {1, 131}}));
    // States are keyed by (row, template id). Row 2's circle moves to row 1 and keeps its
    // parameters.
    EXPECT_EQ(manager.states().count({2u, 131}), 0u);
    ASSERT_EQ(manager.states().count({1u, 131}), 1u);
    EXPECT_EQ(manager.states().at({1u, 131}).parameters[14], 2.0);
    EXPECT_EQ(manager.states().count({0u, 130}), 1u);

    // Removing the current row, or one below it, leaves no current row.
    manager.setBeaconAlgorithm(sorvint::kCircleTemplate, 1);
    // Row 1 is current; removing row 0 renumbers it to 0 but still leaves no current row.
    manager.removeBeacon(0);
    EXPECT_EQ(manager.currentBeacon(), -1);
    manager.setBeaconAlgorithm(sorvint::kCircleTemplate, 0);
    manager.removeBeacon(0);
    EXPECT_EQ(manager.currentBeacon(), -1);
    EXPECT_TRUE(manager.beaconTemplates().empty());
    const auto count = observer.reports.size();
    // With no current row, neither applying values nor pulsing reports anything.
    manager.applyDialogValues();
    manager.pulse();
    EXPECT_EQ(observer.reports.size(), count);
}

TEST(LedOffsetAlgorithm, EntriesAndForm) {
    std::vector<double> offsets(9, 7.0);
    std::vector<int> enabled(3, 0);
    sorvint::LedOffsetAlgorithm leds(&offsets, &enabled);
    EXPECT_EQ(leds.currentIndex(), -1);
    // -1 selects nothing and leaves the form's offsets untouched.
    leds.selectBeacon(-1);
    EXPECT_EQ(offsets, std::vector<double>(9, 7.0));
    // Selecting a row with no stored entry resets the form to zero offsets with all three LEDs
    // enabled.
    leds.selectBeacon(4);
    EXPECT_EQ(leds.currentIndex(), 4);
    EXPECT_EQ(offsets, std::vector<double>(9, 0.0));
    EXPECT_EQ(enabled, (std::vector<int>{1, 1, 1}));

    auto& e = leds.entry(2);
    e.offsets = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    e.enabled = {1, 0, 1};
    // Offsets are 3 per LED, so offset(2, 1, 2) reads element 1 * 3 + 2 = 5, which is 6. A row
    // without an entry (9) gives 0.
    EXPECT_EQ(leds.offset(2, 1, 2), 6.0);
    EXPECT_EQ(leds.offset(2, 2, 0), 7.0);
    EXPECT_EQ(leds.offset(9, 2, 2), 0.0);
    // Selecting a stored row copies its offsets and enabled flags into the form's vectors.
    leds.selectBeacon(2);
    EXPECT_EQ(offsets, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(enabled, (std::vector<int>{1, 0, 1}));
}

}  // namespace
