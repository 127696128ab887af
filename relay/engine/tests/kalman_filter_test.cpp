// The second-order Kalman filter against its edge cases and an independent
// 9-state reference written from the filter's equations.

#include "relay/engine/kalman_filter.h"

#include <gtest/gtest.h>
#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <random>

namespace {

using relay::SecondOrderKalmanFilter;

// The literal 9x9 filter over (ax, ay, az, vx, vy, vz, px, py, pz).
struct Reference9 {
    using Mat9 = Eigen::Matrix<double, 9, 9>;
    using Vec9 = Eigen::Matrix<double, 9, 1>;
    Vec9 x = Vec9::Zero();
    Mat9 P = Mat9::Identity();
    Mat9 F = Mat9::Identity();
    Eigen::Matrix<double, 3, 9> H = Eigen::Matrix<double, 3, 9>::Zero();
    Mat9 Q = Mat9::Zero();
    Eigen::Matrix3d R = Eigen::Matrix3d::Zero();
    double last = -1.0;

    Reference9() { H(0, 6) = H(1, 7) = H(2, 8) = 1.0; }

    void update(double t, double mx, double my, double mz, double tuner) {
        if (last < 0) {
            x(6) = mx;
            x(7) = my;
            x(8) = mz;
            last = t;
            return;
        }
        const double dt = t - last;
        if (!(dt > 0))
            return;
        for (int i = 0; i < 3; ++i) {
            F(3 + i, i) = dt;
            F(6 + i, 3 + i) = dt;
            F(6 + i, i) = 0.5 * dt * dt;
        }
        const double g = std::pow(10.0, tuner);
        for (int i = 0; i < 3; ++i)
            Q(i, i) = g * g;
        R = 2.5e-5 * Eigen::Matrix3d::Identity();
        x = F * x;
        P = F * P * F.transpose() + Q;
        const Eigen::Matrix3d S = H * P * H.transpose() + R;
        const Eigen::Matrix<double, 9, 3> K = P * H.transpose() * S.inverse();
        x = x + K * (Eigen::Vector3d(mx, my, mz) - H * x);
        P = (Mat9::Identity() - K * H) * P;
        last = t;
    }
};

bool close(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); }

void expectMatches(const SecondOrderKalmanFilter& f, const Reference9& r) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_PRED2(close, f.acceleration()[i], r.x(i));
        EXPECT_PRED2(close, f.velocity()[i], r.x(3 + i));
        EXPECT_PRED2(close, f.position()[i], r.x(6 + i));
    }
    EXPECT_EQ(f.lastTime(), r.last);
}

TEST(Kalman, FirstSampleSetsThePositionAndZeroMotion) {
    for (double tuner : {-4.0, 0.0, 2.0}) {
        SecondOrderKalmanFilter f;
        f.update(0.5, 1, 2, 3, tuner);
        EXPECT_EQ(f.position(), Eigen::Vector3d(1, 2, 3));
        EXPECT_EQ(f.velocity(), Eigen::Vector3d::Zero());
        EXPECT_EQ(f.acceleration(), Eigen::Vector3d::Zero());
        EXPECT_EQ(f.lastTime(), 0.5);
        EXPECT_EQ(f.covariance(), Eigen::Matrix3d::Identity());
    }
}

TEST(Kalman, TimesThatDoNotAdvanceChangeNothing) {
    SecondOrderKalmanFilter f;
    f.update(0.5, 1, 2, 3, 0);
    for (double t : {0.5, 0.4, -0.2}) {
        f.update(t, 9, 9, 9, 0);
        EXPECT_EQ(f.position(), Eigen::Vector3d(1, 2, 3)) << t;
        EXPECT_EQ(f.lastTime(), 0.5) << t;
    }
}

TEST(Kalman, SamePositionLaterStaysExactlyPut) {
    SecondOrderKalmanFilter f;
    f.update(0.5, 1, 2, 3, 0);
    f.update(0.51, 1, 2, 3, 0);
    EXPECT_EQ(f.position(), Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(f.velocity(), Eigen::Vector3d::Zero());
    EXPECT_EQ(f.acceleration(), Eigen::Vector3d::Zero());
    EXPECT_EQ(f.processDeviation(), 1.0);
}

TEST(Kalman, FirstSampleAtTimeZeroIsKept) {
    SecondOrderKalmanFilter f;
    f.update(0.0, 1, 1, 1, 0);
    EXPECT_EQ(f.lastTime(), 0.0);
    f.update(0.01, 2, 2, 2, 0);
    EXPECT_EQ(f.lastTime(), 0.01);
    EXPECT_GT(f.position().x(), 1.0);
}

TEST(Kalman, AJumpMovesTheOutputLessTheSmootherTheTuner) {
    double previous = 0;
    for (double tuner : {2.0, 0.0, -2.0, -4.0}) {
        SecondOrderKalmanFilter f;
        for (int i = 0; i < 10; ++i)
            f.update(i * 0.01, 0, 0, 0, tuner);
        f.update(0.1, 1, 0, 0, tuner);
        if (tuner != 2.0) {
            EXPECT_LT(f.position().x(), previous) << tuner;
        }
        previous = f.position().x();
    }
}

TEST(Kalman, MatchesTheNineStateFormOverRandomSequences) {
    for (double tuner : {-4.0, -1.0, 0.0, 2.0}) {
        SCOPED_TRACE(tuner);
        std::mt19937 random(static_cast<unsigned>(tuner * 10 + 100));
        std::uniform_real_distribution<double> jitter(-0.002, 0.002);
        std::uniform_int_distribution<int> kind(0, 9);
        SecondOrderKalmanFilter f;
        Reference9 r;
        double t = 1.0;
        for (int i = 0; i < 400; ++i) {
            switch (kind(random)) {
                case 0:
                    break;  // dt = 0
                case 1:
                    t -= 0.005;  // a small step back
                    break;
                default:
                    t += 1.0 / 240 + jitter(random) * 0.5;
            }
            const double s = i * 0.01;
            const double x = std::sin(s) + jitter(random), y = std::cos(2 * s) + jitter(random),
                         z = 0.3 * s * s + jitter(random);
            f.update(t, x, y, z, tuner);
            r.update(t, x, y, z, tuner);
        }
        expectMatches(f, r);
        // The reference's covariance keeps the block structure the shared form relies on.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int i = 0; i < 3; ++i)
                    EXPECT_PRED2(close, f.covariance()(a, b), r.P(3 * a + i, 3 * b + i));
    }
}

TEST(Kalman, ASampleMoreThanASecondBackStartsAgain) {
    SecondOrderKalmanFilter f;
    for (int i = 0; i < 50; ++i)
        f.update(100.0 + i * 0.01, i * 0.1, 0, 0, 0);
    f.update(99.5, 5, 6, 7, 0);  // half a second back: ignored
    EXPECT_EQ(f.lastTime(), 100.49);
    f.update(0.02, 5, 6, 7, 0);  // the sender started again
    EXPECT_EQ(f.position(), Eigen::Vector3d(5, 6, 7));
    EXPECT_EQ(f.velocity(), Eigen::Vector3d::Zero());
    EXPECT_EQ(f.lastTime(), 0.02);
    EXPECT_EQ(f.covariance(), Eigen::Matrix3d::Identity());
    // And it then runs as a new filter would.
    SecondOrderKalmanFilter fresh;
    fresh.update(0.02, 5, 6, 7, 0);
    f.update(0.03, 5.1, 6, 7, 0);
    fresh.update(0.03, 5.1, 6, 7, 0);
    EXPECT_EQ(f.position(), fresh.position());
    EXPECT_EQ(f.velocity(), fresh.velocity());
}

TEST(Kalman, NonFiniteSamplesNeverReachTheState) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SecondOrderKalmanFilter f;
    f.update(0.0, nan, 0, 0, 0);
    EXPECT_LT(f.lastTime(), 0.0) << "a bad first sample leaves the filter empty";
    f.update(0.0, 1, 2, 3, 0);
    f.update(0.01, 1.1, 2, 3, 0);
    const SecondOrderKalmanFilter before = f;
    for (auto [t, x, y, z] : {std::array<double, 4>{0.02, nan, 2, 3},
                              {0.02, 1, inf, 3},
                              {0.02, 1, 2, -inf},
                              {nan, 1, 2, 3},
                              {inf, 1, 2, 3}}) {
        f.update(t, x, y, z, 0);
        EXPECT_EQ(f.position(), before.position());
        EXPECT_EQ(f.velocity(), before.velocity());
        EXPECT_EQ(f.lastTime(), before.lastTime());
    }
    f.update(0.02, 1.2, 2, 3, 0);
    EXPECT_TRUE(f.position().allFinite());
}

TEST(Kalman, LongRunKeepsTheCovarianceFiniteAndPositive) {
    SecondOrderKalmanFilter f;
    for (int i = 0; i < 50000; ++i)
        f.update(i / 240.0, std::sin(i * 0.001), 0, 0, -4);
    EXPECT_TRUE(f.covariance().allFinite());
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(f.covariance()(i, i), 0.0);
}

}  // namespace
