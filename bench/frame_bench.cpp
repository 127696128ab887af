// Per-frame cost of the camera road: parsing, processing, PontelDataMessage
// encoding and ZelpoM building, with heap allocations per frame. Run from a
// Release build.
#include "bench/allocations_per_iteration.h"
#include "bench/tracker_stage.h"
#include "core/camera/camera_frame_builder.h"
#include "core/led/led_mapping_info.h"
#include "core/protocol/messages/codec.h"
#include "tracker/frame/frame_road.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace pontel {
namespace {

using Eigen::Vector3d;

class NullSender : public MotionSender {
public:
    std::size_t bytes = 0;
    bool ready() const override { return true; }
    int sequence() const override { return seq_; }
    void setSequence(int s) override { seq_ = s; }
    void send(std::span<const std::uint8_t> datagram, int) override { bytes = datagram.size(); }

private:
    int seq_ = 0;
};

using bench::maxFiledBeacons;

// The tracker stage, its outputs noting only the size of what they are sent.
struct Stage : bench::TrackerStage {
    NullSender internal;
    NullSender zelpom;
    FrameRoad road{ledSet, table, nullptr, settings, internal, zelpom, {}};

    Stage(int beacons, int positionMode) { setUp(road, beacons, positionMode); }
};

void setLabels(benchmark::State& state, int mode) { state.SetLabel("mode " + std::to_string(mode)); }

// Datagram to both outputs, for as many beacons as one camera frame can file.
void BM_Road(benchmark::State& state) {
    const int beacons = int(state.range(0)), mode = int(state.range(1));
    Stage stage(beacons, mode);
    stage.road.onCameraFrame(stage.datagram);  // warm: learnt models, reused records
    bench::AllocationsPerIteration count(state, "allocs/frame");
    for (auto _ : state)
        stage.road.onCameraFrame(stage.datagram);
    setLabels(state, mode);
    state.counters["zelpom bytes"] = double(stage.zelpom.bytes);
    state.counters["internal bytes"] = double(stage.internal.bytes);
}
BENCHMARK(BM_Road)->ArgsProduct({{10, maxFiledBeacons}, {0, 7}})->Unit(benchmark::kMicrosecond);

// Parsing and filing only: 3 N markers (codes repeat past the code set's 256 LEDs).
void BM_Parse(benchmark::State& state) {
    const int beacons = int(state.range(0));
    LEDMappingInfo ledSet;
    ledSet.loadPatternSet(12);
    BeaconTable table{ledSet, {}};
    for (int b = 0; b < maxFiledBeacons; ++b)
        table.createBeacon(std::uint16_t(b + 1), {3 * b + 1, 3 * b + 2, 3 * b + 3}, 0);
    CameraFrameBuilder builder;
    for (int m = 0; m < 3 * beacons; ++m)
        builder.addLabeledMarker({ledSet.findById(m % (3 * maxFiledBeacons) + 1)->code, float(m), 1, 2, 7});
    const auto datagram = builder.build();
    std::size_t filed = 0;
    CameraFrameIntake intake(ledSet, table, {{}, [&](const FrameBeaconMap& map) { filed = map.size(); }, {}, {}, {}});
    intake.onCameraFrame(datagram);
    bench::AllocationsPerIteration count(state, "allocs/frame");
    for (auto _ : state)
        intake.onCameraFrame(datagram);
    state.counters["filed beacons"] = double(filed);
}
BENCHMARK(BM_Parse)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

// Processing of a filed frame: positions, both outputs, encoding included.
void BM_Process(benchmark::State& state) {
    const int beacons = int(state.range(0)), mode = int(state.range(1));
    Stage stage(beacons, mode);
    FrameProcessor& processor = stage.road.processor();
    processor.processFrame(stage.frame, 1);
    bench::AllocationsPerIteration count(state, "allocs/frame");
    for (auto _ : state)
        processor.processFrame(stage.frame, 1);
    setLabels(state, mode);
}
BENCHMARK(BM_Process)->ArgsProduct({{10, 100, 300}, {0, 7}})->Unit(benchmark::kMicrosecond);

// The PontelDataMessage of a processed frame through the codec.
void BM_EncodePontelData(benchmark::State& state) {
    Stage stage(int(state.range(0)), 0);
    stage.road.processor().processFrame(stage.frame, 1);
    const auto& message = stage.road.processor().lastMessage();
    bench::AllocationsPerIteration count(state, "allocs/frame");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<char> encoded = vexmark::protocol::encodeMessage(message);
        bytes = encoded.size();
        benchmark::DoNotOptimize(encoded.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePontelData)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

// The same message through the direct writer (the road streams its beacon
// records into it).
void BM_WritePontelData(benchmark::State& state) {
    Stage stage(int(state.range(0)), 0);
    stage.road.processor().processFrame(stage.frame, 1);
    const auto& message = stage.road.processor().lastMessage();
    PontelDataWriter writer;
    std::vector<std::uint8_t> bytes;
    writer.write(message, bytes);
    bench::AllocationsPerIteration count(state, "allocs/frame");
    for (auto _ : state) {
        writer.write(message, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_WritePontelData)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

// ZelpoM building alone: one timed module per beacon with centroid,
// quaternion, Euler and three LEDs, then the packet (254 modules at most).
void BM_BuildZelpo(benchmark::State& state) {
    const int beacons = std::min(int(state.range(0)), zelpoMaxModules);
    const ZelpoWriter writer(ZelpoFormat{});
    std::vector<std::uint8_t> payload, head, leds, packet;
    const Eigen::Quaterniond q(Eigen::AngleAxisd(0.3, Vector3d(1, 2, 3).normalized()));
    const Vector3d angles(0.1, 0.2, 0.3);
    bench::AllocationsPerIteration count(state, "allocs/frame");
    for (auto _ : state) {
        payload.clear();
        for (int b = 0; b < beacons; ++b) {
            const Vector3d p(b, 1, 2);
            head.clear();
            leds.clear();
            writer.appendCentroid(head, 100, p);
            writer.appendQuaternion(head, 1, q);
            writer.appendEuler(head, 1, angles);
            for (int i = 0; i < 3; ++i)
                writer.appendLed(leds, 100, p, std::uint8_t(i));
            char name[8];
            const auto len = std::size_t(std::to_chars(name, name + 8, b + 1).ptr - name);
            writer.appendTrackable(payload, zelpoTimedTrackable, std::string_view(name, len), 1234, 6, {head, leds});
        }
        writer.writePacket(packet, 0, -1, std::uint8_t(beacons), payload);
        benchmark::DoNotOptimize(packet.data());
    }
    state.counters["bytes"] = double(packet.size());
}
BENCHMARK(BM_BuildZelpo)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pontel
