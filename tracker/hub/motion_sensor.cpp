/*
 * Decodes one beacon's motion-sensor records into timed gyroscope and accelerometer samples, and
 * advances a per-beacon orientation quaternion from such samples. readRecordHeader pulls the
 * header fields and the record counter, then updateTiming derives the record time and sample
 * period. The decoder shared by every beacon replaces the header-timestamp time with one counted
 * from the 8-bit record counter. init must run before the first header, because only it sets the
 * scales and clears started; makeBeaconDecoder runs it and makeLsm330Decoder leaves it to the
 * caller. orientationFilterStep is independent of the decoders and keeps its state in the caller's
 * OrientationFilterState.
 */
#include "tracker/hub/motion_sensor.h"

#include "core/hub/hub_packet.h"

#include <boost/make_shared.hpp>

#include <bit>
#include <chrono>
#include <numbers>

namespace pontel {

namespace {

// Set when the namespace's statics are initialised; processClockSeconds measures from it.
const auto programStart = std::chrono::steady_clock::now();

// Standard gravity in m/s^2; accelerationValue turns the g-scaled raw value into m/s^2 with it.
constexpr double kStandardGravity = 9.80665;

}  // namespace

double processClockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - programStart).count();
}

// Clearing started makes the next header rebase the timing on its own timestamp and on the clock
// at that moment.
void IMU::init() {
    headerTimeStamp = 0;
    headerByte9 = 0;
    recordTime = processClock();
    samplePeriod = 0.0;
    samplesPerRecord = 0;
    tickPeriod = nominalSamplePeriod = maxSamplePeriod = 0.0;
    accelerationScale = angularRateScale = 0.0;
    baseTimeStamp = 0;
    baseClock = 0.0;
    recordCounter = 0;
    headerBytes = {};
    started = false;
}

// The counter must be read before updateTiming, because the counter-based currentRecordTime works
// from recordCounter.
void IMU::readRecordHeader(std::span<const std::uint8_t> record) {
    headerByte9 = hub::getU8(record, 9);
    headerTimeStamp = hub::getU32(record, 10);
    headerBytes = {hub::getU8(record, 14), hub::getU8(record, 15), hub::getU8(record, 16)};
    recordCounter = hub::getU8(record, hub::kFirstSampleOffset);
    updateTiming();
}

// With the shown time sources, the first record after init yields an interval at or below zero, so
// estimateSamplePeriod rebases and returns the nominal period. recordTime is overwritten only
// after the estimate, because recordInterval measures from the previous record's time.
void IMU::updateTiming() {
    if (!started) {
        baseTimeStamp = headerTimeStamp;
        started = true;
        baseClock = recordTime = processClock();
    }
    const double t = currentRecordTime();
    samplePeriod = estimateSamplePeriod(t);
    recordTime = t;
}

// Timestamps count tickPeriod ticks from the base. For example, with base 1000 at clock 2.0,
// header 1050, tick 0.01 and span 5 × 0.01, the result is 2.0 + 0.5 − 0.05 = 2.45. A zero
// timestamp falls back to the clock. A timestamp below the base rebases on the current clock.
double IMU::currentRecordTime() {
    const double span = samplesPerRecord * nominalSamplePeriod;
    if (headerTimeStamp == 0)
        return processClock() - span;
    if (headerTimeStamp >= baseTimeStamp)
        return baseClock + tickPeriod * static_cast<double>(headerTimeStamp - baseTimeStamp) - span;
    baseTimeStamp = headerTimeStamp;
    baseClock = processClock();
    return baseClock - span;
}

// The estimate is the interval beyond one nominal record span, spread over the samples. For
// example, with n = 5 and p = 0.01, an interval of 0.3 gives (0.3 − 0.05) / 5 = 0.05, which is
// above a max of 0.04, so p is kept. A negative result also rebases the timestamp clock.
double IMU::estimateSamplePeriod(double newRecordTime) {
    const double n = samplesPerRecord;
    const double p = nominalSamplePeriod;
    const double d = (recordInterval(newRecordTime) - n * p) / n;
    if (d > maxSamplePeriod)
        return p;
    if (d < 0.0) {
        baseTimeStamp = headerTimeStamp;
        baseClock = processClock();
        return p;
    }
    return d;
}

// For example, raw 16384 is 1 g and raw 32767 is about 250 deg/s.
void LSM330_5_Sample::initLsm330() {
    IMU::init();
    tickPeriod = 0.01;
    samplesPerRecord = 5;
    nominalSamplePeriod = 0.01;
    maxSamplePeriod = 0.04;
    accelerationScale = 1.0 / 16384.0;   // 2 g full scale in 16 bits
    angularRateScale = 250.0 / 32768.0;  // 250 deg/s full scale
}

// Runs the shared constants first, then narrows the sample period to 0.002 s, so one five-sample
// record spans 0.01 s. maxSamplePeriod stays at 0.04. Resetting counterStarted makes the next
// record restart the counter count.
void LSM330_5_Sample_USB::init() {
    initLsm330();
    tickPeriod = 0.01;
    counterStarted = false;
    nominalSamplePeriod = 0.002;
    recordSteps_ = 0;
    stepsFromLastRecord_.reset();
}

// Rates are at sample offsets 1, 3 and 5 and accelerations at 7, 9 and 11. Each triple is taken in
// reverse order, with the x value negated.
void LSM330_5_Sample_USB::decodeSample(int /*sampleIndex*/, std::span<const std::uint8_t> sample, double& gx,
                                       double& gy, double& gz, double& ax, double& ay, double& az) {
    // Negated after scaling: a raw -32768 gives full scale, not a wrapped 16-bit value.
    gx = -angularRateValue(hub::getI16(sample, 5));
    gy = angularRateValue(hub::getI16(sample, 3));
    gz = angularRateValue(hub::getI16(sample, 1));
    ax = -accelerationValue(hub::getI16(sample, 11));
    ay = accelerationValue(hub::getI16(sample, 9));
    az = accelerationValue(hub::getI16(sample, 7));
}

// For example, raw 16384 gives 1.0 × 9.80665 = 9.80665 m/s^2.
double LSM330_5_Sample_USB::accelerationValue(std::int16_t raw) { return raw * accelerationScale * kStandardGravity; }

// For example, raw −32768 gives −250 deg/s, about −4.363 rad/s.
double LSM330_5_Sample_USB::angularRateValue(std::int16_t raw) {
    return raw * angularRateScale * std::numbers::pi / 180.0;
}

// A counter smaller than the last one counts as one wrap of 256. For example, a first counter of
// 250 followed by 252 and then 3 gives steps = 256 + 3 − 250 = 9, so the time is start + 0.002 × 9
// × 5 = start + 0.09. The first record after init has no predecessor step count, so recordInterval
// falls back to the clock difference.
double LSM330_5_Sample_USB::currentRecordTime() {
    const bool continued = counterStarted;
    if (!counterStarted) {
        counterWraps = 0;
        firstCounter = recordCounter;
        counterStartTime = processClock();
        counterStarted = true;
    } else if (recordCounter < lastCounter) {
        ++counterWraps;
    }
    lastCounter = recordCounter;
    const std::int64_t steps = 256 * static_cast<std::int64_t>(counterWraps) + recordCounter - firstCounter;
    stepsFromLastRecord_ = continued ? std::optional(steps - recordSteps_) : std::nullopt;
    recordSteps_ = steps;
    return counterStartTime + nominalSamplePeriod * static_cast<double>(steps) * samplesPerRecord;
}

// For example, records two counter steps apart are 0.002 × 2 × 5 = 0.02 s apart, whatever the
// clock read in between.
double LSM330_5_Sample_USB::recordInterval(double newRecordTime) const {
    if (!stepsFromLastRecord_)
        return IMU::recordInterval(newRecordTime);
    return nominalSamplePeriod * static_cast<double>(*stepsFromLastRecord_) * samplesPerRecord;
}

boost::shared_ptr<LSM330_5_Sample_USB> makeLsm330Decoder(ProcessClock clock) {
    return boost::make_shared<LSM330_5_Sample_USB>(std::move(clock));
}

// The init call dispatches to the counter-based decoder's init, which includes the shared
// constants.
boost::shared_ptr<IMU> makeBeaconDecoder(ProcessClock clock) {
    auto decoder = makeLsm330Decoder(std::move(clock));
    decoder->init();
    return decoder;
}

// The input is narrowed to float, so the result and every normalisation that uses it are only
// single-precision accurate.
float fastInverseSqrt(double sum) {
    const float s = static_cast<float>(sum);
    const float y0 = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<std::uint32_t>(s) >> 1));
    return y0 * (1.5f - 0.5f * s * y0 * y0);
}

FilterQuaternion orientationFilterStep(OrientationFilterState& st, double t, double gx, double gy, double gz, double ax,
                                       double ay, double az) {
    // A first step takes dt = 0, so it only renormalises the stored quaternion.
    if (st.lastTime == -1.0)
        st.lastTime = t;
    double& q0 = st.q0;
    double& q1 = st.q1;
    double& q2 = st.q2;
    double& q3 = st.q3;
    // This is the quaternion rate from the gyroscope alone: half of q multiplied by (0, g).
    double qDot0 = 0.5 * (-q1 * gx - q2 * gy - q3 * gz);
    double qDot1 = 0.5 * (q0 * gx + q2 * gz - q3 * gy);
    double qDot2 = 0.5 * (q0 * gy - q1 * gz + q3 * gx);
    double qDot3 = 0.5 * (q0 * gz + q1 * gy - q2 * gx);
    // An all-zero acceleration skips the correction, since it cannot be normalised.
    if (!(ax == 0.0 && ay == 0.0 && az == 0.0)) {
        const double r = fastInverseSqrt(ax * ax + ay * ay + az * az);
        ax *= r;
        ay *= r;
        az *= r;
        // These form the gradient that pulls the quaternion's predicted gravity direction toward
        // the measured one, normalised below so that beta alone sets its weight.
        double s0 = 4 * q0 * q2 * q2 + 2 * q2 * ax + 4 * q0 * q1 * q1 - 2 * q1 * ay;
        double s1 = 4 * q1 * q3 * q3 - 2 * q3 * ax + 4 * q0 * q0 * q1 - 2 * q0 * ay - 4 * q1 + 8 * q1 * q1 * q1 +
                    8 * q1 * q2 * q2 + 4 * q1 * az;
        double s2 = 4 * q0 * q0 * q2 + 2 * q0 * ax + 4 * q2 * q3 * q3 - 2 * q3 * ay - 4 * q2 + 8 * q2 * q1 * q1 +
                    8 * q2 * q2 * q2 + 4 * q2 * az;
        double s3 = 4 * q1 * q1 * q3 - 2 * q1 * ax + 4 * q2 * q2 * q3 - 2 * q2 * ay;
        const double rs = fastInverseSqrt(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3);
        s0 *= rs;
        s1 *= rs;
        s2 *= rs;
        s3 *= rs;
        qDot0 -= st.beta * s0;
        qDot1 -= st.beta * s1;
        qDot2 -= st.beta * s2;
        qDot3 -= st.beta * s3;
    }
    // For example, from identity with gz = 1 rad/s, zero acceleration and dt = 0.01 s, q3 gains
    // 0.005 before the renormalisation.
    const double dt = t - st.lastTime;
    q0 += qDot0 * dt;
    q1 += qDot1 * dt;
    q2 += qDot2 * dt;
    q3 += qDot3 * dt;
    // The normalisation keeps the quaternion at unit length despite first-order integration drift.
    const double rq = fastInverseSqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
    q0 *= rq;
    q1 *= rq;
    q2 *= rq;
    q3 *= rq;
    st.lastTime = t;
    // The state stores the scalar first, while FilterQuaternion puts it last.
    return {q1, q2, q3, q0};
}

}  // namespace pontel
