// The second-order Kalman filter against its edge cases and an independent
// 9-state reference written from the filter's equations.

#include "relay/engine/kalman_filter.h"

#include <gtest/gtest.h>
#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>

namespace {

using relay::SecondOrderKalmanFilter;

// The literal 9x9 filter over (ax, ay, az, vx, vy, vz, px, py, pz).
struct Reference9 {
    using Mat9 = Eigen::Matrix<double, 9, 9>;
    using Vec9 = Eigen::Matrix<double, 9, 1>;
    // State laid out as accelerations 0..2, velocities 3..5 and positions 6..8; only the positions
    // are seeded by the first sample, so motion starts at zero.
    Vec9 x = Vec9::Zero();
    // Starts at identity, which the filter's own covariance() must also equal after a first
    // sample.
    Mat9 P = Mat9::Identity();
    // Identity apart from the dt terms written in each update, which carry acceleration into
    // velocity and position.
    Mat9 F = Mat9::Identity();
    Eigen::Matrix<double, 3, 9> H = Eigen::Matrix<double, 3, 9>::Zero();
    // Noise only on the three accelerations, set to g² on the diagonal each update.
    Mat9 Q = Mat9::Zero();
    Eigen::Matrix3d R = Eigen::Matrix3d::Zero();
    // Negative means empty, so a first sample at time 0 still counts (0 is not below 0).
    double last = -1.0;

    Reference9() { H(0, 6) = H(1, 7) = H(2, 8) = 1.0; }

    // First sample seeds the positions, a time that does not advance is skipped, anything else
    // predicts with dt and corrects by the measured position. There is no restart on a long step
    // back and no finiteness check, so the random sequences feed it only finite values and 5 ms
    // steps back.
    void update(double t, double mx, double my, double mz, double tuner) {
        if (last < 0) {
            x(6) = mx;
            x(7) = my;
            x(8) = mz;
            last = t;
            return;
        }
        const double dt = t - last;
        // Written as !(dt > 0) so a NaN dt is rejected along with zero and backward steps; state
        // and last stay as they were.
        if (!(dt > 0))
            return;
        for (int i = 0; i < 3; ++i) {
            F(3 + i, i) = dt;
            F(6 + i, 3 + i) = dt;
            // Constant acceleration: p += v·dt + a·dt²/2 and v += a·dt; at dt = 0.01 the a-to-p
            // term is 0.00005.
            F(6 + i, i) = 0.5 * dt * dt;
        }
        // Tuner −1 gives g = 0.1 and a variance of 0.01; tuner 2 gives 100 and 1e4. The larger the
        // tuner, the more a jump moves the output (see
        // AJumpMovesTheOutputLessTheSmootherTheTuner).
        const double g = std::pow(10.0, tuner);
        for (int i = 0; i < 3; ++i)
            Q(i, i) = g * g;
        // Measurement variance per axis, a deviation of 0.005.
        R = 2.5e-5 * Eigen::Matrix3d::Identity();
        x = F * x;
        P = F * P * F.transpose() + Q;
        const Eigen::Matrix3d S = H * P * H.transpose() + R;
        const Eigen::Matrix<double, 9, 3> K = P * H.transpose() * S.inverse();
        x = x + K * (Eigen::Vector3d(mx, my, mz) - H * x);
        // The short (I − K·H)·P form, the same one the extended reference uses.
        P = (Mat9::Identity() - K * H) * P;
        last = t;
    }
};

// Relative above a magnitude of 1, absolute below: for b = 1000 a difference up to 1e-6 passes,
// for b = 0.5 only 1e-9.
bool close(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); }

// Checks each of the filter's three vectors against its block of the nine-state vector; the last
// time must match exactly, since both keep t unchanged.
void expectMatches(const SecondOrderKalmanFilter& f, const Reference9& r) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_PRED2(close, f.acceleration()[i], r.x(i));
        EXPECT_PRED2(close, f.velocity()[i], r.x(3 + i));
        EXPECT_PRED2(close, f.position()[i], r.x(6 + i));
    }
    EXPECT_EQ(f.lastTime(), r.last);
}

// The tuner plays no part in a first sample.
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

// Equal, slightly earlier and 0.7 s earlier times are all ignored; none reaches the one-second
// restart shown further down.
TEST(Kalman, TimesThatDoNotAdvanceChangeNothing) {
    SecondOrderKalmanFilter f;
    f.update(0.5, 1, 2, 3, 0);
    for (double t : {0.5, 0.4, -0.2}) {
        f.update(t, 9, 9, 9, 0);
        EXPECT_EQ(f.position(), Eigen::Vector3d(1, 2, 3)) << t;
        EXPECT_EQ(f.lastTime(), 0.5) << t;
    }
}

// A repeated position with no motion gives a zero innovation, so prediction and correction add
// nothing and the position stays exact.
TEST(Kalman, SamePositionLaterStaysExactlyPut) {
    SecondOrderKalmanFilter f;
    f.update(0.5, 1, 2, 3, 0);
    f.update(0.51, 1, 2, 3, 0);
    EXPECT_EQ(f.position(), Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(f.velocity(), Eigen::Vector3d::Zero());
    EXPECT_EQ(f.acceleration(), Eigen::Vector3d::Zero());
    // At tuner 0 the deviation is 10⁰ = 1.
    EXPECT_EQ(f.processDeviation(), 1.0);
}

TEST(Kalman, FirstSampleAtTimeZeroIsKept) {
    SecondOrderKalmanFilter f;
    f.update(0.0, 1, 1, 1, 0);
    EXPECT_EQ(f.lastTime(), 0.0);
    f.update(0.01, 2, 2, 2, 0);
    EXPECT_EQ(f.lastTime(), 0.01);
    // The second sample pulls the position from 1 towards 2.
    EXPECT_GT(f.position().x(), 1.0);
}

// Each tuner rests at 0 for ten samples 10 ms apart and then sees x jump to 1. Each lower tuner
// must move x less than the tuner before it. The first tuner, 2, only sets previous.
TEST(Kalman, AJumpMovesTheOutputLessTheSmootherTheTuner) {
    double previous = 0;
    for (double tuner : {2.0, 0.0, -2.0, -4.0}) {
        SecondOrderKalmanFilter f;
        for (int i = 0; i < 10; ++i)
            f.update(i * 0.01, 0, 0, 0, tuner);
        f.update(0.1, 1, 0, 0, tuner);
        // Tuner 2 is the first in the list, so there is nothing to compare it with yet.
        if (tuner != 2.0) {
            EXPECT_LT(f.position().x(), previous) << tuner;
        }
        previous = f.position().x();
    }
}

// About one sample in ten repeats the time and one in ten steps 5 ms back. The rest advance near
// 240 Hz with up to ±1 ms of jitter (±0.002 · 0.5).
TEST(Kalman, MatchesTheNineStateFormOverRandomSequences) {
    for (double tuner : {-4.0, -1.0, 0.0, 2.0}) {
        SCOPED_TRACE(tuner);
        // The seed follows from the tuner (60, 90, 100, 120), so each sequence is fixed and the
        // extended test replays it.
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
        // Compared once, after all 400 samples, so differences that build up are caught.
        expectMatches(f, r);
        // The reference's covariance keeps the block structure the shared form relies on.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int i = 0; i < 3; ++i)
                    EXPECT_PRED2(close, f.covariance()(a, b), r.P(3 * a + i, 3 * b + i));
    }
}

// The literal 9x9 filter again, in long double with plain loops: the
// yardstick for the double form, which must stay within 1e-9 of it, relative
// above 1.
struct ExtendedReference9 {
    using L = long double;
    // Zero-initialised, so the products below can add into a fresh matrix.
    struct Mat9 {
        L m[9][9] = {};
    };
    L x[9] = {};
    Mat9 P = identity();
    L last = -1.0L;

    static Mat9 identity() {
        Mat9 a;
        for (int i = 0; i < 9; ++i)
            a.m[i][i] = 1.0L;
        return a;
    }
    // a·b and a·bᵀ, passing over the zeros of the sparse factor a or b
    // (adding nothing changes no sum), so that it runs quickly unoptimised.
    static Mat9 product(const Mat9& a, const Mat9& b) {
        Mat9 c;
        for (int i = 0; i < 9; ++i)
            for (int k = 0; k < 9; ++k)
                if (a.m[i][k] != 0)
                    for (int j = 0; j < 9; ++j)
                        c.m[i][j] += a.m[i][k] * b.m[k][j];
        return c;
    }
    // c(i,j) = Σk a(i,k)·b(j,k), which is a·bᵀ without forming bᵀ; here b is always F, so the
    // check on b skips its zeros.
    static Mat9 productTransposed(const Mat9& a, const Mat9& b) {
        Mat9 c;
        for (int j = 0; j < 9; ++j)
            for (int k = 0; k < 9; ++k)
                if (b.m[j][k] != 0)
                    for (int i = 0; i < 9; ++i)
                        c.m[i][j] += a.m[i][k] * b.m[j][k];
        return c;
    }

    // The same steps as Reference9::update in long double. Each double input converts exactly, so
    // all the differences come from rounding inside the steps.
    void update(double t, double mx, double my, double mz, double tuner) {
        const L z[3] = {mx, my, mz};
        if (last < 0) {
            for (int i = 0; i < 3; ++i)
                x[6 + i] = z[i];
            last = t;
            return;
        }
        // The double t is widened before the subtraction, so dt carries no double rounding.
        const L dt = L(t) - last;
        if (!(dt > 0))
            return;
        Mat9 F = identity();
        for (int i = 0; i < 3; ++i) {
            F.m[3 + i][i] = dt;
            F.m[6 + i][3 + i] = dt;
            F.m[6 + i][i] = 0.5L * dt * dt;
        }
        const L g = std::pow(10.0L, L(tuner));
        // Predict.
        L predicted[9] = {};
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 9; ++j)
                predicted[i] += F.m[i][j] * x[j];
        std::copy(predicted, predicted + 9, x);
        // F·P·Fᵀ; Q then adds g² to the acceleration diagonal only.
        P = productTransposed(product(F, P), F);
        for (int i = 0; i < 3; ++i)
            P.m[i][i] += g * g;
        // S = H·P·Hᵀ + R picks the position block; its inverse by cofactors.
        L S[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                S[i][j] = P.m[6 + i][6 + j] + (i == j ? 2.5e-5L : 0.0L);
        // Determinant expanded along the first row.
        const L det = S[0][0] * (S[1][1] * S[2][2] - S[1][2] * S[2][1]) -
                      S[0][1] * (S[1][0] * S[2][2] - S[1][2] * S[2][0]) +
                      S[0][2] * (S[1][0] * S[2][1] - S[1][1] * S[2][0]);
        L inv[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Cyclic indices give the adjugate with its signs built in: inv[i][j] is the
                // cofactor of S at (j,i) over det. For i = 0, j = 1 it takes rows 2, 0 and columns
                // 1, 2, giving S21·S02 − S22·S01.
                const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
                inv[i][j] = (S[r0][c0] * S[r1][c1] - S[r0][c1] * S[r1][c0]) / det;
            }
        // K = P·Hᵀ·S⁻¹, then the correction.
        L K[9][3] = {};
        // P·Hᵀ is just P's columns 6..8, so K needs only those.
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    K[i][j] += P.m[i][6 + k] * inv[k][j];
        L innovation[3];
        for (int j = 0; j < 3; ++j)
            innovation[j] = z[j] - x[6 + j];
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 3; ++j)
                x[i] += K[i][j] * innovation[j];
        // I − K·H differs from the identity only in columns 6..8.
        Mat9 IKH = identity();
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 3; ++j)
                IKH.m[i][6 + j] -= K[i][j];
        P = product(IKH, P);
        last = t;
    }
};

// Every output after every sample within 1e-9 of the reference, relative above 1.
struct ExtendedCheck {
    // Both sides get identical input on each update.
    SecondOrderKalmanFilter filter;
    ExtendedReference9 reference;
    // Largest relative error seen over every output of every sample so far.
    long double worst = 0;

    // Uses the same rule as close(), max(1, |expected|) as the divisor, but over every sample
    // rather than only the last.
    void update(double t, double x, double y, double z, double tuner) {
        filter.update(t, x, y, z, tuner);
        reference.update(t, x, y, z, tuner);
        for (int i = 0; i < 3; ++i)
            for (const auto& [value, expected] : {std::pair{filter.acceleration()[i], reference.x[i]},
                                                  std::pair{filter.velocity()[i], reference.x[3 + i]},
                                                  std::pair{filter.position()[i], reference.x[6 + i]}})
                worst = std::max(worst, std::abs(value - expected) / std::max(1.0L, std::abs(expected)));
    }
};

TEST(Kalman, StaysWithinOneBillionthOfTheExtendedPrecisionNineStateForm) {
    // The random sequences of the double reference above.
    for (double tuner : {-4.0, -1.0, 0.0, 2.0}) {
        SCOPED_TRACE(tuner);
        // Same seeds, distributions and draw order as MatchesTheNineStateFormOverRandomSequences,
        // so the sequences are identical.
        std::mt19937 random(static_cast<unsigned>(tuner * 10 + 100));
        std::uniform_real_distribution<double> jitter(-0.002, 0.002);
        std::uniform_int_distribution<int> kind(0, 9);
        ExtendedCheck check;
        double t = 1.0;
        for (int i = 0; i < 400; ++i) {
            switch (kind(random)) {
                case 0:
                    break;
                case 1:
                    t -= 0.005;
                    break;
                default:
                    t += 1.0 / 240 + jitter(random) * 0.5;
            }
            const double s = i * 0.01;
            // One declaration: its draws come in order, as above (a call's arguments would not).
            const double x = std::sin(s) + jitter(random), y = std::cos(2 * s) + jitter(random),
                         z = 0.3 * s * s + jitter(random);
            check.update(t, x, y, z, tuner);
        }
        // Holds over the whole run, not just the end.
        EXPECT_LE(check.worst, 1e-9L);
    }
    // Long runs at show rates: 60 to 240 Hz with 10 % jitter, a walk over the
    // stage with noise. At tuner 2 an acceleration near 1 at a position near
    // 1e3 carries about 1e-9 of rounding in any double form (the position's
    // last bit times a gain of about 1/dt²), so that tuner walks a smaller stage.
    for (double tuner : {-4.0, -2.5, -1.0, 0.0, 1.0, 2.0}) {
        SCOPED_TRACE(tuner);
        // Amplitude of the walk in x and y; z gets half of it.
        const double stage = tuner < 2.0 ? 990.0 : 99.0;
        // The 64-bit engine and the seeds 960 to 1020 keep these runs apart from the short
        // sequences.
        std::mt19937_64 random(static_cast<std::uint64_t>(tuner * 10 + 1000));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        ExtendedCheck check;
        double t = 0.0, rate = 60.0;
        for (int i = 0; i < 12000; ++i) {
            // A new rate, drawn from 60 to 240 Hz, every 1000 samples.
            if (i % 1000 == 0)
                rate = 60.0 + 180.0 * unit(random);
            // Each step is 1/rate times a factor from 0.9 to 1.1.
            t += (1.0 + 0.2 * (unit(random) - 0.5)) / rate;
            const double s = 0.7 * t;
            // Noise of up to ±0.005 on each coordinate.
            auto noise = [&] { return 0.01 * (unit(random) - 0.5); };
            const double x = stage * std::sin(s) + noise(), y = stage * std::cos(1.3 * s) + noise(),
                         z = 0.5 * stage * std::sin(0.2 * s) * std::cos(s) + noise();
            check.update(t, x, y, z, tuner);
        }
        EXPECT_LE(check.worst, 1e-9L);
    }
}

// Filters that share one covariance step come out bit for bit as filters
// that work out their own, whether their histories agree or not.
TEST(Kalman, ASharedStepChangesNoBit) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // shared pass one Step object between all four filters; own compute their covariance alone.
    std::array<SecondOrderKalmanFilter, 4> shared, own;
    SecondOrderKalmanFilter::Step step;
    // Built once from tuner −1.5 and passed to both update overloads.
    const SecondOrderKalmanFilter::ProcessNoise noise(-1.5);
    std::uint32_t frame = 100;
    for (int i = 0; i < 3000; ++i) {
        // About one frame in ten skips a frame.
        frame += unit(random) < 0.1 ? 2 : 1;
        // 300 frames at 120 Hz is 2.5 s back, more than a second, so every filter that still gets
        // samples starts again.
        if (i == 1500)
            frame -= 300;  // the sender started again
        const double t = frame / 120.0;
        for (std::size_t k = 0; k < shared.size(); ++k) {
            // Filters 1 to 3 miss samples now and then, as an unseen LED does.
            if (k > 0 && unit(random) < 0.05 * static_cast<double>(k))
                continue;
            const double x = std::sin(t) + 0.001 * unit(random), y = 2 * k + 0.001 * unit(random), z = t;
            // Both overloads must return the same flag for each sample.
            const bool sharedWritable = shared[k].update(t, x, y, z, noise, step);
            const bool ownWritable = own[k].update(t, x, y, z, noise);
            ASSERT_EQ(sharedWritable, ownWritable);
        }
        for (std::size_t k = 0; k < shared.size(); ++k) {
            // Exact equality, aborting at the first mismatch with the sample and filter index.
            ASSERT_EQ(shared[k].position(), own[k].position()) << i << " " << k;
            ASSERT_EQ(shared[k].velocity(), own[k].velocity()) << i << " " << k;
            ASSERT_EQ(shared[k].acceleration(), own[k].acceleration()) << i << " " << k;
            ASSERT_EQ(shared[k].covariance(), own[k].covariance()) << i << " " << k;
        }
    }
}

// Times 100.00 to 100.49.
TEST(Kalman, ASampleMoreThanASecondBackStartsAgain) {
    SecondOrderKalmanFilter f;
    for (int i = 0; i < 50; ++i)
        f.update(100.0 + i * 0.01, i * 0.1, 0, 0, 0);
    f.update(99.5, 5, 6, 7, 0);  // half a second back: ignored
    // 99.5 lies 0.99 s before 100.49, within the second, so it changes nothing.
    EXPECT_EQ(f.lastTime(), 100.49);
    // About 100.47 s back, far past the second.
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

// A bad first sample leaves the filter empty; later a NaN or infinity in the time or in any
// coordinate leaves the state untouched.
TEST(Kalman, NonFiniteSamplesNeverReachTheState) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SecondOrderKalmanFilter f;
    f.update(0.0, nan, 0, 0, 0);
    EXPECT_LT(f.lastTime(), 0.0) << "a bad first sample leaves the filter empty";
    f.update(0.0, 1, 2, 3, 0);
    f.update(0.01, 1.1, 2, 3, 0);
    // Copied so the checks below compare against the state before the bad samples.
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
    // A finite sample still goes through after all the rejected ones.
    f.update(0.02, 1.2, 2, 3, 0);
    EXPECT_TRUE(f.position().allFinite());
}

// 50000 samples at 240 Hz (about 208 s) at the smallest tuner, −4, where the acceleration noise is
// 1e-8.
TEST(Kalman, LongRunKeepsTheCovarianceFiniteAndPositive) {
    SecondOrderKalmanFilter f;
    for (int i = 0; i < 50000; ++i)
        f.update(i / 240.0, std::sin(i * 0.001), 0, 0, -4);
    EXPECT_TRUE(f.covariance().allFinite());
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(f.covariance()(i, i), 0.0);
}

}  // namespace
