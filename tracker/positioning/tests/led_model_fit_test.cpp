#include "tracker/positioning/led_model_fit.h"

#include "tracker/positioning/beacon_positioning.h"
#include "tracker/positioning/euler_angles.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <Eigen/SVD>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace pontel {
namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using std::numbers::pi;

// The fit written as an SVD of H = P * centredModel^T: R = V U^T, with V's
// third column negated when that makes R the proper rotation. The closed form
// must give what this gives.
struct SvdFit {
    Vector3d singularValues;
    Matrix3d stageToModel;
};

SvdFit svdFit(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2, const Matrix3d& centredModel) {
    const Vector3d c = (p0 + p1 + p2) / 3.0;
    Matrix3d P;
    P.col(0) = p0 - c;
    P.col(1) = p1 - c;
    P.col(2) = p2 - c;
    const Matrix3d H = P * centredModel.transpose();
    const Eigen::JacobiSVD<Matrix3d> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Vector3d s = svd.singularValues();
    Matrix3d R = svd.matrixV() * svd.matrixU().transpose();
    if (s(1) > 0.0 && s(2) / s(1) < 1e-5) {
        Matrix3d V = svd.matrixV();
        V.col(2) = -V.col(2);
        const Matrix3d R2 = V * svd.matrixU().transpose();
        if (std::abs(R.determinant() - 1.0) > std::abs(R2.determinant() - 1.0))
            R = R2;
    }
    return {s, R};
}

// The model as updateLedModel stores it.
Matrix3d centredModelOf(const Vector3d& a, const Vector3d& b) {
    const double na = a.norm();
    const Vector3d m[3] = {Vector3d::Zero(), Vector3d(na, 0.0, 0.0),
                           Vector3d(a.dot(b) / na, -a.cross(b).norm() / na, 0.0)};
    const Vector3d mc = (m[0] + m[1] + m[2]) / 3.0;
    Matrix3d centred;
    for (int i = 0; i < 3; ++i)
        centred.col(i) = m[i] - mc;
    return centred;
}

// updateLedModel written with the SVD fit and the trigonometry of the formulas.
void svdUpdateLedModel(LedModel& model, const Vector3d& p0, const Vector3d& p1, const Vector3d& p2) {
    const Vector3d a = p1 - p0;
    const Vector3d b = p2 - p0;
    if (a.norm() < 1e-10 || b.norm() < 1e-10)
        return;
    const double na = a.norm();
    model.modelLeds = {Vector3d::Zero(), Vector3d(na, 0.0, 0.0), Vector3d(a.dot(b) / na, -a.cross(b).norm() / na, 0.0)};
    model.modelCentroid = (model.modelLeds[0] + model.modelLeds[1] + model.modelLeds[2]) / 3.0;
    model.centredModel = centredModelOf(a, b);
    const SvdFit fit = svdFit(p0, p1, p2, model.centredModel);
    if (fit.singularValues(1) < 1e-5)
        return;
    const Matrix3d& R = fit.stageToModel;
    const double t = std::asin(clampUnit(R(1, 2)));
    const double ct = std::cos(t);
    if (std::abs(ct) < 1e-10)
        return;
    model.modelTilt = t;
    model.modelHeading = std::atan2(-R(1, 0) / ct, R(1, 1) / ct);
    model.modelValid = true;
}

struct Leds {
    Vector3d p0, p1, p2;
};

// Streamed into failure messages only: a trace per sample would dominate the
// run time.
std::ostream& operator<<(std::ostream& os, const Leds& l) {
    return os << "p0 " << l.p0.transpose() << " p1 " << l.p1.transpose() << " p2 " << l.p2.transpose();
}

// Compares the closed form with the SVD for one set of LEDs. Rounding in both
// grows with the triangle's elongation s0 / s1.
void expectSameFit(const Leds& l) {
    const Vector3d a = l.p1 - l.p0;
    const Vector3d b = l.p2 - l.p0;
    ASSERT_GE(a.norm(), 1e-10) << l;
    ASSERT_GE(b.norm(), 1e-10) << l;
    const Matrix3d centred = centredModelOf(a, b);
    const SvdFit svd = svdFit(l.p0, l.p1, l.p2, centred);
    const LedModelFit fit = fitLedModel(a, b, centred);
    const double s0 = svd.singularValues(0), s1 = svd.singularValues(1);

    // The coplanar branch of the SVD fit always applies: H has no third column.
    EXPECT_LT(svd.singularValues(2), 1e-12 * s0) << l;
    EXPECT_NEAR(fit.secondSingularValue, s1, 1e-13 * s0) << l;
    // Away from the threshold both take the same degenerate decision.
    if (std::abs(s1 - 1e-5) > 1e-12 * s0 + 1e-9 * 1e-5) {
        EXPECT_EQ(fit.secondSingularValue >= 1e-5, s1 >= 1e-5) << l;
    }
    if (s1 < 1e-9 * s0 || s1 < 1e-5)
        return;  // no rotation, or one lost in rounding
    EXPECT_NEAR(fit.stageToModel.determinant(), 1.0, 1e-12) << l;
    EXPECT_NEAR((fit.stageToModel - svd.stageToModel).cwiseAbs().maxCoeff(), 0.0, 1e-14 * s0 / s1 + 1e-14) << l;
}

// Compares updateLedModel with the SVD version, from a learnt model so that
// "nothing changes" is seen too.
void expectSameModel(const Leds& l) {
    LedModel learnt;
    updateLedModel(learnt, Vector3d(1, 2, 3), Vector3d(4, 2, 3), Vector3d(2, 0, 3.5));
    ASSERT_TRUE(learnt.modelValid) << l;
    LedModel got = learnt, want = learnt;
    updateLedModel(got, l.p0, l.p1, l.p2);
    svdUpdateLedModel(want, l.p0, l.p1, l.p2);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(got.modelLeds[i], want.modelLeds[i]) << l;
    EXPECT_EQ(got.modelCentroid, want.modelCentroid) << l;
    EXPECT_EQ(got.centredModel, want.centredModel) << l;
    EXPECT_EQ(got.modelValid, want.modelValid) << l;

    const Vector3d a = l.p1 - l.p0, b = l.p2 - l.p0;
    const SvdFit svd = svdFit(l.p0, l.p1, l.p2, centredModelOf(a, b));
    const Vector3d& s = svd.singularValues;
    const double noise = 1e-14 * s(0) / s(1) + 1e-14;
    const bool unchanged = want.modelTilt == learnt.modelTilt && want.modelHeading == learnt.modelHeading;
    const bool gotUnchanged = got.modelTilt == learnt.modelTilt && got.modelHeading == learnt.modelHeading;
    // A tilt within rounding of a quarter turn: whether the formulas take it
    // (|R(1,2)| just below 1) or keep the old angles (exactly 1) is decided by
    // the last bit of R(1,2), in either computation.
    if (unchanged != gotUnchanged && s(1) >= 1e-5 && 1.0 - std::abs(svd.stageToModel(1, 2)) < 16 * noise)
        return;
    if (unchanged) {
        EXPECT_EQ(got.modelTilt, learnt.modelTilt) << l;
        EXPECT_EQ(got.modelHeading, learnt.modelHeading) << l;
        return;
    }
    // Both angles lose precision as 1 / cos(tilt) towards a quarter turn of
    // tilt (asin's slope; the heading's vector shrinks); +-pi are one heading.
    const double ct = std::cos(want.modelTilt);
    EXPECT_NEAR(got.modelTilt, want.modelTilt, 4 * noise / ct) << l;
    EXPECT_NEAR(std::remainder(got.modelHeading - want.modelHeading, 2 * pi), 0.0, 4 * noise / ct) << l;
}

Vector3d randomVector(std::mt19937& rng, double scale) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    return Vector3d(unit(rng), unit(rng), unit(rng)) * scale;
}

double logUniform(std::mt19937& rng, double lowExp, double highExp) {
    return std::pow(10.0, std::uniform_real_distribution<double>(lowExp, highExp)(rng));
}

std::vector<Leds> randomTriangles(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::vector<Leds> out;
    for (int i = 0; i < count; ++i) {
        const double scale = logUniform(rng, -3, 3);
        const Vector3d p0 = randomVector(rng, 10 * scale);
        out.push_back({p0, p0 + randomVector(rng, scale), p0 + randomVector(rng, scale)});
    }
    return out;
}

// Nearly collinear: LED 2 close to the line through LEDs 0 and 1, within and
// around the degenerate threshold.
std::vector<Leds> thinTriangles(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> along(-2.0, 2.0);
    std::vector<Leds> out;
    for (int i = 0; i < count; ++i) {
        const double scale = logUniform(rng, -2, 2);
        const Vector3d p0 = randomVector(rng, 10 * scale);
        const Vector3d a = randomVector(rng, scale);
        const Vector3d side = a.cross(randomVector(rng, 1.0)).normalized();
        const Vector3d b = along(rng) * a + side * (a.norm() * logUniform(rng, -8, -1));
        out.push_back({p0, p0 + a, p0 + b});
    }
    return out;
}

TEST(LedModelFit, MatchesTheSvdOverRandomTriangles) {
    for (const Leds& l : randomTriangles(11, 10000))
        expectSameFit(l);
}

TEST(LedModelFit, MatchesTheSvdForThinTriangles) {
    for (const Leds& l : thinTriangles(12, 10000))
        expectSameFit(l);
}

TEST(LedModelFit, MatchesTheSvdForMirroredAndRelabelledTriangles) {
    // The same triangles reflected in a plane, and with LEDs 1 and 2 swapped:
    // the model's normal then points the other way, and the SVD's own sign
    // choice must not matter.
    for (const Leds& l : randomTriangles(13, 3000)) {
        const Matrix3d mirror = Matrix3d::Identity() -
                                2.0 * Vector3d(1, -2, 0.5).normalized() * Vector3d(1, -2, 0.5).normalized().transpose();
        expectSameFit({mirror * l.p0, mirror * l.p1, mirror * l.p2});
        expectSameFit({l.p0, l.p2, l.p1});
        expectSameFit({Vector3d(l.p0.x(), l.p0.y(), -l.p0.z()), Vector3d(l.p1.x(), l.p1.y(), -l.p1.z()),
                       Vector3d(l.p2.x(), l.p2.y(), -l.p2.z())});
    }
}

TEST(LedModelFit, AxisAlignedAndSymmetricTriangles) {
    // Equal singular values (equilateral) leave the SVD's singular vectors
    // free; the rotation is still unique.
    const double h = std::sqrt(3.0) / 2.0;
    const std::vector<Leds> rows = {
        {Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0)},
        {Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, -1, 0)},
        {Vector3d(0, 0, 0), Vector3d(0, 0, 2), Vector3d(0, -1, 0)},
        {Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0.5, h, 0)},
        {Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0.5, 0, h)},
        {Vector3d(0, 0, 0), Vector3d(0, 0, 1), Vector3d(0, 1, 0)},
        {Vector3d(0, 0, 0), Vector3d(0, 0, -1), Vector3d(1, 0, 0)},
        {Vector3d(1, 2, 3), Vector3d(4, 2, 3), Vector3d(2, 0, 3)},
        {Vector3d(5, 5, 5), Vector3d(5, 5, 5.06), Vector3d(5.02, 5.01, 5)},
    };
    for (const Leds& l : rows) {
        expectSameFit(l);
        expectSameModel(l);
    }
}

TEST(LedModelFit, CollinearLedsHaveNoSecondSingularValue) {
    for (const Leds& l : {Leds{Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(2, 0, 0)},
                          Leds{Vector3d(1, 1, 1), Vector3d(2, 2, 2), Vector3d(-1, -1, -1)},
                          Leds{Vector3d(0, 0, 0), Vector3d(0, 0, 3), Vector3d(0, 0, -1e-3)}}) {
        const Vector3d a = l.p1 - l.p0, b = l.p2 - l.p0;
        const Matrix3d centred = centredModelOf(a, b);
        EXPECT_EQ(fitLedModel(a, b, centred).secondSingularValue, 0.0);
        EXPECT_LT(svdFit(l.p0, l.p1, l.p2, centred).singularValues(1), 1e-5);
        expectSameModel(l);
    }
}

TEST(UpdateLedModel, MatchesTheSvdVersion) {
    for (const Leds& l : randomTriangles(21, 3000))
        expectSameModel(l);
    for (const Leds& l : thinTriangles(22, 3000))
        expectSameModel(l);
    // Coincident LEDs change nothing in either.
    expectSameModel({Vector3d(1, 2, 3), Vector3d(1, 2, 3), Vector3d(2, 2, 3)});
    expectSameModel({Vector3d(1, 2, 3), Vector3d(2, 2, 3), Vector3d(1, 2, 3 + 1e-11)});
    expectSameModel({Vector3d(1, 2, 3), Vector3d(1, 2, 3), Vector3d(1, 2, 3)});
}

TEST(UpdateLedModel, MatchesTheSvdVersionOverPoses) {
    // Known poses, including tilts next to a quarter turn.
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 3000; ++i) {
        const double tilt =
            (i % 10 == 0) ? (pi / 2) * (1.0 - logUniform(rng, -9, -1)) * (unit(rng) < 0 ? -1 : 1) : 1.5 * unit(rng);
        const Matrix3d W =
            (Eigen::AngleAxisd(pi * unit(rng), Vector3d::UnitZ()) * Eigen::AngleAxisd(tilt, Vector3d::UnitX()))
                .toRotationMatrix();
        const Vector3d shift = randomVector(rng, 10.0);
        const Vector3d m1(0.5 + std::abs(unit(rng)), 0, 0), m2(unit(rng), -0.2 - std::abs(unit(rng)), 0);
        expectSameModel({shift, shift + W * m1, shift + W * m2});
    }
}

TEST(UpdateLedModel, NonFiniteLedsLeaveTheAnglesAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Vector3d& bad : {Vector3d(nan, 0, 0), Vector3d(0, inf, 0), Vector3d(0, 0, -inf)}) {
        LedModel model;
        updateLedModel(model, Vector3d(1, 2, 3), Vector3d(4, 2, 3), Vector3d(2, 0, 3.5));
        const double tilt = model.modelTilt, heading = model.modelHeading;
        updateLedModel(model, Vector3d(0, 0, 0), Vector3d(1, 0, 0), bad);
        EXPECT_TRUE(model.modelValid);
        EXPECT_EQ(model.modelTilt, tilt);
        EXPECT_EQ(model.modelHeading, heading);
    }
}

// ---------------------------------------------------------------- pose and two LEDs

Matrix3d quaternionPose(double heading, double tilt) {
    return (Eigen::AngleAxisd(heading, Vector3d::UnitZ()) * Eigen::AngleAxisd(tilt, Vector3d::UnitX()))
        .toRotationMatrix();
}

TEST(LedModelPose, IsTheQuaternionProductMultipliedOut) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> angle(-4.0, 4.0);
    for (int i = 0; i < 10000; ++i) {
        LedModel model;
        model.modelHeading = angle(rng);
        model.modelTilt = (i % 7 == 0) ? pi / 2 * (i % 2 ? 1 : -1) : angle(rng);
        const Matrix3d want = quaternionPose(model.modelHeading, model.modelTilt);
        EXPECT_NEAR((ledModelPose(model) - want).cwiseAbs().maxCoeff(), 0.0, 1e-15)
            << model.modelHeading << " " << model.modelTilt;
    }
}

// The LED 2 branch of the model position with cos(asin r) and the quaternion
// pose, as the formulas are written.
Vector3d trigTiltFromLedTwo(LedModel& model, std::size_t r, const Vector3d& pr, const Vector3d& p2) {
    const Vector3d d = p2 - pr;
    const Vector3d e = model.modelLeds[2] - model.modelLeds[r];
    model.modelTilt = std::asin(clampUnit(d.z() / e.y()));
    const double cosTiltEy = std::cos(model.modelTilt) * e.y();
    if ((std::abs(d.x()) > 1e-10 || std::abs(d.y()) > 1e-10) &&
        (std::abs(e.x()) > 1e-10 || std::abs(cosTiltEy) > 1e-10))
        model.modelHeading = std::atan2(d.x(), -d.y()) - std::atan2(e.x(), -cosTiltEy);
    return pr + quaternionPose(model.modelHeading, model.modelTilt) * (model.modelCentroid - model.modelLeds[r]);
}

TEST(LedModelPosition, LedTwoBranchMatchesTheTrigonometricForm) {
    std::mt19937 rng(32);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 10000; ++i) {
        LedModel learnt;
        const Vector3d p0 = randomVector(rng, 5.0);
        // Every fifth model is collinear (LED 2 on the model's x axis).
        const Vector3d p2 = (i % 5 == 0) ? Vector3d(p0 + Vector3d(2.0, 0, 0)) : Vector3d(p0 + randomVector(rng, 1.0));
        updateLedModel(learnt, Vector3d(1, 2, 3), Vector3d(3, 2, 3), Vector3d(2, 1, 3.5));
        updateLedModel(learnt, p0, p0 + Vector3d(1, 0, 0), p2);
        ASSERT_TRUE(learnt.modelValid);
        for (const std::size_t r : {std::size_t(0), std::size_t(1)}) {
            // Some rises beyond the model's width, some level or vertical pairs.
            Vector3d d = randomVector(rng, 1.5);
            if (i % 11 == 0)
                d.z() = 0.0;
            if (i % 13 == 0)
                d.x() = d.y() = 0.0;
            const Vector3d pr = randomVector(rng, 5.0);
            LedModel got = learnt, want = learnt;
            BeaconLeds leds;
            leds.set(int(r), pr);
            leds.set(2, pr + d);
            const auto position = ledModelPosition(got, leds);
            const Vector3d expected = trigTiltFromLedTwo(want, r, pr, pr + d);
            ASSERT_TRUE(position.has_value());
            EXPECT_EQ(got.modelTilt, want.modelTilt) << i;
            EXPECT_NEAR(std::remainder(got.modelHeading - want.modelHeading, 2 * pi), 0.0, 1e-12) << i;
            EXPECT_NEAR((*position - expected).norm(), 0.0, 1e-12) << i;
        }
    }
}

}  // namespace
}  // namespace pontel
