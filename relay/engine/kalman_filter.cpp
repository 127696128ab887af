/*
 * Implements the filter's update. Non-finite samples are skipped. A first sample, or a step back
 * of more than a second, resets the state, and a time that does not advance is ignored. Otherwise
 * the covariance prediction and the gain are worked out in scalars, or reused from a Step whose
 * inputs match bit for bit. The three axes are then predicted and corrected with that shared gain.
 * The return value tells whether the new outputs fit a motion module.
 */
#include "relay/engine/kalman_filter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace relay {

// The tuner is a base-10 exponent: a tuner of -1 gives deviation 0.1 and variance 0.01.
SecondOrderKalmanFilter::ProcessNoise::ProcessNoise(double tuner)
    : deviation(std::pow(10.0, tuner)), variance(deviation * deviation) {}

// Expands the stored upper triangle into the full symmetric matrix, rows and columns in the order
// a, v, p.
Eigen::Matrix3d SecondOrderKalmanFilter::covariance() const {
    const Covariance& c = covariance_;
    Eigen::Matrix3d m;
    m << c.aa, c.av, c.ap,  //
        c.av, c.vv, c.vp,   //
        c.ap, c.vp, c.pp;
    return m;
}

// Only the position comes from the sample; acceleration and velocity start again at zero.
void SecondOrderKalmanFilter::firstSample(double t, double x, double y, double z) {
    acceleration_.setZero();
    velocity_.setZero();
    position_ << x, y, z;
    lastTime_ = t;
}

// The covariance is compared bytewise, so values equal only as numbers (0.0 and -0.0) do not fit,
// and the step is worked out afresh.
inline bool SecondOrderKalmanFilter::Step::fits(const SecondOrderKalmanFilter& filter, double sampleTime,
                                                const ProcessNoise& noise) const {
    return sampleTime == t && filter.lastTime_ == lastTime && noise.variance == variance &&
           std::memcmp(&filter.covariance_, &prior, sizeof prior) == 0;
}

// A fresh Step each call, so the covariance half is worked out here rather than shared.
bool SecondOrderKalmanFilter::update(double t, double x, double y, double z, const ProcessNoise& noise) {
    Step step;
    return update(t, x, y, z, noise, step);
}

bool SecondOrderKalmanFilter::update(double t, double x, double y, double z, const ProcessNoise& noise, Step& step) {
    // One bad sample would otherwise poison the filter for good.
    if (!std::isfinite(t) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return true;
    if (lastTime_ < 0.0) {
        firstSample(t, x, y, z);
        return true;
    }
    const double dt = t - lastTime_;
    // Example: last time 10.0 and sample 8.5 give dt -1.5, beyond the one-second backstep, so the
    // filter restarts at 8.5; a sample at 9.5 (dt -0.5) is ignored by the next check.
    if (dt < -kRestartBackstep) {
        *this = SecondOrderKalmanFilter();
        firstSample(t, x, y, z);
        return true;
    }
    if (!(dt > 0.0))
        return true;
    // Recorded only when an update goes ahead; skipped samples keep the previous deviation.
    processDeviation_ = noise.deviation;

    // A fitting step was worked out from this very covariance, times and noise, so its posterior
    // and gains are exactly what would be computed here.
    if (!step.fits(*this, t, noise)) {
        // Transition F = [1 0 0; dt 1 0; h dt 1] over (a, v, p).
        const double h = 0.5 * dt * dt;
        const Covariance& c = covariance_;
        // Rows v and p of F·P (row a is P's own).
        const double fva = dt * c.aa + c.av;
        const double fvv = dt * c.av + c.vv;
        const double fvp = dt * c.ap + c.vp;
        const double fpa = h * c.aa + dt * c.av + c.ap;
        const double fpv = h * c.av + dt * c.vv + c.vp;
        const double fpp = h * c.ap + dt * c.vp + c.pp;
        // Predicted covariance F·P·Fᵀ + Q.
        const double maa = c.aa + noise.variance;
        const double mav = fva;
        const double map = fpa;
        const double mvv = dt * fva + fvv;
        const double mvp = h * fva + dt * fvv + fvp;
        const double mpp = h * fpa + dt * fpv + fpp;
        // Only the position is measured: the innovation variance is a scalar
        // and the gain one column, shared by the three axes.
        const double s = mpp + kMeasurementNoise;
        // The gain is the prediction's p column divided by s, since H picks only the position.
        const double ka = map / s;
        const double kv = mvp / s;
        const double kp = mpp / s;
        step.prior = covariance_;
        step.lastTime = lastTime_;
        step.t = t;
        step.variance = noise.variance;
        // P = (I - K·H)·P of the prediction.
        step.posterior = {maa - ka * map, mav - ka * mvp, map - ka * mpp,
                          mvv - kv * mvp, mvp - kv * mpp, mpp - kp * mpp};
        step.dt = dt;
        step.h = h;
        step.ka = ka;
        step.kv = kv;
        step.kp = kp;
    }
    covariance_ = step.posterior;
    // In locals, as the stores below could otherwise reach the step.
    const double dtStep = step.dt, h = step.h, ka = step.ka, kv = step.kv, kp = step.kp;

    const double measured[3] = {x, y, z};
    constexpr double floatMax = std::numeric_limits<float>::max();
    constexpr double doubleMax = std::numeric_limits<double>::max();
    bool writable = true;
    // Each axis is predicted with F, then corrected by the shared gain times that axis's
    // innovation.
    for (int i = 0; i < 3; ++i) {
        const double a = acceleration_[i];
        const double v = velocity_[i];
        const double vPredicted = dtStep * a + v;
        const double pPredicted = h * a + dtStep * v + position_[i];
        const double innovation = measured[i] - pPredicted;
        // F leaves acceleration as it is, so only the correction is added to it.
        const double aNew = a + ka * innovation;
        const double vNew = vPredicted + kv * innovation;
        const double pNew = pPredicted + kp * innovation;
        acceleration_[i] = aNew;
        velocity_[i] = vNew;
        position_[i] = pNew;
        // Each comparison is false for NaN.
        writable &= std::abs(aNew) <= floatMax && std::abs(vNew) <= floatMax && std::abs(pNew) <= doubleMax;
    }
    // Only an update that goes ahead advances the last time.
    lastTime_ = t;
    // On false the updated state is kept; MotionPacketProcessor::restart then rebuilds the filter.
    return writable;
}

}  // namespace relay
