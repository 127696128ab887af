#pragma once
// Constant-acceleration Kalman filter of one point. The 9-state filter
// (acceleration, velocity, position per axis) separates into three identical
// per-axis filters that share one 3x3 covariance; that form is kept here.

#include <Eigen/Core>

namespace relay {

class SecondOrderKalmanFilter {
public:
    // Measurement noise on the diagonal of R.
    static constexpr double kMeasurementNoise = 2.5e-5;
    // A sample this much earlier than the last one means the sender started again.
    static constexpr double kRestartBackstep = 1.0;

    SecondOrderKalmanFilter() = default;

    // Feeds the position (x, y, z) measured at time t (seconds). The first
    // sample sets the position; a time that does not advance is ignored, one
    // more than a second back starts the filter again; a non-finite sample is
    // ignored.
    void update(double t, double x, double y, double z, double tuner);

    const Eigen::Vector3d& acceleration() const { return acceleration_; }
    const Eigen::Vector3d& velocity() const { return velocity_; }
    const Eigen::Vector3d& position() const { return position_; }
    double lastTime() const { return lastTime_; }
    double processDeviation() const { return processDeviation_; }
    // Shared per-axis covariance over (a, v, p).
    const Eigen::Matrix3d& covariance() const { return covariance_; }

private:
    void firstSample(double t, double x, double y, double z);

    double processDeviation_ = 0.1;
    Eigen::Vector3d acceleration_ = Eigen::Vector3d::Zero();
    Eigen::Vector3d velocity_ = Eigen::Vector3d::Zero();
    Eigen::Vector3d position_ = Eigen::Vector3d::Zero();
    // Column i is axis i's state (a, v, p).
    Eigen::Matrix3d state_ = Eigen::Matrix3d::Zero();
    Eigen::Matrix3d covariance_ = Eigen::Matrix3d::Identity();
    double lastTime_ = -1.0;
};

}  // namespace relay
