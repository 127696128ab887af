/*
 * Tests the motion-sensor decoder and orientation filter against a golden table from an
 * independent script. They also cover record timing derived from the sample counter, the scale and
 * axis of each channel, the filter in simple cases, and the per-id filter table. Synthetic records
 * come from rawSample's fixed formula through motionRecord, so the script can rebuild the same
 * bytes. feed mirrors the record handler: it reads the header, then runs the five samples through
 * the filter. Decoder and filter state carry over between the records of one golden scenario and
 * are reset when the scenario name changes.
 */
#include "tracker/hub/motion_sensor.h"
#include "core/hub/hub_packet.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {

// One golden row holds the inputs to motionRecord (record index, counter, whether acceleration is
// zero) and the expected record time, sample period and quaternion after that record. In "isqrt"
// rows, recordTime holds the input and samplePeriod the expected fastInverseSqrt result.
struct Golden {
    const char* scenario;
    int record;
    int counter;
    bool zeroAcceleration;
    double recordTime;
    double samplePeriod;
    double x, y, z, w;
};

const Golden golden[] = {
#include "tracker/hub/tests/motion_golden.inc"
};

// The decoder's clock always returns this value, so the timing expectations depend only on the
// counters.
constexpr double kClock = 50.0;

void expectNear(double actual, double expected, const std::string& what) {
    // Relative tolerance of 1e-6 above magnitude 1, absolute 1e-6 below it.
    EXPECT_LE(std::abs(actual - expected), 1e-6 * std::max(1.0, std::abs(expected))) << what;
}

// G1, G2, G3, A1, A2, A3 of sample s of record r; motion_golden.py uses the same.
std::array<int, 6> rawSample(int r, int s, bool zeroAcceleration) {
    // Zero-initialised, so zero-acceleration samples leave A1..A3 at 0.
    std::array<int, 6> v{};
    for (int c = 0; c < 3; ++c)
        v[c] = ((r * 131 + s * 37 + c * 53) % 4001) - 2000;
    if (!zeroAcceleration) {
        // A1 stays within 300 of 16000, close to the 16384 counts per g checked below, so gravity
        // dominates that channel.
        v[3] = 16000 + ((r * 17 + s * 7) % 601) - 300;
        v[4] = ((r * 29 + s * 13) % 801) - 400;
        v[5] = ((r * 11 + s * 19) % 401) - 200;
    }
    return v;
}

std::vector<std::uint8_t> motionRecord(int r, std::uint8_t counter, bool zeroAcceleration) {
    // Layout built here: record type at byte 4, a 16-bit 82 at byte 5, then five 13-byte samples
    // from byte 17, each a counter byte followed by six 16-bit values.
    std::vector<std::uint8_t> rec(hub::kMotionSensorRecordSize, 0);
    rec[4] = hub::kMotionSensorRecord;
    hub::putU16(rec.data() + 5, 82);
    for (int s = 0; s < 5; ++s) {
        // Sample s starts at 17 + 13*s, so the last one (s=4) starts at byte 69.
        std::uint8_t* sample = rec.data() + 17 + 13 * s;
        sample[0] = counter;
        const auto raw = rawSample(r, s, zeroAcceleration);
        for (int c = 0; c < 6; ++c)
            hub::putI16(sample + 1 + 2 * c, static_cast<std::int16_t>(raw[c]));
    }
    return rec;
}

// What the record handler does with one record: header, then the five samples, last first.
pontel::FilterQuaternion feed(pontel::IMU& imu, pontel::OrientationFilterState& state,
                              const std::vector<std::uint8_t>& rec) {
    // The header must come first, because it sets recordTime and samplePeriod, which the sample
    // timestamps below use.
    imu.readRecordHeader(rec);
    pontel::FilterQuaternion q{};
    for (int k = 0; k < 5; ++k) {
        double g[3], a[3];
        // k=0 reads slot 4 (byte 69), so the sample stored last is filtered first, at recordTime;
        // slot 0 is filtered last, at recordTime + 4*samplePeriod.
        imu.decodeSample(k, std::span(rec).subspan(17 + 13 * (4 - k), 13), g[0], g[1], g[2], a[0], a[1], a[2]);
        q = pontel::orientationFilterStep(state, imu.recordTime + k * imu.samplePeriod, g[0], g[1], g[2], a[0], a[1],
                                          a[2]);
    }
    return q;
}

TEST(MotionSensorGolden, DecoderAndFilterMatchTheIndependentScript) {
    std::string scenario;
    boost::shared_ptr<pontel::LSM330_5_Sample_USB> imu;
    pontel::OrientationFilterState state;
    int rows = 0;
    for (const Golden& g : golden) {
        // These rows belong to the fast inverse square root test.
        if (std::string(g.scenario) == "isqrt")
            continue;
        // Rows of one scenario must be contiguous in the table, otherwise the state would be reset
        // midway through the scenario.
        if (scenario != g.scenario) {
            scenario = g.scenario;
            imu = pontel::makeLsm330Decoder([] { return kClock; });
            imu->init();
            state = {};
        }
        const auto q =
            feed(*imu, state, motionRecord(g.record, static_cast<std::uint8_t>(g.counter), g.zeroAcceleration));
        const std::string what = scenario + " record " + std::to_string(g.record);
        expectNear(imu->recordTime, g.recordTime, what + " time");
        expectNear(imu->samplePeriod, g.samplePeriod, what + " period");
        expectNear(q.x, g.x, what + " x");
        expectNear(q.y, g.y, what + " y");
        expectNear(q.z, g.z, what + " z");
        expectNear(q.w, g.w, what + " w");
        ++rows;
    }
    // Guards against an empty or truncated table passing with no checks.
    EXPECT_GE(rows, 30);
}

TEST(MotionSensorGolden, FastInverseSquareRootInSinglePrecision) {
    int rows = 0;
    for (const Golden& g : golden) {
        if (std::string(g.scenario) != "isqrt")
            continue;
        EXPECT_FLOAT_EQ(pontel::fastInverseSqrt(g.recordTime), static_cast<float>(g.samplePeriod)) << g.recordTime;
        ++rows;
    }
    // Exactly six isqrt rows are expected, so a lost or extra row also fails.
    EXPECT_EQ(rows, 6);
    // Single precision throughout; double-then-round would give 0.37744415.
    EXPECT_EQ(pontel::fastInverseSqrt(7.0), 0.37744418f);
}

struct TimingCase {
    const char* name;
    std::vector<int> counters;
    std::vector<double> times;    // record time after each record, minus the clock
    std::vector<double> periods;  // sample period after each record
};

// Makes gtest print the case name instead of bytes when reporting a failing parameter.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class MotionSensorTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(MotionSensorTiming, RecordTimesFromTheCounter) {
    const TimingCase& c = GetParam();
    auto imu = pontel::makeLsm330Decoder([] { return kClock; });
    imu->init();
    for (std::size_t i = 0; i < c.counters.size(); ++i) {
        // Only the header sets timing, so the samples of record 0 are reused for every step.
        imu->readRecordHeader(motionRecord(0, static_cast<std::uint8_t>(c.counters[i]), false));
        EXPECT_NEAR(imu->recordTime - kClock, c.times[i], 1e-9) << "record " << i;
        EXPECT_NEAR(imu->samplePeriod, c.periods[i], 1e-9) << "record " << i;
    }
}

// Expected timing: the first record sits at the clock with the 0.002 nominal period. Each counter
// step of 1 advances 0.01 with period 0, and 255 to 0 counts as one step. A repeated counter keeps
// the time and falls back to 0.002. A jump of 5 advances 0.05 with period 0.008. A jump of 30
// advances 0.30, but the period stays nominal.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionSensorTiming,
    ::testing::Values(TimingCase{"FirstRecordGetsTheNominalPeriod", {9}, {0.0}, {0.002}},
                      TimingCase{"SteadyStreamGetsZero", {1, 2, 3}, {0.0, 0.01, 0.02}, {0.002, 0.0, 0.0}},
                      TimingCase{"WrapAdds256",
                                 {250, 251, 252, 253, 254, 255, 0, 1},
                                 {0.0, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07},
                                 {0.002, 0, 0, 0, 0, 0, 0, 0}},
                      TimingCase{
                          "RepeatedCounterFallsBackToNominal", {5, 6, 6}, {0.0, 0.01, 0.01}, {0.002, 0.0, 0.002}},
                      TimingCase{"JumpOfFive", {5, 6, 11}, {0.0, 0.01, 0.06}, {0.002, 0.0, 0.008}},
                      TimingCase{"JumpOfThirtyIsTooLong", {5, 6, 36}, {0.0, 0.01, 0.31}, {0.002, 0.0, 0.002}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MotionSensorDecode, ScalesAndAxesOfEachChannel) {
    auto imu = pontel::makeLsm330Decoder([] { return 0.0; });
    imu->init();
    // 250 deg/s full scale over 32768 counts, converted to rad/s: about 1.3316e-4 per count.
    const double rate = 250.0 / 32768.0 * std::numbers::pi / 180.0;
    // 16384 counts per g, in m/s^2.
    const double acc = 9.80665 / 16384.0;
    struct Row {
        int channel;                     // 0..2 G1..G3, 3..5 A1..A3
        std::array<double, 6> expected;  // gx, gy, gz, ax, ay, az per raw unit
    };
    // Expected axis mapping: G1 to gz, G2 to gy, G3 to -gx, A1 to az, A2 to ay, A3 to -ax.
    const Row rows[] = {{0, {0, 0, rate, 0, 0, 0}}, {1, {0, rate, 0, 0, 0, 0}}, {2, {-rate, 0, 0, 0, 0, 0}},
                        {3, {0, 0, 0, 0, 0, acc}},  {4, {0, 0, 0, 0, acc, 0}},  {5, {0, 0, 0, -acc, 0, 0}}};
    for (const Row& row : rows) {
        // Both int16 limits and a middle value, so scale and sign are checked at the extremes.
        for (int raw : {32767, -32768, 1000}) {
            std::array<std::uint8_t, 13> sample{};
            hub::putI16(sample.data() + 1 + 2 * row.channel, static_cast<std::int16_t>(raw));
            std::array<double, 6> out{};
            imu->decodeSample(0, sample, out[0], out[1], out[2], out[3], out[4], out[5]);
            for (int i = 0; i < 6; ++i)
                EXPECT_DOUBLE_EQ(out[i], row.expected[i] * raw) << "channel " << row.channel << " raw " << raw;
        }
    }
    // 32767 counts times the rate scale is about 4.36319 rad/s.
    EXPECT_NEAR(imu->angularRateValue(32767), 4.36318997, 1e-8);
    EXPECT_DOUBLE_EQ(imu->accelerationValue(16384), 9.80665);
}

TEST(OrientationFilter, FirstStepStaysAtTheIdentity) {
    pontel::OrientationFilterState state;
    // First call with no earlier time: it records lastTime and leaves q near the identity, within
    // 2e-3 on w because the normalisation is approximate.
    const auto q = pontel::orientationFilterStep(state, 12.0, 1.0, 2.0, 3.0, 0.0, 0.0, 9.8);
    EXPECT_EQ(state.lastTime, 12.0);
    EXPECT_NEAR(q.w, 1.0, 2e-3);
    EXPECT_NEAR(q.x, 0.0, 1e-12);
    EXPECT_NEAR(q.y, 0.0, 1e-12);
    EXPECT_NEAR(q.z, 0.0, 1e-12);
}

TEST(OrientationFilter, YawFollowsAConstantRateAboutGravity) {
    // Gravity along the filter's +z: the gradient keeps the tilt at zero and
    // the gyroscope alone turns the yaw.
    pontel::OrientationFilterState state;
    const double rate = 0.5;
    pontel::FilterQuaternion q{};
    // 1001 steps at 1 ms cover one second at 0.5 rad/s.
    for (int i = 0; i <= 1000; ++i)
        q = pontel::orientationFilterStep(state, i * 0.001, 0.0, 0.0, rate, 0.0, 0.0, 9.80665);
    const double norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    EXPECT_NEAR(norm, 1.0, 2e-3);
    // Yaw read as 2*atan2(z, w) should be 0.5 rad after one second.
    EXPECT_NEAR(2.0 * std::atan2(q.z, q.w), rate * 1.0, 5e-3);
    EXPECT_NEAR(q.x, 0.0, 1e-9);
    EXPECT_NEAR(q.y, 0.0, 1e-9);
}

TEST(OrientationFilter, ZeroAccelerationIntegratesTheGyroscopeAlone) {
    pontel::OrientationFilterState without;
    pontel::orientationFilterStep(without, 0.0, 0.3, 0.0, 0.0, 0.0, 0.0, 0.0);
    const auto q = pontel::orientationFilterStep(without, 0.1, 0.3, 0.0, 0.0, 0.0, 0.0, 0.0);
    // The first step only normalises; the second is one Euler step of
    // qDot = 0.5 q * (0, gx, 0, 0), then the approximate normalisation.
    const double q0 = pontel::fastInverseSqrt(1.0);
    // With dt = 0.1 and gx = 0.3: q1 = 0.5 * q0 * 0.3 * 0.1 = 0.015 * q0.
    const double q1 = 0.5 * q0 * 0.3 * 0.1;
    const double r = pontel::fastInverseSqrt(q0 * q0 + q1 * q1);
    EXPECT_NEAR(q.x, q1 * r, 1e-15);
    EXPECT_NEAR(q.w, q0 * r, 1e-15);
    EXPECT_EQ(q.y, 0.0);
    EXPECT_EQ(q.z, 0.0);
}

TEST(OrientationFilter, TiltConvergesTowardsGravity) {
    // Gravity measured along the filter's +y with no rotation: the filter tilts
    // about x until its z axis points along the measured gravity.
    pontel::OrientationFilterState state;
    pontel::FilterQuaternion q{};
    // Twenty seconds of 1 ms steps, with gravity on y only.
    for (int i = 0; i <= 20000; ++i)
        q = pontel::orientationFilterStep(state, i * 0.001, 0.0, 0.0, 0.0, 0.0, 9.80665, 0.0);
    // Tilt angle about x; abs makes the sign of the quaternion irrelevant.
    const double angle = 2.0 * std::atan2(std::abs(q.x), std::abs(q.w));
    EXPECT_NEAR(angle, std::numbers::pi / 2, 0.05);
}

TEST(OrientationFilterTable, KeepsOneStatePerBeaconId) {
    pontel::OrientationFilterTable table;
    // lookup creates a state on first use and returns a reference, so the write persists.
    table.lookup(4).q1 = 0.5;
    EXPECT_EQ(table.lookup(4).q1, 0.5);
    // A fresh state starts with lastTime -1 and beta 0.5.
    EXPECT_EQ(table.lookup(5).lastTime, -1.0);
    EXPECT_EQ(table.lookup(5).beta, 0.5);
    // Ids 4 and 5 give exactly two stored states.
    EXPECT_EQ(table.states().size(), 2u);
}

}  // namespace

namespace {

TEST(MotionSensorFactory, BeaconDecoderIsInitialised) {
    auto imu = pontel::makeBeaconDecoder([] { return 3.0; });
    // The factory result is already initialised: its record time comes from the clock (3.0) and it
    // has not started.
    EXPECT_EQ(imu->samplesPerRecord, 5);
    EXPECT_EQ(imu->nominalSamplePeriod, 0.002);
    EXPECT_EQ(imu->recordTime, 3.0);
    EXPECT_FALSE(imu->started);
}

}  // namespace
