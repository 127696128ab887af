// The emulator's datagrams against bytes written out by hand, and the
// senders' gating, schedule and command handling.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "core/led/led_mapping_info.h"
#include "core/messaging/udp_limits.h"
#include "core/testing/manual_scheduler.h"
#include "emulator/engine/algorithms.h"
#include "emulator/engine/tests/fake_services.h"
#include "emulator/engine/traffic.h"

namespace {

using Bytes = std::vector<unsigned char>;
using sorvint::SimBeacon;

// Joins the pieces in order, so expected datagrams can be written field by field.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes zeros(std::size_t n) { return Bytes(n, 0); }
// Characters as bytes with no terminator, the form the orientation record carries.
Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What the emulator writes for a one-beacon orientation map, beacon 5 with angles (0, 0, 1.5): 68
// characters, the text several orientation tests expect after the 29 bytes of header and record
// head.
const std::string kOneBeaconText = "22 serialization::archive 10 0 0 1 0 0 0 5 0 1 3 1 0 0 0 0 3 0 0 1.5";

// Host whose sender states and router type each test sets; sent datagrams and both log streams are
// kept in order for comparison.
class FakeHost : public sorvint::TrafficHost {
public:
    bool cameraOpen = true;
    bool hubOpen = true;
    int router = 0;
    std::vector<Bytes> camera, hub;
    std::vector<std::string> lines, dataLines;

    bool cameraSenderOpen() const override { return cameraOpen; }
    bool hubSenderOpen() const override { return hubOpen; }
    void sendCamera(Bytes d) override { camera.push_back(std::move(d)); }
    void sendHub(Bytes d) override { hub.push_back(std::move(d)); }
    int routerType() const override { return router; }
    void log(const std::string& t) override { lines.push_back(t); }
    void logData(const std::string& t) override { dataLines.push_back(t); }
};

class Traffic : public ::testing::Test {
protected:
    // 12-bit set: LEDs 1, 2, 3 map to codes 0xFFE, 0xFFD, 0xFFB, as the frame tests expect.
    Traffic() { leds.loadPatternSet(12); }

    // Unlike the pairing fixture, report phase and battery stay at SimBeacon's defaults; tests
    // that need them set them.
    boost::shared_ptr<SimBeacon> add(std::uint16_t id, std::array<std::uint32_t, 3> ledIds) {
        auto b = boost::make_shared<SimBeacon>(services);
        b->id = b->sourceId = id;
        b->ledIds = ledIds;
        sorvint::appendBeacon(beacons, b);
        return b;
    }
    // placeMarkers takes the row, which picks the offset entry, so the beacon's row is found by
    // pointer; the beacon must already be in the container.
    void place(const boost::shared_ptr<SimBeacon>& b, Eigen::Vector3d position) {
        int row = 0;
        while (beacons[static_cast<std::size_t>(row)] != b)
            ++row;
        sorvint::placeMarkers(*b, row, position, leds, offsets);
    }

    sorvint_test::FakeServices services;
    LEDMappingInfo leds;
    sorvint::SimBeaconContainer beacons;
    std::vector<double> formOffsets;
    std::vector<int> formEnabled;
    sorvint::LedOffsetAlgorithm offsets{&formOffsets, &formEnabled};
    FakeHost host;
    sorvint::SimTraffic traffic{beacons, leds, services, host};
};

// Camera frame of beacon 5 (LEDs 1, 2, 3; 12-bit codes 0xFFE, 0xFFD, 0xFFB) at
// pose (1, 2, 3): x = 1, y = 3, z = -2, size 100.
TEST_F(Traffic, CameraFrameOfOneBeaconAtAKnownPose) {
    add(5, {1, 2, 3});
    place(beacons[0], {1, 2, 3});
    traffic.sendCameraFrame();
    // 16 bytes per marker as little-endian floats; all three LEDs share it since no offsets are
    // set.
    const Bytes marker = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x40, 0x40,
                          0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0xC8, 0x42};
    // Header whose fifth byte is the frame number (1), 16 zero bytes, the marker count as a 32-bit
    // little-endian word, then for each LED its code word and its marker: 28 + 20 x 3 = 88 bytes.
    const Bytes expected = cat({{0x6B, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00},
                                zeros(16),
                                {0x03, 0x00, 0x00, 0x00},
                                {0xFE, 0x0F, 0x00, 0x00},
                                marker,
                                {0xFD, 0x0F, 0x00, 0x00},
                                marker,
                                {0xFB, 0x0F, 0x00, 0x00},
                                marker});
    ASSERT_EQ(host.camera.size(), 1u);
    EXPECT_EQ(host.camera[0], expected);
    // Sending consumes the markers, so a beacon not placed again adds nothing to the next frame.
    EXPECT_TRUE(beacons[0]->markers.empty());
    EXPECT_EQ(traffic.cameraFrameCounter(), 1u);
}

TEST_F(Traffic, CameraFrameOrderCounterGateAndSignedZero) {
    auto a = add(9, {7, 0, 300});  // LED 0 only: no LED, and an id outside the set
    auto b = add(2, {8, 9, 8});    // the same LED twice gives one marker
    // With the camera sender closed, no frame is built and the placed marker waits.
    host.cameraOpen = false;
    place(a, {0.5, 0, 0});
    traffic.sendCameraFrame();
    EXPECT_TRUE(host.camera.empty());
    EXPECT_EQ(a->markers.size(), 1u);  // kept for a later frame

    host.cameraOpen = true;
    // Sends the kept marker alone as frame 1, 28 + 20 bytes.
    traffic.sendCameraFrame();
    traffic.sendCameraFrame();  // nothing placed: no frame, no number used
    place(b, {0, 0, 0});
    place(a, {0, -1, 0});
    traffic.sendCameraFrame();
    ASSERT_EQ(host.camera.size(), 2u);
    EXPECT_EQ(host.camera[0].size(), 28u + 20u);
    EXPECT_EQ(host.camera[1][4], 2);  // second frame sent
    ASSERT_EQ(host.camera[1].size(), 28u + 3 * 20u);
    // Table order (beacon 9 first), then LED id order within a beacon: 8 before 9.
    const Bytes& f = host.camera[1];
    // Offset 28 is the first marker's code word; each marker then takes 20 bytes, code then x, y,
    // z and size, so 40 is its z and 60 the second marker's z.
    EXPECT_EQ(Bytes(f.begin() + 28, f.begin() + 32), (Bytes{0xBF, 0x0F, 0, 0}));        // LED 7
    EXPECT_EQ(Bytes(f.begin() + 40, f.begin() + 44), (Bytes{0x00, 0x00, 0x80, 0x3F}));  // z = -(-1) = 1
    EXPECT_EQ(Bytes(f.begin() + 48, f.begin() + 52), (Bytes{0x7F, 0x0F, 0, 0}));        // LED 8
    EXPECT_EQ(Bytes(f.begin() + 60, f.begin() + 64), (Bytes{0, 0, 0, 0x80}));           // -(0 + 0): -0
    EXPECT_EQ(Bytes(f.begin() + 68, f.begin() + 72), (Bytes{0xFF, 0x0E, 0, 0}));        // LED 9
}

TEST_F(Traffic, DisabledLedsAndOffsets) {
    auto b = add(1, {1, 2, 3});
    // Slot 2 is disabled, so LED 2 gets no marker. Offsets are one x, y, z triple per slot in pose
    // axes, so LED 1 gets (0.5, 0.25, -1) and LED 3 gets (0, 0, 2).
    offsets.entry(0).enabled = {1, 0, 1};
    offsets.entry(0).offsets = {0.5, 0.25, -1, 0, 0, 0, 0, 0, 2};
    place(b, {1, 2, 3});
    ASSERT_EQ(b->markers.size(), 2u);
    const auto& m = *b->markers.at(1);
    // Code 0xFFE is LED 1 in the 12-bit set; its x is 1 + 0.5.
    EXPECT_EQ(m.id, 0xFFEu);
    EXPECT_EQ(m.x, 1.5f);
    EXPECT_EQ(m.y, 2.0f);   // Z + oz
    EXPECT_EQ(m.z, 2.25f);  // Y + oy, negated when sent
    // LED 3: Z 3 plus its oz 2 gives y 5.
    EXPECT_EQ(b->markers.at(3)->y, 5.0f);
    EXPECT_FALSE(b->markers.count(2));
}

TEST_F(Traffic, MarkerDataLines) {
    add(5, {1, 0, 0});
    place(beacons[0], {1.25, 2, 3});
    // One line per marker with its code in decimal (4094 is 0xFFE) and the pose (1.25, 2, 3) with
    // its y negated, then the batch end line.
    traffic.sendCameraFrame();
    EXPECT_EQ(host.dataLines, (std::vector<std::string>{"Out   Marker: 4094 X: 1.25 Y: -2 Z: 3",
                                                        "--------- Batch NP out end --------"}));
}

// Pose values and offsets each fit a float, but a sum can leave its range:
// that LED's marker stays off the wire, the others go.
TEST_F(Traffic, MarkersWhoseSumIsNotAFiniteFloatAreLeftOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Eigen::Vector3d position;
        std::array<double, 9> offsets;
        std::vector<std::uint32_t> leftOut;
    };
    // leftOut is what placeMarkers returns, in LED id order; the nine offsets are three per-slot
    // triples. A sum past the float range fails even when each part fits (3.4e38 + 1e37 = 3.5e38),
    // opposite signs that cancel pass, the largest float itself with zero offsets passes, and a
    // NaN coordinate removes every LED.
    const Case cases[] = {
        {"x sum above", {3e38, 0, 0}, {3e38, 0, 0, 0, 0, 0, 0, 0, 0}, {1}},
        {"x sum below", {-3e38, 0, 0}, {0, 0, 0, -3e38, 0, 0, 0, 0, 0}, {2}},
        {"y sum (sent as z)", {0, 3e38, 0}, {0, 0, 0, 0, 0, 0, 0, 3e38, 0}, {3}},
        {"z sum (sent as y)", {0, 0, -3e38}, {0, 0, -3e38, 0, 0, -3e38, 0, 0, 0}, {1, 2}},
        {"every LED", {3.4e38, 0, 0}, {1e37, 0, 0, 1e37, 0, 0, 1e37, 0, 0}, {1, 2, 3}},
        {"opposite signs cancel", {3e38, 0, 0}, {-3e38, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"the largest float", {3.4028234663852886e38, 0, 0}, {}, {}},
        {"not a number", {0, nan, 0}, {}, {1, 2, 3}},
    };
    auto b = add(5, {1, 2, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        offsets.entry(0).offsets = c.offsets;
        EXPECT_EQ(sorvint::placeMarkers(*b, 0, c.position, leds, offsets), c.leftOut);
        EXPECT_EQ(b->markers.size(), 3 - c.leftOut.size());
        for (std::uint32_t led : c.leftOut)
            EXPECT_FALSE(b->markers.count(led)) << led;
        host.camera.clear();
        traffic.sendCameraFrame();
        const std::size_t count = 3 - c.leftOut.size();
        // When every LED is left out there is nothing to send and no frame goes.
        ASSERT_EQ(host.camera.size(), count ? 1u : 0u);
        if (!count)
            continue;
        ASSERT_EQ(host.camera[0].size(), 28 + 20 * count);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t field = 0; field < 3; ++field) {
                float v = 0;
                // Skips the 28-byte head and each marker's 4-byte code to read x, y, z.
                std::memcpy(&v, host.camera[0].data() + 28 + 20 * i + 4 + 4 * field, 4);
                EXPECT_TRUE(std::isfinite(v)) << i << " " << field;
            }
        }
    }
}

// An orientation that is not finite would put "inf" or "nan" into the text,
// which no reader takes back: it is dropped, with a data line, and the
// other beacons' orientations still go.
TEST_F(Traffic, OrientationsThatAreNotFiniteAreLeftOut) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        vexmark::Double3D angles;
    };
    const Case cases[] = {
        {"rx infinite", {inf, 0, 0}},
        {"ry below", {0, -inf, 0}},
        {"rz not a number", {0, 0, nan}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Beacon 7 is added first and carries the bad angles; beacon 5 carries the good ones.
        beacons.clear();
        host.hub.clear();
        host.dataLines.clear();
        add(7, {4, 5, 6})->pendingOrientation = boost::make_shared<sim::SimCNData>(c.angles);
        add(5, {1, 2, 3})->pendingOrientation = boost::make_shared<sim::SimCNData>(vexmark::Double3D(0, 0, 1.5));
        traffic.sendOrientationData();
        ASSERT_EQ(host.hub.size(), 1u);
        // Offset 29 is where the text starts: 22 bytes of header and the record's 7-byte head;
        // only beacon 5's entry is in it.
        EXPECT_EQ(Bytes(host.hub[0].begin() + 29, host.hub[0].end()), ascii(kOneBeaconText));
        // The dropped orientation is still consumed, so it is not retried on the next send.
        EXPECT_FALSE(beacons[0]->pendingOrientation);
        EXPECT_EQ(host.dataLines, (std::vector<std::string>{"Beacon: 7 Orientation not finite, not sent",
                                                            "--------- Batch C.N. out end --------"}));

        // Alone, it sends nothing at all.
        host.hub.clear();
        beacons[0]->pendingOrientation = boost::make_shared<sim::SimCNData>(c.angles);
        traffic.sendOrientationData();
        // With the only orientation dropped, no datagram goes, and the pending value is still
        // cleared.
        EXPECT_TRUE(host.hub.empty());
        EXPECT_FALSE(beacons[0]->pendingOrientation);
    }
}

// Header (hub id 0, total 29 + 68 = 97) and record {0, 0xFE, 75, text}.
TEST_F(Traffic, OrientationPacketOfTheSixtyEightCharacterText) {
    // Bytes 8-9 hold the hub id (0) and bytes 10-11 the total length, little-endian: 0x61 = 97 =
    // 22 + 7 + 68.
    const Bytes header = {0xCE, 0xA9, 0xF3, 0x86, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x61,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Record head: four zero bytes, type 0xFE, then a 16-bit length that counts the head too: 7 +
    // 68 = 75.
    const Bytes expected = cat({header, {0, 0, 0, 0, 0xFE, 75, 0}, ascii(kOneBeaconText)});
    // The builder and the send path must give the same bytes.
    EXPECT_EQ(sorvint::buildOrientationPacket(kOneBeaconText), expected);

    add(5, {1, 2, 3})->pendingOrientation = boost::make_shared<sim::SimCNData>(vexmark::Double3D(0, 0, 1.5));
    traffic.sendOrientationData();
    ASSERT_EQ(host.hub.size(), 1u);
    EXPECT_EQ(host.hub[0], expected);
    EXPECT_FALSE(beacons[0]->pendingOrientation);
    EXPECT_EQ(host.dataLines, std::vector<std::string>{"--------- Batch C.N. out end --------"});
    // Pending orientations were cleared, so a second call has nothing to send.
    traffic.sendOrientationData();
    EXPECT_EQ(host.hub.size(), 1u);
}

// The map has at most 256 keys (the low byte of the id), so the text has a
// bound: with the longest angles the archive writes, the packet is about a
// third of what one datagram carries.
TEST_F(Traffic, OrientationPacketOfTheLargestMapFitsOneDatagram) {
    const double longest = -2.2250738585072014e-308;  // 24 characters at 17 digits
    // 256 beacons give keys 0 to 255, with every angle as long as the archive writes one, so this
    // is the largest text the map can make.
    for (unsigned id = 0; id < 256; ++id)
        add(static_cast<std::uint16_t>(id), {1, 2, 3})->pendingOrientation =
            boost::make_shared<sim::SimCNData>(vexmark::Double3D(longest, longest, longest));
    traffic.sendOrientationData();
    ASSERT_EQ(host.hub.size(), 1u);
    EXPECT_LT(host.hub[0].size(), udp_comm::kMaxDatagramBytes / 2);
}

TEST_F(Traffic, OrientationKeysAreTheLowByteLaterBeaconWins) {
    // 261 is 0x105, so its key is 5, the same as the next beacon's; the later beacon's angles (0,
    // 0, 1.5) win, which makes the text kOneBeaconText.
    add(261, {1, 2, 3})->pendingOrientation = boost::make_shared<sim::SimCNData>(vexmark::Double3D(0.5, 0, 0));
    add(5, {4, 5, 6})->pendingOrientation = boost::make_shared<sim::SimCNData>(vexmark::Double3D(0, 0, 1.5));
    // Closed hub sender: nothing goes and the pending orientations are kept for the next call.
    host.hubOpen = false;
    traffic.sendOrientationData();
    EXPECT_TRUE(host.hub.empty());
    EXPECT_TRUE(beacons[0]->pendingOrientation);
    host.hubOpen = true;
    traffic.sendOrientationData();
    ASSERT_EQ(host.hub.size(), 1u);
    EXPECT_EQ(Bytes(host.hub[0].begin() + 29, host.hub[0].end()), ascii(kOneBeaconText));
}

Bytes reportPacket(std::uint16_t id, Bytes codes, std::uint8_t battery) {
    // Header total 0xA7 = 167. The record's 16-bit length is 0x91 = 145 = 167 - 22, and the beacon
    // id sits little-endian at record offset 13, datagram bytes 35-36; then come the three short
    // codes, the battery byte and zero padding: 22 + 13 + 7 + 3 + 4 + 118 = 167.
    const Bytes header = {0xCE, 0xA9, 0xF3, 0x86, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0xA7,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    return cat({header,
                {0, 0, 0, 0, 0x35, 0x91, 0x00, 0xBC, 0xFA, 0x00, 0x00, 0xCD, 0xAB},
                {static_cast<unsigned char>(id), static_cast<unsigned char>(id >> 8), 0x01, 0x4B, 0x00, 0x00, 0x64},
                codes,
                {battery, 0x00, 0x00, 0x05},
                zeros(118)});
}

TEST_F(Traffic, BeaconReportPackets) {
    // The builder writes its second argument as the code bytes, so 1, 2, 3 appear unchanged.
    EXPECT_EQ(sorvint::buildBeaconReportPacket(5, {1, 2, 3}, 220), reportPacket(5, {1, 2, 3}, 220));
    EXPECT_EQ(reportPacket(5, {1, 2, 3}, 220).size(), 167u);

    // The 8-bit set: its short codes are the full codes.
    leds.loadPatternSet(8);
    auto b = add(0x0102, {1, 2, 3});
    // Phase 1 with the counter at 0 makes the beacon due on the first call.
    b->reportPhase = 1;
    b->batteryStart = 220;
    b->createdAt = 0;
    services.nowNs = 95'000'000'000;  // 95 s: three whole 30-s steps
    traffic.sendBeaconReports();
    ASSERT_EQ(host.hub.size(), 1u);
    EXPECT_EQ(host.hub[0], reportPacket(0x0102, {0xFE, 0xFD, 0xFB}, 217));
    EXPECT_EQ(host.dataLines, std::vector<std::string>{"--------- Battery sent--------"});
}

TEST_F(Traffic, ReportScheduleAndBattery) {
    // Phases 0 and 299 fall due at ticks 300 and 299 of each 300-tick cycle: a beacon goes on the
    // call that brings the counter to its phase, and 0 is reached at tick 300.
    auto zero = add(1, {1, 2, 3});
    zero->reportPhase = 0;
    auto late = add(2, {4, 5, 6});
    late->reportPhase = 299;
    auto missing = add(3, {7, 8, 0});  // LED 2 not in the set
    missing->reportPhase = 5;
    std::vector<std::pair<int, std::uint16_t>> reports;  // (tick, beacon id)
    // Each report's beacon id is read from bytes 35-36.
    for (int tick = 1; tick <= 600; ++tick) {
        host.hub.clear();
        traffic.sendBeaconReports();
        for (const auto& p : host.hub)
            reports.push_back({tick, static_cast<std::uint16_t>(p[35] | p[36] << 8)});
    }
    // Beacon 3 never appears: with an LED outside the set, no report is built for it.
    EXPECT_EQ(reports, (std::vector<std::pair<int, std::uint16_t>>{{299, 2}, {300, 1}, {599, 2}, {600, 1}}));

    // A closed sender still advances the counter.
    host.hubOpen = false;
    // After 600 calls the counter is back at 0; this 601st call moves it to 1 although nothing is
    // sent.
    traffic.sendBeaconReports();
    EXPECT_EQ(traffic.reportPhaseCounter(), 1);

    // The level drops by one per whole 30 s after the start time in the second argument: 95 s
    // gives 3 steps, so 217; just under 30 s gives 220; 10 000 s gives 333 steps, held at 0; a
    // clock before the start time leaves the start level.
    EXPECT_EQ(sorvint::batteryLevel(220, 0, 95'000'000'000), 217);
    EXPECT_EQ(sorvint::batteryLevel(220, 0, 29'999'999'999), 220);
    EXPECT_EQ(sorvint::batteryLevel(211, 0, 10'000'000'000'000), 0);
    EXPECT_EQ(sorvint::batteryLevel(211, 5, 0), 211);
}

// Record {123, 6, 23 + 16 N, echo, N, 8 zeros, entries}, hub id 1.
TEST_F(Traffic, BeaconTableReply) {
    auto a = add(5, {1, 2, 3});
    a->sourceId = 0x0605;
    a->tableWord = 0x0A09;
    a->tableBytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    add(0x1234, {0, 9, 257});
    const Bytes header = {0xCE, 0xA9, 0xF3, 0x86, 0x02, 0x02, 0x00, 0x00, 0x01, 0x00, 0x4D,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Header total 0x4D = 77 = 22 + 55; record length 0x37 = 55 = 23 + 16 x 2; the echo copies the
    // request's first four bytes as they are; N = 2. Each 16-byte entry starts with the id and
    // source id, little-endian, then the table word.
    const Bytes expected =
        cat({header,
             {0x7B, 0, 0, 0, 0x06, 0x37, 0x00, 0x44, 0x33, 0x22, 0x11, 0x02, 0, 0, 0},
             zeros(8),
             {0x05, 0x00, 0x05, 0x06, 0x09, 0x0A, 0x11, 0xC8, 0x33, 0x44, 0x55, 0x66, 0x77, 0x01, 0x02, 0x03},
             {0x34, 0x12, 0x34, 0x12, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00}});
    const Bytes request = {0x44, 0x33, 0x22, 0x11, 0x05, 0x07, 0x00};
    traffic.sendBeaconTable(request);
    ASSERT_EQ(host.hub.size(), 1u);
    EXPECT_EQ(host.hub[0], expected);

    // No request, no beacons: echo 0, N 0, 45 bytes; sent whatever the sender's state.
    beacons.clear();
    host.hubOpen = false;
    traffic.sendBeaconTable();
    ASSERT_EQ(host.hub.size(), 2u);
    EXPECT_EQ(host.hub[1], cat({{0xCE, 0xA9, 0xF3, 0x86, 0x02, 0x02, 0x00, 0x00, 0x01, 0x00, 0x2D},
                                zeros(11),
                                {0x7B, 0, 0, 0, 0x06, 0x17, 0x00},
                                zeros(16)}));
    EXPECT_TRUE(host.dataLines.empty());
    EXPECT_TRUE(host.lines.empty());
}

// A reply larger than one datagram would not leave at all: it carries the
// first 4091 beacons (22 + 23 + 16 x 4091 = 65501 bytes), and says so.
TEST_F(Traffic, BeaconTableReplyCarriesWhatFitsOneDatagram) {
    struct Case {
        std::size_t beacons;
        const char* line;  // empty: none
    };
    const Case cases[] = {
        {4091, ""},
        {4092,
         "Beacon table reply carries the first 4091 of 4092 beacons: no more fit one datagram "
         "(1 since the last line)"},
        {5000,
         "Beacon table reply carries the first 4091 of 5000 beacons: no more fit one datagram "
         "(1 since the last line)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beacons);
        beacons.clear();
        host.hub.clear();
        host.lines.clear();
        for (std::size_t i = 0; i < c.beacons; ++i)
            add(static_cast<std::uint16_t>(i + 1), {1, 2, 3});
        traffic.sendBeaconTable(Bytes{0x44, 0x33, 0x22, 0x11, 0x05, 0x07, 0x00});
        ASSERT_EQ(host.hub.size(), 1u);
        const Bytes& d = host.hub[0];
        ASSERT_EQ(d.size(), 65501u);
        // Total length 65501 (0xFFDD); record length 23 + 16 x 4091 = 65479 (0xFFC7); N 4091 (0x0FFB).
        EXPECT_EQ(Bytes(d.begin(), d.begin() + 41),
                  cat({{0xCE, 0xA9, 0xF3, 0x86, 0x02, 0x02, 0x00, 0x00, 0x01, 0x00, 0xDD, 0xFF, 0x00, 0x00},
                       zeros(8),
                       {0x7B, 0, 0, 0, 0x06, 0xC7, 0xFF, 0x44, 0x33, 0x22, 0x11, 0xFB, 0x0F, 0x00, 0x00},
                       zeros(4)}));
        // The last entry is beacon 4091 (0x0FFB), the 4091st of the table.
        EXPECT_EQ(Bytes(d.end() - 16, d.end() - 12), (Bytes{0xFB, 0x0F, 0xFB, 0x0F}));
        // A cut reply logs a line; a reply that fits logs none.
        EXPECT_EQ(host.lines, *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

// "Stateful (Old)" re-sends the table after every beacon change: one line at
// once, then at most one a second with the count of the replies cut since.
TEST_F(Traffic, CutRepliesAndFramesAreLoggedAtMostOnceASecond) {
    core_testing::ManualScheduler time;
    // Built with the manual scheduler, so the once-a-second log line fires only when the test
    // advances time.
    sorvint::SimTraffic limited{beacons, leds, services, host, time.scheduler()};
    for (std::uint16_t id = 1; id <= 4092; ++id)
        add(id, {1, 2, 3});
    // Five cut replies, then a sixth after a beacon is added: the first logs at once, and the rest
    // are counted.
    for (int i = 0; i < 5; ++i)
        limited.sendBeaconTable();
    add(5000, {1, 2, 3});
    limited.sendBeaconTable();
    EXPECT_EQ(host.hub.size(), 6u);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Beacon table reply carries the first 4091 of 4092 beacons: no "
                                                    "more fit one datagram (1 since the last line)"}));
    // One second later the held line goes out with the latest counts (4093 beacons) and the five
    // replies cut since.
    time.advance(1'000'000'000);
    ASSERT_EQ(host.lines.size(), 2u);
    EXPECT_EQ(host.lines[1],
              "Beacon table reply carries the first 4091 of 4093 beacons: no more fit one datagram "
              "(5 since the last line)");
    time.advance(1'000'000'000);
    EXPECT_EQ(host.lines.size(), 2u) << "a quiet second";

    // Frames have their own line.
    for (std::size_t row = 0; row < beacons.size(); ++row)
        sorvint::placeMarkers(*beacons[row], static_cast<int>(row), {0, 0, 0}, leds, offsets);
    // 4093 beacons x 3 markers = 12279; the frame's line is kept apart from the table's, so it
    // logs at once.
    limited.sendCameraFrame();
    ASSERT_EQ(host.lines.size(), 3u);
    EXPECT_EQ(host.lines[2],
              "Camera frame carries the first 3273 of 12279 markers: no more fit one datagram "
              "(1 since the last line)");
}

// 28 + 20 x 3273 = 65488 bytes is the largest frame one datagram carries;
// beacons go whole, in table order, as long as all their markers fit. What
// is left out is not kept for a later frame.
TEST_F(Traffic, CameraFrameCarriesTheWholeBeaconsThatFitOneDatagram) {
    struct Case {
        const char* name;
        std::size_t singles;  // beacons with one LED first
        std::size_t triples;  // then beacons with three
        std::size_t trailingSingles;
        std::size_t carried;
        const char* line;
    };
    // 3273 markers fit: 1091 beacons of three fill it exactly, and a 1092nd is left out whole. One
    // single followed by three-LED beacons fits 1 + 3 x 1090 = 3271, since the next beacon would
    // need 3274. With two singles, the trailing single would fit at 3273 but is not carried: the
    // frame stops at the first beacon that does not fit.
    const Case cases[] = {
        {"1091 beacons of three", 0, 1091, 0, 3273, ""},
        {"1092 beacons of three", 0, 1092, 0, 3273,
         "Camera frame carries the first 3273 of 3276 markers: no more fit one datagram (1 since the last line)"},
        {"no beacon cut short", 1, 1091, 0, 3271,
         "Camera frame carries the first 3271 of 3274 markers: no more fit one datagram (1 since the last line)"},
        {"nothing after the first beacon left out", 2, 1091, 1, 3272,
         "Camera frame carries the first 3272 of 3276 markers: no more fit one datagram (1 since the last line)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        beacons.clear();
        host.camera.clear();
        host.lines.clear();
        std::uint16_t id = 0;
        for (std::size_t i = 0; i < c.singles; ++i)
            add(++id, {1, 0, 0});
        for (std::size_t i = 0; i < c.triples; ++i)
            add(++id, {1, 2, 3});
        for (std::size_t i = 0; i < c.trailingSingles; ++i)
            add(++id, {1, 0, 0});
        for (std::size_t row = 0; row < beacons.size(); ++row)
            sorvint::placeMarkers(*beacons[row], static_cast<int>(row), {1, 2, 3}, leds, offsets);
        traffic.sendCameraFrame();
        ASSERT_EQ(host.camera.size(), 1u);
        const Bytes& f = host.camera[0];
        ASSERT_EQ(f.size(), 28 + 20 * c.carried);
        const auto n = static_cast<std::uint32_t>(c.carried);
        // Marker count at bytes 24-27, little-endian.
        EXPECT_EQ(Bytes(f.begin() + 24, f.begin() + 28),
                  (Bytes{static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8), 0, 0}));
        // The last marker carried is LED 3 (code 0xFFB) of a whole beacon.
        EXPECT_EQ(Bytes(f.end() - 20, f.end() - 16), (Bytes{0xFB, 0x0F, 0, 0}));
        EXPECT_EQ(host.lines, *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        // Markers left out are dropped too, not held for the next frame.
        for (const auto& b : beacons)
            EXPECT_TRUE(b->markers.empty());
    }
}

TEST_F(Traffic, HubCommands) {
    struct Case {
        const char* name;
        std::size_t size;
        int type;  // byte 26, -1: none
        int router;
        std::size_t replies;
        std::vector<std::string> lines, dataLines;
    };
    // Each datagram has byte i set to 0xA0 + i, with the type at byte 26. Under 7 bytes is logged
    // as malformed; 7 to 26 bytes, with no type byte, pass silently; type 5 gets one table reply;
    // other types give a data line with the type in hex; router type 1 answers nothing, not even
    // the short-packet line.
    const std::vector<Case> cases = {
        {"6 bytes", 6, -1, 0, 0, {"Incorrect packet format. Aborted"}, {}},
        {"7 bytes", 7, -1, 0, 0, {}, {}},
        {"26 bytes", 26, -1, 0, 0, {}, {}},
        {"type 5", 27, 5, 0, 1, {}, {}},
        {"type 5 long", 40, 5, 0, 1, {}, {}},
        {"type 3", 29, 3, 0, 0, {}, {"Packet type: 0x03 not implemented"}},
        {"type 0x21", 31, 0x21, 0, 0, {}, {"Packet type: 0x021 not implemented"}},
        {"type 0xFE", 31, 0xFE, 0, 0, {}, {"Packet type: 0x0fe not implemented"}},
        {"stateless, 6 bytes", 6, -1, 1, 0, {}, {}},
        {"stateless, type 5", 27, 5, 1, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.hub.clear();
        host.lines.clear();
        host.dataLines.clear();
        host.router = c.router;
        Bytes d(c.size, 0);
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<unsigned char>(0xA0 + i);
        if (c.type >= 0)
            d[26] = static_cast<unsigned char>(c.type);
        traffic.onHubCommand(d);
        EXPECT_EQ(host.hub.size(), c.replies);
        EXPECT_EQ(host.lines, c.lines);
        EXPECT_EQ(host.dataLines, c.dataLines);
        // 0xB6 = 0xA0 + 22: the request's record starts at byte 22, so the type at byte 26 is its
        // record offset 4.
        if (c.replies == 1) {
            // Echo of the request record's first four bytes, at record offset 7.
            EXPECT_EQ(Bytes(host.hub[0].begin() + 29, host.hub[0].begin() + 33), (Bytes{0xB6, 0xB7, 0xB8, 0xB9}));
        }
    }
}

}  // namespace
