// The relay's per-packet work, from received datagram to the output bytes,
// with the heap allocations each packet makes after warm-up.

#include "bench/counting_allocator.h"
#include "relay/engine/motion_packet_processor.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <string>

namespace {

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putDouble(std::vector<std::uint8_t>& b, double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// A tracker packet: n trackables with centroid, quaternion and three LEDs.
std::vector<std::uint8_t> packet(int n, std::uint32_t frame) {
    std::vector<std::uint8_t> b{'T', 'A', '4', 'C', 0, 2, 0, 0, 0, 0, 0};
    put16(b, 0);
    put32(b, 0xFFFFFFFF);
    b.push_back(static_cast<std::uint8_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::string name = std::to_string(100 + i);
        const std::size_t start = b.size();
        b.push_back(0x51);
        put16(b, 0);
        b.push_back(static_cast<std::uint8_t>(name.size()));
        b.insert(b.end(), name.begin(), name.end());
        put32(b, frame);
        b.push_back(5);
        const double s = frame * 0.004 + i;
        b.push_back(0x02);
        put16(b, 29);
        put16(b, 3);
        putDouble(b, s), putDouble(b, 1.0), putDouble(b, -s);
        b.push_back(0x03);
        put16(b, 37);
        put16(b, 3);
        putDouble(b, 0.1), putDouble(b, 0.2), putDouble(b, 0.3), putDouble(b, 0.927);
        for (int k = 0; k < 3; ++k) {
            b.push_back(0x06);
            put16(b, 30);
            put16(b, 3);
            putDouble(b, s + k), putDouble(b, 1.0), putDouble(b, -s);
            b.push_back(static_cast<std::uint8_t>(k));
        }
        const auto size = static_cast<std::uint16_t>(b.size() - start);
        b[start + 1] = static_cast<std::uint8_t>(size);
        b[start + 2] = static_cast<std::uint8_t>(size >> 8);
    }
    b[11] = static_cast<std::uint8_t>(b.size());
    b[12] = static_cast<std::uint8_t>(b.size() >> 8);
    return b;
}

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
        packets.push_back(packet(n, f));
    std::uint32_t frame = 0;
    for (int warm = 0; warm < 64; ++warm)
        processor.processPacket(packets[frame++ % 64]);
    // Keep time moving forward past the warm-up set.
    std::vector<std::uint8_t> current = packets[0];
    const long before = bench::allocationCount();
    std::uint64_t count = 0;
    for (auto _ : state) {
        ++frame;
        // A rising frame number in every module (a few ns per trackable).
        std::size_t p = 18;
        for (int i = 0; i < n; ++i) {
            const std::size_t nameLength = current[p + 3];
            std::uint8_t* at = current.data() + p + 4 + nameLength;
            at[0] = static_cast<std::uint8_t>(frame), at[1] = static_cast<std::uint8_t>(frame >> 8),
            at[2] = static_cast<std::uint8_t>(frame >> 16), at[3] = static_cast<std::uint8_t>(frame >> 24);
            p += current[p + 1] | current[p + 2] << 8;
        }
        processor.processPacket(current);
        ++count;
    }
    state.counters["allocs_per_packet"] =
        benchmark::Counter(static_cast<double>(bench::allocationCount() - before) / static_cast<double>(count));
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
