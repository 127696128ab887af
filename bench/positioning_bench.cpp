// Per-beacon positioning costs; run from a Release build.
#include "bench/allocations_per_iteration.h"
#include "tracker/positioning/beacon_positioning.h"
#include "tracker/positioning/euler_angles.h"
#include "tracker/positioning/virtual_beacons.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace pontel {
namespace {

using Eigen::Vector3d;
using Eigen::Vector3f;

// Builds one beacon of three LEDs, placed by the rotation W (0.7 rad about Z composed with 0.3 rad
// about X) and then shifted; each flag leaves its LED unset, so callers get partly visible copies
// of the same geometry.
BeaconLeds tiltedBeacon(bool led0, bool led1, bool led2) {
    const Eigen::Matrix3d W =
        (Eigen::AngleAxisd(0.7, Vector3d::UnitZ()) * Eigen::AngleAxisd(0.3, Vector3d::UnitX())).toRotationMatrix();
    const Vector3d shift(1.0, -2.0, 1.5);
    BeaconLeds leds;
    if (led0)
        leds.set(0, shift);
    if (led1)
        leds.set(1, shift + W * Vector3d(0.06, 0, 0));
    if (led2)
        leds.set(2, shift + W * Vector3d(0.02, -0.05, 0));
    return leds;
}

void BM_BeaconPositionMode0(benchmark::State& state) {
    const BeaconLeds leds = tiltedBeacon(true, true, true);
    LedModel model;
    // Made after the inputs exist, so the count reported per iteration covers the loop rather than
    // the setup.
    bench::AllocationsPerIteration count(state, "allocs/iter");
    for (auto _ : state)
        benchmark::DoNotOptimize(beaconPosition(0, leds, model));
}
BENCHMARK(BM_BeaconPositionMode0);

void BM_BeaconPositionMode7(benchmark::State& state) {
    // The argument is how many LEDs are seen: 1 keeps only LED 0, 2 keeps LEDs 0 and 2, 3 keeps
    // all three.
    const auto seen = state.range(0);
    const BeaconLeds full = tiltedBeacon(true, true, true);
    const BeaconLeds leds = tiltedBeacon(true, seen >= 3, seen >= 2);
    LedModel model;
    // The full beacon goes through the same model before timing, so the timed calls with fewer
    // LEDs run against a model that has already had the whole beacon.
    beaconPosition(7, full, model);
    bench::AllocationsPerIteration count(state, "allocs/iter");
    for (auto _ : state)
        benchmark::DoNotOptimize(beaconPosition(7, leds, model));
}
BENCHMARK(BM_BeaconPositionMode7)->Arg(1)->Arg(2)->Arg(3);

void BM_OutputEulerAngles(benchmark::State& state) {
    const Eigen::Quaterniond q = quaternionFromRollPitchYaw(0.1, 0.2, 0.3);
    bench::AllocationsPerIteration count(state, "allocs/iter");
    for (auto _ : state)
        benchmark::DoNotOptimize(outputEulerAngles(q.toRotationMatrix()));
}
BENCHMARK(BM_OutputEulerAngles);

void BM_RigidFit(benchmark::State& state) {
    // The n model points are labelled 1..n, and each measured point is its model point rotated 0.9
    // rad about (1, 2, 3) and shifted by (1, 2, 3), so an exact rigid fit exists.
    const int n = int(state.range(0));
    LedPointMap model;
    std::vector<LedPoint> measured;
    const Eigen::Quaternionf q(Eigen::AngleAxisf(0.9F, Vector3f(1, 2, 3).normalized()));
    for (int i = 0; i < n; ++i) {
        // The modular steps spread the points out; for i = 4 the point is (1, 1.5, 0).
        const Vector3f m(float(i % 3), float((i * 7) % 5) * 0.5F, float((i * 3) % 4) * 0.25F);
        model[i + 1] = m;
        measured.push_back({i + 1, q * m + Vector3f(1, 2, 3)});
    }
    bench::AllocationsPerIteration count(state, "allocs/iter");
    for (auto _ : state)
        benchmark::DoNotOptimize(rigidFit(measured, model));
}
BENCHMARK(BM_RigidFit)->Arg(3)->Arg(6)->Arg(12);

void BM_UpdateVirtualModel(benchmark::State& state) {
    const bool twoLeds = state.range(0) == 2;
    VirtualBeaconInfo info;
    info.beaconId = 5000;
    info.leds = {1, 2, 3};
    info.motorbike = true;
    const std::vector<LedPoint> three = {{1, Vector3f(0, 0, 0)}, {2, Vector3f(2, 0, 0)}, {3, Vector3f(1, 1, 0)}};
    // The virtual model is built from the three reference points once, outside the timed loop.
    constructVirtualModel(info, three, {});
    // With argument 2 only LEDs 1 and 2 are visible, and LED 2 is moved from (2, 0, 0) to (1.9,
    // 0.3, 0.1); with 3 the loop feeds back the exact points the model was built from.
    const std::vector<LedPoint> two = {{1, Vector3f(0, 0, 0)}, {2, Vector3f(1.9F, 0.3F, 0.1F)}};
    const std::vector<LedPoint>& visible = twoLeds ? two : three;
    bench::AllocationsPerIteration count(state, "allocs/iter");
    for (auto _ : state)
        benchmark::DoNotOptimize(updateVirtualModel(info, visible, {}));
}
BENCHMARK(BM_UpdateVirtualModel)->Arg(2)->Arg(3);

}  // namespace
}  // namespace pontel
