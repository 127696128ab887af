#pragma once
// Motion-sensor (LSM330) decoding of hub records and the per-beacon
// orientation filter that turns the samples into an orientation.

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>

namespace pontel {

// Seconds of a monotonic clock; the decoders' time base.
using ProcessClock = std::function<double()>;

// Seconds of the steady clock since the program started. The C run time's
// processor clock is CPU time on Linux and hardly moves for an idle program.
double processClockSeconds();

// Decoder of one beacon's motion-sensor records. Every field is meaningless
// until init has run.
class IMU {
public:
    explicit IMU(ProcessClock clock) : clock_(std::move(clock)) {}
    virtual ~IMU() = default;

    virtual void init();
    // `record` is a whole motion-sensor record of at least 82 bytes.
    virtual void readRecordHeader(std::span<const std::uint8_t> record);
    // One 13-byte sample into rates (rad/s) and accelerations (m/s^2), in the filter's axes.
    virtual void decodeSample(int sampleIndex, std::span<const std::uint8_t> sample, double& gx, double& gy, double& gz,
                              double& ax, double& ay, double& az) = 0;
    virtual double accelerationValue(std::int16_t raw) = 0;
    virtual double angularRateValue(std::int16_t raw) = 0;
    virtual void updateTiming();
    virtual double currentRecordTime();
    virtual double estimateSamplePeriod(double newRecordTime);
    // Seconds from the current record time to the new one.
    virtual double recordInterval(double newRecordTime) const { return newRecordTime - recordTime; }

    std::array<std::uint8_t, 3> headerBytes{};
    std::uint32_t headerTimeStamp = 0;
    std::uint8_t headerByte9 = 0;
    std::uint8_t recordCounter = 0;
    int samplesPerRecord = 0;
    double tickPeriod = 0.0;
    double nominalSamplePeriod = 0.0;
    double maxSamplePeriod = 0.0;
    double accelerationScale = 0.0;
    double angularRateScale = 0.0;
    double recordTime = 0.0;
    double samplePeriod = 0.0;
    std::uint32_t baseTimeStamp = 0;
    double baseClock = 0.0;
    bool started = false;

protected:
    double processClock() const { return clock_ ? clock_() : 0.0; }

private:
    ProcessClock clock_;
};

class LSM330_5_Sample : public IMU {
public:
    using IMU::IMU;

protected:
    void initLsm330();
};

// The decoder every beacon gets: record times from the record counter.
class LSM330_5_Sample_USB : public LSM330_5_Sample {
public:
    using LSM330_5_Sample::LSM330_5_Sample;

    void init() override;
    void decodeSample(int sampleIndex, std::span<const std::uint8_t> sample, double& gx, double& gy, double& gz,
                      double& ax, double& ay, double& az) override;
    double accelerationValue(std::int16_t raw) override;
    double angularRateValue(std::int16_t raw) override;
    double currentRecordTime() override;
    // From the counter steps, so that records one step apart are exactly one
    // record span apart however far the record times are from zero.
    double recordInterval(double newRecordTime) const override;

    bool counterStarted = false;
    int counterWraps = 0;
    std::uint8_t lastCounter = 0;
    std::uint8_t firstCounter = 0;
    double counterStartTime = 0.0;

private:
    std::int64_t recordSteps_ = 0;                     // counter steps from the first record to the current one
    std::optional<std::int64_t> stepsFromLastRecord_;  // none when the last record time was not from the counter
};

// A new decoder; its creator runs init.
boost::shared_ptr<LSM330_5_Sample_USB> makeLsm330Decoder(ProcessClock clock = processClockSeconds);
// A new decoder with init run: what the beacon table's makeImu hook hands out.
boost::shared_ptr<IMU> makeBeaconDecoder(ProcessClock clock = processClockSeconds);

// Madgwick filter state of one beacon id.
struct OrientationFilterState {
    double lastTime = -1.0;  // -1: no step yet
    double beta = 0.5;
    double q0 = 1.0, q1 = 0.0, q2 = 0.0, q3 = 0.0;  // q0 scalar
};

// Quaternion as (x, y, z, w).
struct FilterQuaternion {
    double x, y, z, w;
};

// 1/sqrt(S) by the single-precision bit approximation with one Newton step.
float fastInverseSqrt(double sum);

// One gyroscope + accelerometer step at time t (seconds).
FilterQuaternion orientationFilterStep(OrientationFilterState& state, double t, double gx, double gy, double gz,
                                       double ax, double ay, double az);

// Filter states by beacon id; entries are never removed, so a re-created
// beacon continues from its predecessor's orientation.
class OrientationFilterTable {
public:
    OrientationFilterState& lookup(std::uint16_t beaconId) { return states_[beaconId]; }
    const std::map<std::uint16_t, OrientationFilterState>& states() const { return states_; }

private:
    std::map<std::uint16_t, OrientationFilterState> states_;
};

}  // namespace pontel
