/*
 * Exercises pontel::HubRecords and two pontel helpers through the hub_test::Hub harness, which
 * captures every sent datagram and log line. Button records must produce press, release and double
 * events. Beacon reports (status, dedicated battery, button and orientation reports) are checked
 * with Dedicated Frame off and on. Status reports are run across beacon-list modes against what
 * the table already holds. Motion-sensor and simulator-orientation records check the orientation
 * filter and how archive text is read. Records are built byte by byte with the support helpers, so
 * the offsets written here are record offsets that include the 7-byte header unless shifted by it.
 */
#include "core/protocol/types/sim_cn_data.h"
#include "tracker/hub/tests/hub_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace hub_test;

// The expected values fit (b - 187) / 38 * 100: 188 gives 1/38 = 2.63 %, 200 gives 13/38 = 34.21 %
// and 224 gives 37/38 = 97.37 %. Both 0 and 187 give 0, and every byte from 225 upward is held at
// 100.
TEST(BatteryPercent, EdgeValues) {
    EXPECT_EQ(pontel::batteryPercent(0), 0.0f);
    EXPECT_EQ(pontel::batteryPercent(187), 0.0f);
    EXPECT_EQ(pontel::batteryPercent(188), 2.6315789f);
    EXPECT_EQ(pontel::batteryPercent(200), 34.210526f);
    EXPECT_EQ(pontel::batteryPercent(224), 97.368423f);
    // Each byte from 225 to 255 is tried, and the byte is streamed so that a failure names it.
    for (int b = 225; b <= 255; ++b)
        EXPECT_EQ(pontel::batteryPercent(static_cast<std::uint8_t>(b)), 100.0f) << b;
}

TEST(EulerToQuaternion, XThenYThenZProduct) {
    using Eigen::AngleAxisd;
    using Eigen::Vector3d;
    // Angles of both signs, some above pi/2, so every axis contributes and the order of the
    // product shows in the result.
    const double cases[][3] = {{0.3, -1.1, 2.0}, {1.5, 0.7, -0.4}, {-2.5, 0.2, 0.9}};
    for (const auto& a : cases) {
        // The product is X first, then Y, then Z. eulerToQuaternion must match it to 1e-12 in
        // coefficients, which also pins the sign of the quaternion.
        const Eigen::Quaterniond expected(AngleAxisd(a[0], Vector3d::UnitX()) * AngleAxisd(a[1], Vector3d::UnitY()) *
                                          AngleAxisd(a[2], Vector3d::UnitZ()));
        const Eigen::Quaterniond q = pontel::eulerToQuaternion(a[0], a[1], a[2]);
        EXPECT_TRUE(q.coeffs().isApprox(expected.coeffs(), 1e-12)) << q.coeffs().transpose();
        // The reverse order differs for these angles, so the test sees the order.
        const Eigen::Quaterniond reverse(AngleAxisd(a[2], Vector3d::UnitZ()) * AngleAxisd(a[1], Vector3d::UnitY()) *
                                         AngleAxisd(a[0], Vector3d::UnitX()));
        EXPECT_FALSE(q.coeffs().isApprox(reverse.coeffs(), 1e-3));
    }
}

// One button record of beacon 5 at a time in seconds.
struct Press {
    // Time since the first record; the test turns it into nanoseconds on the hub clock.
    double seconds;
    // Button bit mask as the record carries it: the cases use 1 for button 0, 2 for button 1 and 3
    // for both.
    std::uint8_t bits;
};

// One run of button records for beacon 5, and the internal-output events it must produce, in
// order.
struct ClickCase {
    const char* name;
    std::vector<Press> presses;
    std::vector<std::string> events;  // "b<button> <kind>"
};

// Lets gtest print a case by its name instead of dumping its fields.
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class DoubleClick : public ::testing::TestWithParam<ClickCase> {};

// Feeds each press as a button record at its time, then compares every sent message, as rendered
// by describe, against the expected events with beacon 5's path appended.
TEST_P(DoubleClick, EventsInOrder) {
    Hub hub;
    hub.addBeacon(5);
    hub.now = 7'000'000'000;  // not at zero
    const std::int64_t start = hub.now;
    for (const Press& p : GetParam().presses) {
        // llround keeps the nanosecond count exact: 2.001 s becomes 2'001'000'000 ns after start,
        // so the 2-second boundary cases are not blurred by floating-point error.
        hub.now = start + static_cast<std::int64_t>(std::llround(p.seconds * 1e9));
        hub.records.onButtonRecord(record(0x14, buttonBody(5, p.bits)));
    }
    std::vector<std::string> expected;
    for (const std::string& e : GetParam().events)
        expected.push_back("event " + e + " " + hub.path(5));
    EXPECT_EQ(hub.sent(), expected);
    // Each message its own sequence, used as tag.
    for (std::size_t i = 0; i < hub.internal.sent.size(); ++i)
        EXPECT_EQ(hub.internal.sent[i].tag, static_cast<int>(i) + 1);
}

// The cases fix the double-click rule. A second release 2.0 s after the first press still makes a
// double, but 2.001 s does not. Clicks used in a double are not reused, so three clicks give one
// double and four give two. A click of another button in between breaks the pair. A record whose
// bits switch from button 0 to button 1 yields button 0's release and double before button 1's
// press.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleClick,
    ::testing::Values(ClickCase{"TwoClicksHalfASecondApart",
                                {{0, 1}, {0.5, 0}, {1.0, 1}, {1.5, 0}},
                                {"b0 press", "b0 release", "b0 press", "b0 release", "b0 double"}},
                      ClickCase{"SecondReleaseExactlyTwoSeconds",
                                {{0, 1}, {0.5, 0}, {1.0, 1}, {2.0, 0}},
                                {"b0 press", "b0 release", "b0 press", "b0 release", "b0 double"}},
                      ClickCase{"SecondReleaseAfterTwoSeconds",
                                {{0, 1}, {0.5, 0}, {1.0, 1}, {2.001, 0}},
                                {"b0 press", "b0 release", "b0 press", "b0 release"}},
                      ClickCase{
                          "ThreeClicksOneDoubleClick",
                          {{0, 1}, {0.25, 0}, {0.5, 1}, {0.75, 0}, {1.0, 1}, {1.25, 0}},
                          {"b0 press", "b0 release", "b0 press", "b0 release", "b0 double", "b0 press", "b0 release"}},
                      ClickCase{"FourClicksTwoDoubleClicks",
                                {{0, 1}, {0.25, 0}, {0.5, 1}, {0.75, 0}, {1.0, 1}, {1.25, 0}, {1.5, 1}, {1.75, 0}},
                                {"b0 press", "b0 release", "b0 press", "b0 release", "b0 double", "b0 press",
                                 "b0 release", "b0 press", "b0 release", "b0 double"}},
                      ClickCase{"BothButtonsInOneRecord", {{0, 3}}, {"b0 press", "b1 press"}},
                      ClickCase{"ButtonOneDoubleClick",
                                {{0, 2}, {0.5, 0}, {1.0, 2}, {1.5, 0}},
                                {"b1 press", "b1 release", "b1 press", "b1 release", "b1 double"}},
                      ClickCase{"ClicksOfOtherButtonsDoNotCount",
                                {{0, 1}, {0.5, 0}, {0.6, 2}, {0.7, 0}, {1.0, 1}, {1.5, 0}},
                                {"b0 press", "b0 release", "b1 press", "b1 release", "b0 press", "b0 release"}},
                      ClickCase{"ButtonOneSeesButtonZerosEntries",
                                {{0, 1}, {0.5, 0}, {1.0, 1}, {1.5, 2}},
                                {"b0 press", "b0 release", "b0 press", "b0 release", "b0 double", "b1 press"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Which messages each kind of record sends, with "Dedicated Frame" off and on.
struct MatrixCase {
    const char* name;
    // Builds the record. It takes the Hub so it can look up beacon 5's LED short codes.
    std::function<Bytes(Hub&)> record;
    std::vector<std::string> off;  // sent messages; "%p" stands for beacon 5's path
    // Expected sent messages with Dedicated Frame on, written in the same form as off.
    std::vector<std::string> on;
    // Lines expected in hub.log with Dedicated Frame on; with it off the log must stay empty.
    std::vector<std::string> printedOn;
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name; }

class DedicatedFrameMatrix : public ::testing::TestWithParam<MatrixCase> {};

// Replaces only the first "%p" of each line; every expected line holds at most one.
std::vector<std::string> withPath(const std::vector<std::string>& lines, const std::string& path) {
    std::vector<std::string> out;
    for (std::string line : lines) {
        if (auto at = line.find("%p"); at != std::string::npos)
            line.replace(at, 2, path);
        out.push_back(line);
    }
    return out;
}

// Runs each case twice on a fresh Hub, so nothing carries over between the off and on runs.
TEST_P(DedicatedFrameMatrix, MessagesSent) {
    for (bool dedicated : {false, true}) {
        Hub hub;
        hub.settings.dedicatedFrame = dedicated;
        hub.addBeacon(5);
        const Bytes r = GetParam().record(hub);
        // Byte 4 of a record is its type (see record()). 0x14 goes to the button handler; every
        // other type goes to the beacon-report handler.
        if (r[4] == 0x14)
            hub.records.onButtonRecord(r);
        else
            hub.records.onBeaconReport(r);
        EXPECT_EQ(hub.sent(), withPath(dedicated ? GetParam().on : GetParam().off, hub.path(5)))
            << "Dedicated Frame " << dedicated;
        // Only the run with Dedicated Frame on may write to the plain log; dataLog is not checked
        // here.
        EXPECT_EQ(hub.log, dedicated ? GetParam().printedOn : std::vector<std::string>{});
    }
}

// Client name that every data message carries, as describe prints it.
const std::string kClient = " client=Pontel";

// A dedicated report of kind 0xAD with four floats at record offsets 93, 97, 101 and 105; rest
// begins at record offset 21, hence the subtraction. The test below reads the coefficients back as
// (x, y, z, w) = (-0.5, 0.25, 2.0, 0.5), so the first float lands in w.
Bytes orientationReport(Hub&) {
    Bytes rest(88, 0);
    hub::putF32(rest.data() + (93 - 21), 0.5f);
    hub::putF32(rest.data() + (97 - 21), -0.5f);
    hub::putF32(rest.data() + (101 - 21), 0.25f);
    hub::putF32(rest.data() + (105 - 21), 2.0f);
    return record(0x35, dedicatedBody(5, 0xAD, 1, rest));
}

// With Dedicated Frame off, status reports send button events and a data message whose battery is
// a percentage (200 gives 34.2105255, 225 gives 100), and dedicated reports send nothing. With it
// on, status reports send a data message with no battery or buttons, and battery reports send the
// raw byte (200, not a percentage). Button reports send events and log their byte in hex.
// Orientation reports, sub-kind 3 and a marker other than 4 send nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DedicatedFrameMatrix,
    ::testing::Values(
        MatrixCase{"ButtonChanged", [](Hub&) { return record(0x14, buttonBody(5, 1)); }, {"event b0 press %p"}, {}, {}},
        MatrixCase{"ButtonUnchanged",
                   [](Hub&) { return record(0x14, buttonBody(5, 0)); },
                   {"data %p battery=none buttons={}" + kClient},
                   {"data %p battery=none buttons={}" + kClient},
                   {}},
        MatrixCase{"StatusPressesButton0",
                   [](Hub& h) { return record(0x35, statusBody(5, 1, h.codesOf(h.ledIdsOf(5)), 200)); },
                   {"event b0 press %p", "data %p battery=34.2105255 buttons={0:1,}" + kClient},
                   {"data %p battery=none buttons={}" + kClient},
                   {}},
        MatrixCase{"StatusFullBattery",
                   [](Hub& h) { return record(0x35, statusBody(5, 0, h.codesOf(h.ledIdsOf(5)), 225)); },
                   {"data %p battery=100 buttons={}" + kClient},
                   {"data %p battery=none buttons={}" + kClient},
                   {}},
        MatrixCase{"BatteryReport",
                   [](Hub& h) {
                       const auto c = h.codesOf(h.ledIdsOf(5));
                       // Five zero bytes put the battery byte 200 at rest index 5, followed by
                       // beacon 5's three LED short codes.
                       return record(0x35, dedicatedBody(5, 0xBA, 1, {0, 0, 0, 0, 0, 200, c[0], c[1], c[2]}));
                   },
                   {},
                   {"data %p battery=200 buttons={}" + kClient},
                   {}},
        MatrixCase{"ButtonReport",
                   [](Hub& h) {
                       const auto c = h.codesOf(h.ledIdsOf(5));
                       return record(0x35, dedicatedBody(5, 0xBC, 1, {0x21, c[0], c[1], c[2]}));
                   },
                   {},
                   {"event b0 press %p", "event b1 press %p", "event b1 release %p"},
                   {"Button: 21"}},
        MatrixCase{"ButtonReportReleaseAndNothing",
                   [](Hub& h) {
                       const auto c = h.codesOf(h.ledIdsOf(5));
                       return record(0x35, dedicatedBody(5, 0xBC, 1, {0x48, c[0], c[1], c[2]}));
                   },
                   {},
                   {"event b0 release %p"},
                   {"Button: 48"}},
        MatrixCase{"OrientationReport", orientationReport, {}, {}, {}},
        MatrixCase{"SubKindThreeIgnored",
                   [](Hub&) { return record(0x35, dedicatedBody(5, 0xBA, 1, Bytes(9, 0), 3)); },
                   {},
                   {},
                   {}},
        MatrixCase{"MarkerNotFourIgnored",
                   [](Hub&) {
                       Bytes b = dedicatedBody(5, 0xBA, 1, Bytes(9, 0));
                       // The marker sits at record offset 19; the body starts 7 bytes in, so its
                       // index is 12.
                       b[19 - 7] = 5;
                       return record(0x35, b);
                   },
                   {},
                   {},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs one known beacon through, in order: a valid orientation, a non-finite one, a report from an
// unknown id, then a run of battery sequences.
TEST(DedicatedReports, OrientationAndReportSequence) {
    Hub hub;
    hub.settings.dedicatedFrame = true;
    auto beacon = hub.addBeacon(5);
    hub.records.onBeaconReport(orientationReport(hub));
    ASSERT_TRUE(beacon->orientation);
    // As sent, not normalised.
    EXPECT_EQ(beacon->orientation->coeffs(), Eigen::Vector4d(-0.5, 0.25, 2.0, 0.5));

    // Not finite: refused.
    Bytes bad = orientationReport(hub);
    // bad is a whole record, so 101 is a record offset; this overwrites the y component.
    hub::putF32(bad.data() + 101, std::nanf(""));
    hub.records.onBeaconReport(bad);
    // The orientation is unchanged from the first report, and the refusal goes to dataLog.
    EXPECT_EQ(beacon->orientation->coeffs(), Eigen::Vector4d(-0.5, 0.25, 2.0, 0.5));
    EXPECT_EQ(hub.dataLog.back(), "Orientation report refused: not finite: beacon id: 5");

    // An unknown beacon.
    Bytes other = orientationReport(hub);
    // Record offset 13 holds the beacon id (after 0xFABC and 0xABCD0000), so this report claims
    // beacon 6, which the table lacks.
    hub::putU16(other.data() + 13, 6);
    hub.records.onBeaconReport(other);
    EXPECT_EQ(hub.dataLog.back(), "Missing BC: 6\n");

    // Battery reports: sequence 255 is the initial one; a repeated sequence is skipped.
    const auto c = hub.codesOf(hub.ledIdsOf(5));
    // The battery byte equals the sequence, so the sent values show which reports got through. 255
    // sends nothing, the first 3 sends battery=3, the repeated 3 is skipped and 4 sends battery=4.
    for (std::uint8_t seq : {255, 3, 3, 4})
        hub.records.onBeaconReport(record(0x35, dedicatedBody(5, 0xBA, seq, {0, 0, 0, 0, 0, seq, c[0], c[1], c[2]})));
    EXPECT_EQ(hub.sent(), (std::vector<std::string>{"data " + hub.path(5) + " battery=3 buttons={}" + kClient,
                                                    "data " + hub.path(5) + " battery=4 buttons={}" + kClient}));
    // Battery and the last report sequence come from the last accepted report.
    EXPECT_EQ(beacon->battery, 4);
    EXPECT_EQ(beacon->lastReportSequence, 4);
}

// Beacon 9 is never added. A battery report carrying its LED short codes creates it with those LED
// ids and announces it once through each table hook.
TEST(DedicatedReports, BatteryReportRegistersAnUnknownBeacon) {
    Hub hub;
    hub.settings.dedicatedFrame = true;
    const auto c = hub.codesOf(hub.ledIdsOf(9));
    hub.records.onBeaconReport(record(0x35, dedicatedBody(9, 0xBA, 1, {0, 0, 0, 0, 0, 210, c[0], c[1], c[2]})));
    ASSERT_TRUE(hub.table.find(9));
    EXPECT_EQ(hub.table.find(9)->ledIds, hub.ledIdsOf(9));
    // refreshes and deviceReports count calls to the first two table hooks set up in Hub.
    EXPECT_EQ(hub.refreshes, 1);
    EXPECT_EQ(hub.deviceReports, 1);
    EXPECT_EQ(hub.sent().size(), 1u);
}

// A status report over beacon-list modes and what the table already holds.
struct StatusCase {
    const char* name;
    // Value for settings.beaconListMode; the case names pair 0 with NeverRemove, 1 with AutoUpdate
    // and 2 with Lock.
    int mode;
    // Whether beacon 5 is already in the table, with LED ids 10-12 and button 0 held, before the
    // report.
    bool present;
    // Whether the report carries the short codes of the old LED ids 10-12 instead of 20-22.
    bool sameCodes;
    bool expectPresent;
    bool expectNewLeds;  // the record holds the report's LED ids
    // Expected number of calls to each of the two announcing table hooks.
    int announcements;
    // Expected dataLog lines.
    std::vector<std::string> data;
    // Expected number of internal-output datagrams.
    std::size_t messages;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusReport : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusReport, TableAndAnnouncements) {
    const StatusCase& c = GetParam();
    Hub hub;
    hub.settings.beaconListMode = c.mode;
    // The clock reads 42.5 s; lastSeen is expected as 42, in whole seconds.
    hub.now = 42'500'000'000;
    const std::array<int, 3> oldLeds{10, 11, 12};
    const std::array<int, 3> newLeds{20, 21, 22};
    if (c.present)
        hub.table.createBeacon(5, oldLeds, 7)->buttonStates[0] = true;
    const auto reported = c.sameCodes ? oldLeds : newLeds;
    // Battery byte 190 with no buttons pressed; 190 is checked raw against beacon->battery.
    hub.records.onBeaconReport(record(0x35, statusBody(5, 0, hub.codesOf(reported), 190)));

    auto beacon = hub.table.find(5);
    ASSERT_EQ(beacon != nullptr, c.expectPresent);
    EXPECT_EQ(hub.refreshes, c.announcements);
    EXPECT_EQ(hub.deviceReports, c.announcements);
    EXPECT_EQ(hub.dataLog, c.data);
    EXPECT_EQ(hub.internal.sent.size(), c.messages);
    if (!beacon) {
        // A refused beacon must leave no LED assignment behind.
        EXPECT_TRUE(hub.table.ledAssignments().empty());
        return;
    }
    const auto leds = c.expectNewLeds ? reported : oldLeds;
    EXPECT_EQ(beacon->ledIds, leds);
    // Each LED of the expected set must map back to beacon 5 at its index 0-2.
    for (int i = 0; i < 3; ++i) {
        auto it = hub.table.ledAssignments().find(leds[static_cast<std::size_t>(i)]);
        ASSERT_NE(it, hub.table.ledAssignments().end());
        EXPECT_EQ(it->second.beaconId, 5);
        EXPECT_EQ(it->second.ledIndex, i);
    }
    // When the LEDs were replaced, none of the old ids may still be assigned.
    if (c.expectNewLeds && !c.sameCodes) {
        for (int led : oldLeds)
            EXPECT_EQ(hub.table.ledAssignments().count(led), 0u);
    }
    EXPECT_EQ(beacon->battery, 190);
    EXPECT_EQ(beacon->lastSeen, 42);
}

// With NeverRemove, an absent or changed beacon gets the reported LED ids and is announced once;
// AutoUpdate does the same for a changed one. Lock neither creates an absent beacon nor takes new
// LED ids. A beacon reported with its own codes is never announced again.
INSTANTIATE_TEST_SUITE_P(Cases, StatusReport,
                         ::testing::Values(
                             // A new record starts with both buttons released; a kept one saw button 0 go up.
                             StatusCase{"NeverRemoveAbsent", 0, false, false, true, true, 1, {}, 1},
                             StatusCase{"NeverRemoveSame", 0, true, true, true, true, 0, {}, 2},
                             StatusCase{"NeverRemoveChanged", 0, true, false, true, true, 1, {}, 1},
                             StatusCase{"AutoUpdateChanged", 1, true, false, true, true, 1, {}, 1},
                             StatusCase{"LockAbsent", 2, false, false, false, false, 0, {"Missing BC: 5\n"}, 0},
                             StatusCase{"LockSame", 2, true, true, true, true, 0, {}, 2},
                             StatusCase{"LockChanged", 2, true, false, true, false, 0, {}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// statusBody leaves the sample area zero, so these status reports carry no sensor samples.
TEST(StatusReportOrientation, EmptySamplesKeepAnOrientationTheBeaconHas) {
    Hub hub;
    auto beacon = hub.addBeacon(5);
    const auto codes = hub.codesOf(hub.ledIdsOf(5));
    // No orientation yet: the filter's result is stored.
    hub.records.onBeaconReport(record(0x35, statusBody(5, 0, codes, 200)));
    ASSERT_TRUE(beacon->orientation);
    // A w near 1 means the stored result is close to no rotation.
    EXPECT_NEAR(beacon->orientation->w(), 1.0, 2e-3);

    const Eigen::Quaterniond simulated = pontel::eulerToQuaternion(0, 0, 1.5);
    beacon->orientation = simulated;
    // A second report without samples must leave the orientation set above untouched, bit for bit.
    hub.records.onBeaconReport(record(0x35, statusBody(5, 0, codes, 200)));
    EXPECT_EQ(beacon->orientation->coeffs(), simulated.coeffs());

    // Sensor data replaces it; the samples of the report reach the filter.
    Bytes withData = statusBody(5, 0, codes, 200);
    // Samples start at record offset 27 and are 13 bytes each; subtracting 7 turns that into a
    // body index.
    for (int s = 0; s < 5; ++s)
        hub::putI16(withData.data() + (27 - 7) + 13 * s + 7, 16384);  // A1: gravity
    hub.records.onBeaconReport(record(0x35, withData));
    EXPECT_FALSE(beacon->orientation->coeffs().isApprox(simulated.coeffs(), 1e-3));
    // The filter keeps one state per beacon id.
    EXPECT_EQ(hub.records.orientationFilters().states().count(5), 1u);
}

TEST(ImuRecord, UnknownBeaconAndFilterOutlivingTheBeacon) {
    Hub hub;
    // The 75-byte body holds the id at 0 and five 13-byte samples from body index 10.
    Bytes body(75, 0);
    hub::putU16(body.data(), 8);
    for (int s = 0; s < 5; ++s) {
        body[10 + 13 * s] = 3;                             // counter
        hub::putI16(body.data() + 10 + 13 * s + 1, 2000);  // G1: about z
        hub::putI16(body.data() + 10 + 13 * s + 7, 16384);
    }
    hub.records.onImuRecord(record(0x13, body));
    // For an unknown id the record is logged and no filter state is made.
    EXPECT_EQ(hub.dataLog, (std::vector<std::string>{"Missing BC: 8\n"}));
    EXPECT_TRUE(hub.records.orientationFilters().states().empty());

    hub.addBeacon(8);
    hub.records.onImuRecord(record(0x13, body));
    // A processed record leaves lastTime at a value other than -1.
    const double lastTime = hub.records.orientationFilters().states().at(8).lastTime;
    EXPECT_NE(lastTime, -1.0);
    // Removing the beacon does not drop its filter state.
    hub.table.removeBeacon(8);
    EXPECT_EQ(hub.records.orientationFilters().states().at(8).lastTime, lastTime);
}

// The hub datagrams of one beacon: a status report, then motion-sensor
// records one counter step apart, all turning fast about one axis.
std::vector<Bytes> turningBeaconDatagrams(const Hub& hub, std::uint16_t id, std::uint8_t firstCounter, int imuRecords) {
    // Fills the five samples of a record from firstSample: each gets the same counter, a reading
    // on G1 and gravity on A1.
    auto putSamples = [](Bytes& body, std::size_t firstSample, std::uint8_t counter) {
        for (std::size_t s = 0; s < 5; ++s) {
            std::uint8_t* sample = body.data() + firstSample + 13 * s;
            sample[0] = counter;
            hub::putI16(sample + 1, 20000);  // G1: about 2.7 rad/s
            hub::putI16(sample + 7, 16384);  // A1: gravity
        }
    };
    Bytes status = statusBody(id, 0, hub.codesOf(hub.ledIdsOf(id)), 200);
    // The status report's own samples start at record offset 27 and use firstCounter.
    putSamples(status, 27 - hub::kRecordHeaderSize, firstCounter);
    std::vector<Bytes> datagrams{datagram(1, 0, {record(0x35, status)})};
    for (int r = 1; r <= imuRecords; ++r) {
        // A motion-sensor record of its fixed size, with the id first and samples from
        // kFirstSampleOffset.
        Bytes body(hub::kMotionSensorRecordSize - hub::kRecordHeaderSize, 0);
        hub::putU16(body.data(), id);
        // Each following record is one counter step later, e.g. 41 and 42 for firstCounter 40.
        putSamples(body, hub::kFirstSampleOffset - hub::kRecordHeaderSize, static_cast<std::uint8_t>(firstCounter + r));
        // Each record goes in its own datagram from hub 1, session 0.
        datagrams.push_back(datagram(1, 0, {record(0x13, body)}));
    }
    return datagrams;
}

TEST(ImuRecord, OrientationDoesNotDependOnHowLongTheTrackerHasRun) {
    // Records one counter step apart put their five samples at one time,
    // whatever the clock reads when they arrive.
    auto orientationAt = [](std::int64_t clockNanoseconds, double& samplePeriod) {
        // A fresh Hub for each clock reading, so no filter state carries over.
        Hub hub;
        hub.now = clockNanoseconds;
        // Datagrams go through the parser, as they would from a hub, rather than straight to the
        // record handlers.
        pontel::HubParser parser(hub.records, {hub.hubLog(), {}, {}});
        for (const Bytes& d : turningBeaconDatagrams(hub, 5, 40, 2))
            parser.onHubPacket(d);
        auto beacon = hub.table.find(5);
        samplePeriod = beacon->imu->samplePeriod;
        return *beacon->orientation;
    };
    double period = -1.0;
    const Eigen::Quaterniond atStart = orientationAt(0, period);
    // The sample period stays 0, and every later orientation must lie within 1e-9 rad of the one
    // taken at clock 0.
    EXPECT_EQ(period, 0.0);
    for (std::int64_t seconds : {1, 6, 20, 1000, 86'400}) {
        // Whole seconds plus 250 ms, so the clock is not on a second boundary.
        const Eigen::Quaterniond q = orientationAt(seconds * 1'000'000'000 + 250'000'000, period);
        EXPECT_EQ(period, 0.0) << seconds << " s";
        EXPECT_LT(q.angularDistance(atStart), 1e-9) << seconds << " s";
    }
}

// Both bodies are text archives of orientation maps; the second extends the first with another
// entry.
TEST(SimulatorOrientation, ThePartsExampleAndItsContinuation) {
    const std::string one = "22 serialization::archive 10 0 0 1 0 0 0 5 0 1 3 1 0 0 0 0 3 0 0 1.5";
    ASSERT_EQ(one.size(), 68u);
    const std::string two = "22 serialization::archive 10 0 0 2 0 0 0 5 0 1 3 1 0 0 0 0 3 0 0 1.5 7 3 1 3 0.5 0 0";
    Hub hub;
    auto b5 = hub.addBeacon(5);
    auto b7 = hub.addBeacon(7);
    // Type 0xFE carries the simulator orientation text.
    hub.records.onSimulatorOrientation(record(0xFE, Bytes(one.begin(), one.end())));
    ASSERT_TRUE(b5->orientation);
    EXPECT_TRUE(b5->orientation->isApprox(Eigen::Quaterniond(Eigen::AngleAxisd(1.5, Eigen::Vector3d::UnitZ())), 1e-12));
    // Only the beacons named in the archive get an orientation.
    EXPECT_FALSE(b7->orientation);

    hub.records.onSimulatorOrientation(record(0xFE, Bytes(two.begin(), two.end())));
    ASSERT_TRUE(b7->orientation);
    EXPECT_TRUE(b7->orientation->isApprox(Eigen::Quaterniond(Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitX())), 1e-12));
    // Simulator orientations change the table only: no log lines and no messages.
    EXPECT_TRUE(hub.dataLog.empty());
    EXPECT_TRUE(hub.internal.sent.empty());
}

TEST(SimulatorOrientation, AMissingKeyDoesNotStopTheOthers) {
    Hub hub;
    auto b3 = hub.addBeacon(3);
    auto b9 = hub.addBeacon(9);
    sim::SimCNDataMap map;
    // Keys 3 and 9 are in the table and 7 is not; each entry holds 0.1 * key as its first angle.
    for (unsigned char key : {3, 7, 9})
        map[key] = boost::make_shared<sim::SimCNData>(vexmark::Double3D(0.1 * key, 0.0, 0.0));
    const std::string text = sim::saveOrientationText(map);
    hub.records.onSimulatorOrientation(record(0xFE, Bytes(text.begin(), text.end())));
    ASSERT_TRUE(b3->orientation);
    ASSERT_TRUE(b9->orientation);
    // The first angle 0.1 * 9 = 0.9 is checked as a rotation about X.
    EXPECT_TRUE(b9->orientation->isApprox(pontel::eulerToQuaternion(0.9, 0, 0), 1e-12));
    // The missing key is logged once, and the entries after it are still applied.
    EXPECT_EQ(hub.dataLog, (std::vector<std::string>{"Missing BC: 7\n"}));
}

TEST(SimulatorOrientation, UnreadableOrNonFiniteBodiesChangeNothing) {
    const std::string good = "22 serialization::archive 10 0 0 1 0 0 0 5 0 1 3 1 0 0 0 0 3 0 0 1.5";
    // Bodies that are empty, not an archive, cut short, with a field replaced by 99999999, altered
    // near the end, or one 3000-digit number.
    std::vector<std::string> bodies = {"",
                                       "garbage",
                                       "22 serialization::archive 10 0 0 1 0 0 0 5 0 1 3 1 0 0",
                                       "22 serialization::archive 10 0 0 99999999 0 0 0 5",
                                       "22 serialization::archive 10 0 0 1 0 0 0 5 0 1 3 1 0 0 0 0 4 0 0 1.5 2",
                                       std::string(3000, '9')};
    // Every cut short of the last number, which would read as a shorter number.
    for (std::size_t cut = 1; cut < good.size() - 3; cut += 5)
        bodies.push_back(good.substr(0, cut));
    // The cuts run 1, 6, ..., 61 characters of the 68. A fresh Hub per body means each starts
    // without an orientation.
    for (const std::string& body : bodies) {
        Hub hub;
        auto b5 = hub.addBeacon(5);
        hub.records.onSimulatorOrientation(record(0xFE, Bytes(body.begin(), body.end())));
        EXPECT_FALSE(b5->orientation) << body;
    }
    Hub hub;
    auto b5 = hub.addBeacon(5);
    // A NaN angle makes the saved text non-finite.
    sim::SimCNDataMap map{{5, boost::make_shared<sim::SimCNData>(vexmark::Double3D(0.0, NAN, 0.0))}};
    const std::string text = sim::saveOrientationText(map);
    hub.records.onSimulatorOrientation(record(0xFE, Bytes(text.begin(), text.end())));
    EXPECT_FALSE(b5->orientation);
    // The text archive does not even read it back; either way a data line and no orientation.
    EXPECT_EQ(hub.dataLog.size(), 1u);
}

// With internal output not ready, the handlers still update the table, but nothing is sent and the
// message sequence does not advance.
TEST(InternalOutput, NothingSentWhileNotReadyButTheTableChanges) {
    Hub hub;
    hub.internal.isReady = false;
    auto beacon = hub.addBeacon(5);
    hub.records.onButtonRecord(record(0x14, buttonBody(5, 1)));
    hub.records.onBeaconReport(record(0x35, statusBody(6, 0, hub.codesOf(hub.ledIdsOf(6)), 200)));
    EXPECT_TRUE(hub.internal.sent.empty());
    EXPECT_EQ(hub.internal.seq, 0);
    // The button record still marked button 0 as held.
    EXPECT_TRUE(beacon->buttonStates[0]);
    // The status report for unknown beacon 6 still created it under the default list mode.
    EXPECT_TRUE(hub.table.find(6));
}

}  // namespace
