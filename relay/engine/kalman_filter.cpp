#include "relay/engine/kalman_filter.h"

#include <cmath>

namespace relay {

void SecondOrderKalmanFilter::firstSample(double t, double x, double y, double z) {
    state_.row(2) << x, y, z;
    acceleration_.setZero();
    velocity_.setZero();
    position_ << x, y, z;
    lastTime_ = t;
}

void SecondOrderKalmanFilter::update(double t, double x, double y, double z, double tuner) {
    // One bad sample would otherwise poison the filter for good.
    if (!std::isfinite(t) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return;
    if (lastTime_ < 0.0) {
        firstSample(t, x, y, z);
        return;
    }
    const double dt = t - lastTime_;
    if (dt < -kRestartBackstep) {
        *this = SecondOrderKalmanFilter();
        firstSample(t, x, y, z);
        return;
    }
    if (!(dt > 0.0))
        return;

    Eigen::Matrix3d transition;
    transition << 1.0, 0.0, 0.0,  //
        dt, 1.0, 0.0,             //
        0.5 * dt * dt, dt, 1.0;
    const double g = std::pow(10.0, tuner);
    processDeviation_ = g;

    Eigen::Matrix3d predicted = transition * covariance_ * transition.transpose();
    predicted(0, 0) += g * g;
    const double innovationVariance = predicted(2, 2) + kMeasurementNoise;
    const Eigen::Vector3d gain = predicted.col(2) / innovationVariance;

    state_ = transition * state_;
    const Eigen::RowVector3d measured(x, y, z);
    state_ += gain * (measured - state_.row(2));
    covariance_ = predicted - gain * predicted.row(2);

    acceleration_ = state_.row(0).transpose();
    velocity_ = state_.row(1).transpose();
    position_ = state_.row(2).transpose();
    lastTime_ = t;
}

}  // namespace relay
