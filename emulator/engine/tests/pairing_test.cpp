// The emulator's datagrams through the tracker's own parsers, without
// sockets: what the tracker files and keeps is what the emulator meant.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "core/led/led_mapping_info.h"
#include "emulator/engine/algorithms.h"
#include "emulator/engine/tests/fake_services.h"
#include "emulator/engine/traffic.h"
#include "tracker/beacons/beacon_table.h"
#include "tracker/beacons/camera_frame.h"
#include "tracker/hub/hub_parser.h"
#include "tracker/hub/hub_records.h"
#include "tracker/settings/local_settings.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Host that reports both senders open and router type 0, so each datagram the traffic code builds
// lands in camera or hub in send order, ready for the tracker's parsers; log text is dropped.
class CapturingHost : public sorvint::TrafficHost {
public:
    std::vector<Bytes> camera, hub;
    bool cameraSenderOpen() const override { return true; }
    bool hubSenderOpen() const override { return true; }
    void sendCamera(Bytes d) override { camera.push_back(std::move(d)); }
    void sendHub(Bytes d) override { hub.push_back(std::move(d)); }
    int routerType() const override { return 0; }
    void log(const std::string&) override {}
    void logData(const std::string&) override {}
};

// Motion sender given to the tracker's hub records: it reports itself never ready and drops
// whatever it is handed.
class NullSender : public pontel::MotionSender {
public:
    bool ready() const override { return false; }
    int sequence() const override { return 0; }
    void setSequence(int) override {}
    void send(std::span<const std::uint8_t>, int) override {}
};

// Tracker side built around one LED pattern set of the given width. Members initialise in
// declaration order and later ones hold earlier ones (table uses ledSet, records use table,
// settings, internal and hubLog, parser uses records, intake uses ledSet and table), so that order
// must stay. Every clock hook reads now, which stays 0 here; filed camera frames collect in
// frames.
struct Tracker {
    explicit Tracker(int bits) { ledSet.loadPatternSet(bits); }

    LEDMappingInfo ledSet;
    std::int64_t now = 0;
    pontel::BeaconTable table{ledSet, {[] {}, [] {}, [this] { return now; }, {}}};
    LocalSettings settings;
    NullSender internal;
    std::vector<std::string> log;
    pontel::HubLog hubLog{
        [this](const std::string& l) { log.push_back(l); }, [this](const std::string& l) { log.push_back(l); }, {}};
    pontel::HubRecords records{
        table, settings, internal,
        pontel::HubRecords::Hooks{hubLog, [this] { return now; }, [](std::uint16_t id) { return std::to_string(id); },
                                  [this] { return static_cast<double>(now) / 1e9; }}};
    pontel::HubParser parser{records, {hubLog, [] { return false; }, {}}};
    std::vector<pontel::FrameBeaconMap> frames;
    pontel::CameraFrameIntake intake{ledSet,
                                     table,
                                     {{},
                                      [this](const pontel::FrameBeaconMap& m) { frames.push_back(m); },
                                      [] { return false; },
                                      [](const std::string&) {},
                                      {}}};
};

class Pairing : public ::testing::Test {
protected:
    // Loads the emulator's set and a fresh tracker at the same width; the beacon container is left
    // as it was, so a test that calls this again clears it itself.
    void setUp(int bits) {
        leds.loadPatternSet(bits);
        tracker = std::make_unique<Tracker>(bits);
    }
    boost::shared_ptr<sorvint::SimBeacon> add(std::uint16_t id, std::array<std::uint32_t, 3> ledIds) {
        auto b = boost::make_shared<sorvint::SimBeacon>(services);
        b->id = b->sourceId = id;
        b->ledIds = ledIds;
        // As ReportScheduleAndBattery shows, a beacon is sent on the call that brings the report
        // counter to its phase, so one past the current counter makes this beacon due on the very
        // next report tick.
        b->reportPhase = (traffic.reportPhaseCounter() + 1) % sorvint::kReportCycle;
        // batteryLevel keeps this start level until a whole 30 s has passed, so an early report
        // carries 220.
        b->batteryStart = 220;
        sorvint::appendBeacon(beacons, b);
        return b;
    }
    // One report tick: the beacons added since the last are due, into the tracker.
    void report() {
        traffic.sendBeaconReports();
        // Each hub datagram goes through the parser in send order, then the capture is emptied so
        // the orientation step later sees only its own packet.
        for (const auto& d : host.hub)
            tracker->parser.onHubPacket(d);
        host.hub.clear();
    }

    sorvint_test::FakeServices services;
    LEDMappingInfo leds;
    sorvint::SimBeaconContainer beacons;
    std::vector<double> fo;
    std::vector<int> fe;
    sorvint::LedOffsetAlgorithm offsets{&fo, &fe};
    CapturingHost host;
    sorvint::SimTraffic traffic{beacons, leds, services, host};
    std::unique_ptr<Tracker> tracker;
};

TEST_F(Pairing, ReportsFramesAndOrientationsArriveAsMeant) {
    for (int bits : {8, 12, 14, 16}) {
        SCOPED_TRACE(bits);
        setUp(bits);
        // The fixture lives across all four widths, so beacons from the previous pass are dropped
        // first.
        beacons.clear();
        auto a = add(5, {1, 2, 3});
        auto b = add(7, {10, 20, 30});
        report();
        const auto& known = tracker->table.beacons();
        ASSERT_EQ(known.size(), 2u);
        EXPECT_EQ(known.at(5)->ledIds, (std::array<int, 3>{1, 2, 3}));
        EXPECT_EQ(known.at(7)->ledIds, (std::array<int, 3>{10, 20, 30}));
        EXPECT_EQ(known.at(5)->battery, 220);

        // Row 1's entry, which placeMarkers uses for beacon 7: one x, y, z triple per LED slot, so
        // LED 10 moves by (0.125, -0.5, 0.25), LED 20 by nothing and LED 30 by (1, 2, 3); row 0
        // has no offsets, so all of beacon 5's LEDs sit at its pose.
        offsets.entry(1).offsets = {0.125, -0.5, 0.25, 0, 0, 0, 1, 2, 3};
        sorvint::placeMarkers(*a, 0, {1.1, 2.2, -3.3}, leds, offsets);
        sorvint::placeMarkers(*b, 1, {0.7, -0.1, 9.9}, leds, offsets);
        traffic.sendCameraFrame();
        ASSERT_FALSE(host.camera.empty());
        // Only the newest frame is fed in, and frames is emptied first so the size check counts
        // just that one.
        tracker->frames.clear();
        tracker->intake.onCameraFrame(host.camera.back());
        ASSERT_EQ(tracker->frames.size(), 1u);
        const auto& frame = tracker->frames[0];
        ASSERT_EQ(frame.size(), 2u);
        // Tracker axes give back the pose position plus offset, float-exact.
        auto expectLed = [&](std::uint16_t id, int k, double x, double y, double z) {
            const auto* beacon = frame.find(id);
            ASSERT_TRUE(beacon);
            const auto& led = beacon->leds[static_cast<std::size_t>(k)];
            ASSERT_TRUE(led.has_value());
            EXPECT_EQ(led->x, static_cast<float>(x));
            EXPECT_EQ(led->y, static_cast<float>(y));
            EXPECT_EQ(led->z, static_cast<float>(z));
        };
        for (int k = 0; k < 3; ++k)
            expectLed(5, k, 1.1, 2.2, -3.3);
        expectLed(7, 0, 0.7 + 0.125, -0.1 - 0.5, 9.9 + 0.25);
        expectLed(7, 2, 0.7 + 1, -0.1 + 2, 9.9 + 3);

        // Euler angles on the emulator side; the tracker must hold the quaternion
        // pontel::eulerToQuaternion gives for the same three, to within 1e-15.
        a->pendingOrientation = boost::make_shared<sim::SimCNData>(vexmark::Double3D(0.3, -0.2, 1.5));
        b->pendingOrientation = boost::make_shared<sim::SimCNData>(vexmark::Double3D(0, 0, 0));
        traffic.sendOrientationData();
        // Both beacons' orientations travel in a single hub datagram.
        ASSERT_EQ(host.hub.size(), 1u);
        tracker->parser.onHubPacket(host.hub.back());
        host.hub.clear();
        ASSERT_TRUE(known.at(5)->orientation.has_value());
        EXPECT_TRUE(known.at(5)->orientation->isApprox(pontel::eulerToQuaternion(0.3, -0.2, 1.5), 1e-15));
        EXPECT_TRUE(known.at(7)->orientation->isApprox(Eigen::Quaterniond::Identity(), 1e-15));
    }
}

TEST_F(Pairing, BatteryFallsAsReported) {
    setUp(12);
    add(5, {1, 2, 3});
    // With the emulator clock at 95 s the report carries three whole 30-second steps less than the
    // start: 220 - 3 = 217.
    services.nowNs = 95'000'000'000;
    report();
    EXPECT_EQ(tracker->table.beacons().at(5)->battery, 217);
}

// The tracker builds its set from its own width: markers of another width
// are not filed, and the reports give the beacon no LED ids it can use.
TEST_F(Pairing, LedWidthMismatchDropsTheMarkers) {
    setUp(12);
    // The emulator set stays 12-bit while the tracker is rebuilt at 16 bits, so the codes it
    // receives come from a different set.
    tracker = std::make_unique<Tracker>(16);
    auto a = add(5, {1, 2, 3});
    report();
    sorvint::placeMarkers(*a, 0, {1, 2, 3}, leds, offsets);
    traffic.sendCameraFrame();
    tracker->intake.onCameraFrame(host.camera.back());
    // Passes whether the intake files no frame at all or files one without beacon 5.
    for (const auto& frame : tracker->frames)
        EXPECT_EQ(frame.find(5), nullptr);
}

}  // namespace
