// The relay's per-packet work, from received datagram to the output bytes,
// with the heap allocations each packet makes after warm-up.

#include "bench/allocations_per_iteration.h"
#include "bench/tracker_packet.h"
#include "relay/engine/motion_packet_processor.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Arguments: trackables, motion on, quaternion (else Euler).
void BM_ProcessPacket(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    relay::SysConfig config;
    config.outputAccelerationVelocity = state.range(1) != 0;
    config.orientationAsQuaternion = state.range(2) != 0;
    relay::TrackablesList list;
    std::size_t bytesOut = 0;
    relay::MotionPacketProcessor processor(config, list,
                                           [&](const std::vector<unsigned char>& d) { bytesOut = d.size(); });
    processor.createWriters();
    // Frame numbers rise, so every filter update is a real one.
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::uint32_t f = 1; f <= 64; ++f)
        packets.push_back(bench::trackerPacket(n, 100, f));
    std::uint32_t frame = 0;
    for (int warm = 0; warm < 64; ++warm)
        processor.processPacket(packets[frame++ % 64]);
    // Keep time moving forward past the warm-up set.
    std::vector<std::uint8_t> current = packets[0];
    {
        const bench::AllocationsPerIteration allocations(state, "allocs_per_packet");
        for (auto _ : state) {
            ++frame;
            // A rising frame number in every module (a few ns per trackable).
            bench::patchTimeStamps(current, frame);
            processor.processPacket(current);
        }
    }
    state.counters["bytes_out"] = static_cast<double>(bytesOut);
    state.counters["ns_per_trackable"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ProcessPacket)
    ->ArgsProduct({{1, 10, 50, 100}, {1, 0}, {1, 0}})
    ->ArgNames({"trackables", "motion", "quaternion"});

void BM_KalmanUpdate(benchmark::State& state) {
    relay::SecondOrderKalmanFilter f;
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 240;
        f.update(t, t, 1.0, -t, 0.0);
        benchmark::DoNotOptimize(f.position());
    }
}
BENCHMARK(BM_KalmanUpdate);

}  // namespace
