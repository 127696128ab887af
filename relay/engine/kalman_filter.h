#pragma once
// Constant-acceleration Kalman filter of one point. The 9-state filter
// (acceleration, velocity, position per axis) separates into three identical
// per-axis filters that share one symmetric 3x3 covariance; that form is
// written out here in scalars, the gain shared by the three axes.

#include <Eigen/Core>

namespace relay {

class SecondOrderKalmanFilter {
public:
    // Measurement noise on the diagonal of R.
    static constexpr double kMeasurementNoise = 2.5e-5;
    // A sample this much earlier than the last one means the sender started again.
    static constexpr double kRestartBackstep = 1.0;

    // 10^tuner and its square (Q's acceleration entries): the same for every
    // filter of a packet, so the caller works it out once.
    struct ProcessNoise {
        explicit ProcessNoise(double tuner);
        double deviation;
        double variance;
    };

private:
    // The upper triangle of the symmetric covariance over (a, v, p).
    struct Covariance {
        double aa = 1.0, av = 0.0, ap = 0.0, vv = 1.0, vp = 0.0, pp = 1.0;
    };

public:
    // The covariance half of an update: the gain and the new covariance. They
    // follow from the covariance, the last time, the sample time and the noise
    // alone, so filters that agree on those bit for bit (a trackable's four,
    // fed by the same packets) can share one step, worked out by the first.
    class Step {
    private:
        friend class SecondOrderKalmanFilter;
        bool fits(const SecondOrderKalmanFilter& filter, double t, const ProcessNoise& noise) const;
        // What it was worked out from; a last time of -1 fits no running filter.
        Covariance prior;
        double lastTime = -1.0;
        double t = 0.0;
        double variance = 0.0;
        // What it gives.
        Covariance posterior;
        double dt = 0.0, h = 0.0, ka = 0.0, kv = 0.0, kp = 0.0;
    };

    SecondOrderKalmanFilter() = default;

    // Feeds the position (x, y, z) measured at time t (seconds). The first
    // sample sets the position; a time that does not advance is ignored, one
    // more than a second back starts the filter again; a non-finite sample is
    // ignored.
    void update(double t, double x, double y, double z, double tuner) { update(t, x, y, z, ProcessNoise(tuner)); }
    // The same. False when this update left an output that a motion module
    // cannot carry: a position that is not finite, or a velocity or
    // acceleration beyond the range of a float.
    bool update(double t, double x, double y, double z, const ProcessNoise& noise);
    // The same, taking the covariance half from `step` when it fits this
    // filter and working it out into `step` when not.
    bool update(double t, double x, double y, double z, const ProcessNoise& noise, Step& step);

    const Eigen::Vector3d& acceleration() const { return acceleration_; }
    const Eigen::Vector3d& velocity() const { return velocity_; }
    const Eigen::Vector3d& position() const { return position_; }
    double lastTime() const { return lastTime_; }
    double processDeviation() const { return processDeviation_; }
    // Shared per-axis covariance over (a, v, p).
    Eigen::Matrix3d covariance() const;

private:
    void firstSample(double t, double x, double y, double z);

    double processDeviation_ = 0.1;
    // The outputs are the state: acceleration and velocity start at 0 and
    // stay there through a first sample.
    Eigen::Vector3d acceleration_ = Eigen::Vector3d::Zero();
    Eigen::Vector3d velocity_ = Eigen::Vector3d::Zero();
    Eigen::Vector3d position_ = Eigen::Vector3d::Zero();
    Covariance covariance_;
    double lastTime_ = -1.0;
};

}  // namespace relay
