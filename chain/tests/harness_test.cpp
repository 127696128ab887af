// The harness's own pieces, checked against the tracker's and the relay's
// readers before they are trusted to judge the chain.
#include "chain/harness/arrival_times.h"
#include "chain/harness/chain_harness.h"

#include "core/camera/camera_frame_layout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace chain;

// 85 beacons with three LEDs each fill 255 markers. 100 beacons would need 300, so each gets two
// and the total is 200.
TEST(ChainHarness, NumberedBeaconsUseDistinctLedsAndTwoEachWhenThreeDoNotFit) {
    struct Row {
        int count, markers;
    };
    for (const Row row : {Row{1, 3}, Row{85, 255}, Row{100, 200}}) {
        const auto traffic = BeaconTraffic::numbered(row.count);
        EXPECT_EQ(traffic.markersPerFrame(), row.markers) << row.count;
        std::vector<int> seen;
        for (const auto& b : traffic.beacons()) {
            seen.push_back(b.ledIds[0]);
            seen.push_back(b.ledIds[1]);
            // A two-LED beacon repeats its second id in the third slot, so the third is counted
            // only when it differs.
            if (b.ledIds[2] != b.ledIds[1])
                seen.push_back(b.ledIds[2]);
        }
        std::sort(seen.begin(), seen.end());
        // After sorting, any duplicate id would sit next to its twin. adjacent_find reaching end
        // proves all ids are distinct across beacons.
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << row.count;
    }
    EXPECT_THROW(BeaconTraffic::numbered(129), std::invalid_argument);
}

TEST(ChainHarness, FrameIsOneTheTrackerAcceptsWithEveryMarkerAndTheFrameNumber) {
    for (int count : {1, 100}) {
        const auto traffic = BeaconTraffic::numbered(count);
        const auto frame = traffic.frame(4242);
        // Parsing with the tracker's own scanner shows the generated layout is one the tracker
        // accepts, not just one the harness believes in.
        const auto layout = pontel::scanCameraFrame(frame);
        ASSERT_EQ(layout.status, pontel::CameraFrameLayout::Status::Accepted) << count;
        EXPECT_EQ(layout.frameNumber, 4242u);
        EXPECT_EQ(layout.labeledCount, static_cast<std::size_t>(traffic.markersPerFrame()));
    }
}

TEST(ChainHarness, ReportIsTheEmulatorsStatusReport) {
    const auto traffic = BeaconTraffic::numbered(3);
    const auto report = traffic.report(2);
    // The size is pinned, so any change to the report's layout shows up here.
    EXPECT_EQ(report.size(), 167u);
}

TEST(ChainHarness, ListenerHandsOnEveryDatagramAndTheForwarderPassesItUnchanged) {
    std::mutex m;
    std::vector<std::vector<std::uint8_t>> got;
    std::atomic<int> count{0};
    // The callback runs on the listener's thread, hence the mutex around the vector and the atomic
    // counter.
    Listener sink([&](std::span<const std::uint8_t> d, std::int64_t arrival) {
        EXPECT_GT(arrival, 0);
        std::lock_guard lock(m);
        got.emplace_back(d.begin(), d.end());
        ++count;
    });
    BareForwarder forwarder(sink.port());
    UdpSocket sender;
    for (std::uint8_t i = 0; i < 20; ++i) {
        const std::vector<std::uint8_t> d{i, 1, 2, 3};
        ASSERT_TRUE(sender.sendTo(forwarder.port(), d));
    }
    const std::int64_t deadline = steadyNanoseconds() + 10'000'000'000;
    while (count < 20 && steadyNanoseconds() < deadline) {
        // A fresh socket that nobody sends to just waits up to 20 ms, which serves as a sleep.
        UdpSocket idle;
        idle.receive(20);  // a bounded pause while the threads work
    }
    std::lock_guard lock(m);
    ASSERT_EQ(got.size(), 20u);
    // Checking by index also shows the datagrams arrived in the order they were sent.
    for (std::uint8_t i = 0; i < 20; ++i)
        EXPECT_EQ(got[i], (std::vector<std::uint8_t>{i, 1, 2, 3}));
}

TEST(ChainHarness, SocketReceiveIsBounded) {
    UdpSocket s;
    ASSERT_TRUE(s.valid());
    EXPECT_NE(s.port(), 0);
    // With nothing sent, receive gives up after about 10 ms instead of blocking.
    EXPECT_FALSE(s.receive(10));
}

TEST(ArrivalTimes, KeepsTheFramesOfItsTableOnly) {
    ArrivalTimes t;
    t.set(1, 5);  // no table yet
    EXPECT_EQ(t.get(1), 0);
    // reset(10, 3) keeps frames 10..12. Writes to 9 and 13 fall outside and are dropped, and the
    // unwritten 11 reads 0.
    t.reset(10, 3);
    for (std::uint32_t frame : {9u, 10u, 12u, 13u})
        t.set(frame, frame * 100);
    EXPECT_EQ(t.get(9), 0);
    EXPECT_EQ(t.get(10), 1000);
    EXPECT_EQ(t.get(11), 0);
    EXPECT_EQ(t.get(12), 1200);
    EXPECT_EQ(t.get(13), 0);
    // 12 is inside the new table, but the earlier value is gone.
    t.reset(11, 2);
    EXPECT_EQ(t.get(12), 0);
}

// The benchmark's probes write arrivals on their threads while the generator
// starts the next run's table: a write must land in the old table or the new
// one, never past either (ASan and TSan builds catch it when it does).
TEST(ArrivalTimes, ProbesMayWriteWhileTheTableIsReplaced) {
    ArrivalTimes t;
    t.reset(1, 4);
    std::atomic<bool> stop{false};
    std::vector<std::thread> probes;
    for (int p = 0; p < 2; ++p)
        probes.emplace_back([&t, &stop] {
            while (!stop.load())
                for (std::uint32_t frame = 1; frame <= 4096; frame += 7)
                    t.set(frame, frame);
        });
    for (int i = 0; i < 2000; ++i)
        t.reset(1, i % 2 ? 4 : 4096);
    stop = true;
    for (auto& probe : probes)
        probe.join();
    t.reset(1, 8);
    // The probes have been joined, so frame 8 of the fresh table must still be empty.
    EXPECT_EQ(t.get(8), 0);
}

TEST(ChainHarness, LatencySummaryPercentiles) {
    std::vector<double> v;
    for (int i = 1; i <= 1000; ++i)
        v.push_back(i);
    const auto s = summarize(v);
    EXPECT_EQ(s.count, 1000u);
    // Over 1..1000, the 50th and 99th percentiles land on the values 500 and 990. An empty input
    // gives count 0.
    EXPECT_EQ(s.p50, 500);
    EXPECT_EQ(s.p99, 990);
    EXPECT_EQ(s.max, 1000);
    EXPECT_EQ(summarize({}).count, 0u);
}

}  // namespace
