/*
 * Drives HubParser with datagrams built by the shared helpers and hands the records to the test
 * hub's real handlers. A parameter table of malformed, short and well-formed datagrams checks
 * several things: the printed lines, the data-log lines, which handler got each record and at what
 * length, and the hub and session ids kept. Separate tests cover session changes, the recording of
 * raw datagrams while record tracking is on, the announcement of table changes once per datagram,
 * and button records reaching the internal output.
 */
#include "tracker/hub/tests/hub_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace hub_test;

// Notes each dispatch, then hands the record to the real handlers.
class SpyHandler : public pontel::HubRecordHandler {
public:
    // Each record is noted as kind/length before it is forwarded, so the dispatch is recorded even
    // when the real handler then rejects the record. The packet start and end calls are forwarded
    // without a note, so calls lists only records.
    explicit SpyHandler(pontel::HubRecordHandler& real) : real_(real) {}
    std::vector<std::string> calls;

    void onImuRecord(std::span<const std::uint8_t> r) override {
        note("imu", r);
        real_.onImuRecord(r);
    }
    void onButtonRecord(std::span<const std::uint8_t> r) override {
        note("button", r);
        real_.onButtonRecord(r);
    }
    void onBeaconReport(std::span<const std::uint8_t> r) override {
        note("report", r);
        real_.onBeaconReport(r);
    }
    void onSimulatorOrientation(std::span<const std::uint8_t> r) override {
        note("sim", r);
        real_.onSimulatorOrientation(r);
    }
    void onPacketStart() override { real_.onPacketStart(); }
    void onPacketEnd() override { real_.onPacketEnd(); }

private:
    void note(const char* what, std::span<const std::uint8_t> r) {
        calls.push_back(std::string(what) + "/" + std::to_string(r.size()));
    }
    pontel::HubRecordHandler& real_;
};

// The parser reads recordTracking at each datagram. The recording hook copies the bytes, because
// the span it gets is only valid during the call.
struct ParserRig {
    Hub hub;
    SpyHandler spy{hub.records};
    std::vector<std::pair<char, Bytes>> recorded;
    bool recordTracking = false;
    pontel::HubParser parser{spy,
                             {hub.hubLog(), [this] { return recordTracking; },
                              [this](char channel, std::span<const std::uint8_t> bytes) {
                                  recorded.emplace_back(channel, Bytes(bytes.begin(), bytes.end()));
                              }}};
};

const std::string kFormat = "Incorrect packet format. Aborted";
const std::string kSize = "Incorrect C.N. packet size. Aborted";

// This is a datagram with no records. The truncation cases cut it to show where the two abort
// lines part.
Bytes header(std::uint16_t hubId = 0x0203, std::uint32_t session = 0) { return datagram(hubId, session, {}); }

Bytes withTail(Bytes d, const Bytes& tail) {
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
}

// Every short-record case comes from hub id 9, which the table expects to be kept.
Bytes shortRecord(std::uint8_t type, const Bytes& body) { return datagram(9, 0, {record(type, body)}); }

Bytes truncated(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// printed is the log, and data is the data log, which is expected only while it is on. dispatched
// is the spy's kind/length list.
struct ParserCase {
    const char* name;
    std::function<Bytes()> bytes;
    bool dedicatedFrame;
    std::vector<std::string> printed;
    std::vector<std::string> data;
    std::vector<std::string> dispatched;
    std::uint16_t hubId;
    std::uint32_t session;
};

// Gives failure messages the case name instead of a byte dump.
void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.name; }

class HubParserTable : public ::testing::TestWithParam<ParserCase> {};

// Each case runs with the data log both on and off. The printed lines must be the same either way,
// and data-log lines may appear only when it is on.
TEST_P(HubParserTable, LinesDispatchAndKeptIds) {
    const ParserCase& c = GetParam();
    for (bool dataOn : {true, false}) {
        ParserRig rig;
        rig.hub.dataOn = dataOn;
        rig.hub.settings.dedicatedFrame = c.dedicatedFrame;
        const Bytes bytes = c.bytes();
        // On the heap at its exact size, so a read past it is caught.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        rig.parser.onHubPacket(std::span<const std::uint8_t>(exact.get(), bytes.size()));
        EXPECT_EQ(rig.hub.log, c.printed) << "data log " << dataOn;
        EXPECT_EQ(rig.hub.dataLog, dataOn ? c.data : std::vector<std::string>{});
        EXPECT_EQ(rig.spy.calls, c.dispatched);
        EXPECT_EQ(rig.parser.hubId(), c.hubId);
        EXPECT_EQ(rig.parser.sessionId(), c.session);
    }
}

// A changed signature byte aborts the datagram before the ids are kept, so both stay 0.
Bytes badSignature() {
    Bytes d = datagram(1, 0, {record(0x14, buttonBody(5, 1))});
    d[0] = 0xCF;
    return d;
}

// Byte 4 set to 3 is rejected as a major version, and the ids stay 0.
Bytes majorThree() {
    Bytes d = datagram(1, 0, {record(0x14, buttonBody(5, 1))});
    d[4] = 3;
    return d;
}

// The second record's length field, at offset 5 of a record starting 10 bytes after the first,
// drops to 6, which is below the 7-byte record header. The first record is still dispatched and
// logged before the walk aborts.
Bytes secondLengthSix() {
    Bytes d = datagram(4, 0, {record(0x14, buttonBody(5, 1)), record(0x14, buttonBody(6, 1))});
    hub::putU16(d.data() + 22 + 10 + 5, 6);
    return d;
}

// A length of 11 reaches past the 10 bytes that remain, so nothing is dispatched, yet hub id 4 is
// already kept.
Bytes lengthPastEnd() {
    Bytes d = datagram(4, 0, {record(0x14, buttonBody(5, 1))});
    hub::putU16(d.data() + 22 + 5, 11);
    return d;
}

// The case shows that the field at offset 10 is not checked, because the record is dispatched as
// usual.
Bytes totalLengthWrong() {
    Bytes d = datagram(4, 0, {record(0x14, buttonBody(5, 2))});
    hub::putU32(d.data() + 10, 999);
    return d;
}

const std::string kMissing = "Missing BC: 5\n";

// A record adds 7 header bytes to its body, for example a 75-byte body gives imu/82. The cases
// show the thresholds: under 7 bytes gives the format line, and from 7 bytes up to a bare header
// gives the size line, keeping no ids. One byte past the header keeps the ids. A session id is
// announced before a later format failure in the same datagram.
INSTANTIATE_TEST_SUITE_P(
    Cases, HubParserTable,
    ::testing::Values(
        ParserCase{"Empty", [] { return Bytes{}; }, false, {kFormat}, {}, {}, 0, 0},
        ParserCase{"SixBytes", [] { return truncated(header(), 6); }, false, {kFormat}, {}, {}, 0, 0},
        ParserCase{"SevenBytes", [] { return truncated(header(), 7); }, false, {kSize}, {}, {}, 0, 0},
        ParserCase{"HeaderAlone", [] { return header(); }, false, {kSize}, {}, {}, 0, 0},
        ParserCase{"OneRecordByte", [] { return withTail(header(), {1}); }, false, {kFormat}, {}, {}, 0x0203, 0},
        ParserCase{"SixRecordBytes",
                   [] { return withTail(header(0x0203, 8), Bytes(6, 7)); },
                   false,
                   {"New Chronode session: 8", kFormat},
                   {},
                   {},
                   0x0203,
                   8},
        ParserCase{"WrongSignature",
                   badSignature,
                   false,
                   {"Incorrect C.N. packet signature: 2264115663. Packet aborted"},
                   {},
                   {},
                   0,
                   0},
        ParserCase{"MajorVersionThree",
                   majorThree,
                   false,
                   {"Incorrect C.N. packet major version.: 3. Packet aborted"},
                   {},
                   {},
                   0,
                   0},
        ParserCase{"OneButtonRecord",
                   [] { return datagram(0x1234, 0xFFFFFFFF, {record(0x14, buttonBody(5, 1))}); },
                   false,
                   {"New Chronode session: 4294967295"},
                   {"Button clicked: beacon id: 5 state: 1"},
                   {"button/10"},
                   0x1234,
                   0xFFFFFFFF},
        ParserCase{"SecondRecordLengthSix",
                   secondLengthSix,
                   false,
                   {kFormat},
                   {"Button clicked: beacon id: 5 state: 1"},
                   {"button/10"},
                   4,
                   0},
        ParserCase{"LengthPastTheEnd", lengthPastEnd, false, {kFormat}, {}, {}, 4, 0},
        ParserCase{"TotalLengthIgnored",
                   totalLengthWrong,
                   false,
                   {},
                   {"Button clicked: beacon id: 5 state: 2"},
                   {"button/10"},
                   4,
                   0},
        ParserCase{"UnhandledTypes",
                   [] {
                       // Each unhandled type gets its own data-log line, matched verbatim, and
                       // none reaches the spy.
                       return datagram(1, 0,
                                       {record(0x21, {0, 23}), record(0x05, {}), record(0x06, Bytes(16, 0)),
                                        record(0x00, {}), record(0xAB, {}), record(0x03, {})});
                   },
                   false,
                   {},
                   {"Packet type: 0x021 not implemented", "Packet type: 0x05 not implemented",
                    "Packet type: 0x06 not implemented", "Packet type: 0x00 not implemented",
                    "Packet type: 0x0ab not implemented", "Packet type: 0x03 not implemented"},
                   {},
                   1,
                   0},
        ParserCase{"AllHandledTypes",
                   [] {
                       // Types 0x13, 0x35, 0xFE and 0x14 go to the motion, report, simulator and
                       // button handlers, in that order. The motion record for unknown beacon 0
                       // and the unreadable 7-byte simulator record are logged without stopping
                       // the walk.
                       return datagram(1, 0,
                                       {record(0x13, Bytes(75, 0)), record(0x35, statusBody(5, 0, {0, 0, 0}, 0)),
                                        record(0xFE, {}), record(0x14, buttonBody(5, 0))});
                   },
                   false,
                   {},
                   {"Missing BC: 0\n", "Simulator orientation record not readable: 7 bytes",
                    "Button clicked: beacon id: 5 state: 0"},
                   {"imu/82", "report/145", "sim/7", "button/10"},
                   1,
                   0},
        ParserCase{"ShortMotionRecord",
                   [] { return shortRecord(0x13, Bytes(74, 0)); },
                   false,
                   {},
                   {"Short hub record: type 0x13, 81 bytes"},
                   {"imu/81"},
                   9,
                   0},
        ParserCase{"ShortButtonRecord",
                   [] { return shortRecord(0x14, Bytes(2, 0)); },
                   false,
                   {},
                   {"Short hub record: type 0x14, 9 bytes"},
                   {"button/9"},
                   9,
                   0},
        ParserCase{"ShortBeaconReport",
                   [] { return shortRecord(0x35, Bytes(9, 0)); },
                   false,
                   {},
                   {"Short hub record: type 0x35, 16 bytes"},
                   {"report/16"},
                   9,
                   0},
        ParserCase{"ShortStatusReport",
                   [] {
                       // The short-report cases show that a record rejected for its size is still
                       // dispatched, and that the rejection is logged in the data log only. The
                       // dedicated-frame rows turn on the dedicated-frame setting and vary the
                       // byte after the id.
                       return shortRecord(0x35, truncated(statusBody(5, 1, {1, 2, 3}, 200), 84));
                   },
                   false,
                   {},
                   {"Short hub record: type 0x35, 91 bytes"},
                   {"report/91"},
                   9,
                   0},
        ParserCase{"ShortDedicatedReport",
                   [] { return shortRecord(0x35, truncated(dedicatedBody(5, 0xBA, 1, {}), 13)); },
                   true,
                   {},
                   {"Short hub record: type 0x35, 20 bytes"},
                   {"report/20"},
                   9,
                   0},
        ParserCase{"ShortBatteryReport",
                   [] { return shortRecord(0x35, dedicatedBody(5, 0xBA, 1, Bytes(8, 0))); },
                   true,
                   {},
                   {"Short hub record: type 0x35, 29 bytes"},
                   {"report/29"},
                   9,
                   0},
        ParserCase{"ShortButtonReport",
                   [] { return shortRecord(0x35, dedicatedBody(5, 0xBC, 1, Bytes(3, 0))); },
                   true,
                   {},
                   {"Short hub record: type 0x35, 24 bytes"},
                   {"report/24"},
                   9,
                   0},
        ParserCase{"ShortOrientationReport",
                   [] { return shortRecord(0x35, dedicatedBody(5, 0xAD, 1, Bytes(87, 0))); },
                   true,
                   {},
                   {"Short hub record: type 0x35, 108 bytes"},
                   {"report/108"},
                   9,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// Session 0 is ignored, and a repeat of the current session prints nothing, so only 5 and 6 are
// announced.
TEST(HubParser, SessionChangesOnlyToANewNonZeroValue) {
    ParserRig rig;
    for (std::uint32_t session : {5u, 0u, 5u, 6u})
        rig.parser.onHubPacket(datagram(1, session, {record(0x03, {})}));
    EXPECT_EQ(rig.hub.log, (std::vector<std::string>{"New Chronode session: 5", "New Chronode session: 6"}));
    EXPECT_EQ(rig.parser.sessionId(), 6u);
}

// Once tracking is on, a datagram is recorded under 'R' before any check, even when it is empty or
// carries a bad signature. Each of the three datagrams still logs its abort line.
TEST(HubParser, RecordsEveryDatagramFirstWhileRecordTrackingIsOn) {
    ParserRig rig;
    const Bytes bad = badSignature();
    rig.parser.onHubPacket(bad);
    EXPECT_TRUE(rig.recorded.empty());
    rig.recordTracking = true;
    rig.parser.onHubPacket(bad);
    rig.parser.onHubPacket({});
    ASSERT_EQ(rig.recorded.size(), 2u);
    EXPECT_EQ(rig.recorded[0].first, 'R');
    EXPECT_EQ(rig.recorded[0].second, bad);
    EXPECT_TRUE(rig.recorded[1].second.empty());
    EXPECT_EQ(rig.hub.log.size(), 3u);
}

// The parser brackets each datagram with the packet start and end calls, so 40 new beacons in one
// datagram cause one list refresh and one device report.
TEST(HubParser, TheNewBeaconsOfADatagramAreAnnouncedOnceAtItsEnd) {
    ParserRig rig;
    Hub& hub = rig.hub;
    // The status records carry the LED codes the test hub gives that id.
    auto status = [&hub](std::uint16_t id) {
        return record(0x35, statusBody(id, 0, hub.codesOf(hub.ledIdsOf(id)), 200));
    };
    std::vector<Bytes> many;
    for (std::uint16_t id = 1; id <= 40; ++id)
        many.push_back(status(id));
    rig.parser.onHubPacket(datagram(1, 0, many));
    EXPECT_EQ(hub.table.beacons().size(), 40u);
    EXPECT_EQ(hub.refreshes, 1);
    EXPECT_EQ(hub.deviceReports, 1);

    // The same beacons again change nothing.
    rig.parser.onHubPacket(datagram(1, 0, many));
    EXPECT_EQ(hub.refreshes, 1);

    // A walk that ends on a malformed record announces what came before it.
    rig.parser.onHubPacket(withTail(datagram(1, 0, {status(41), status(42)}), {0, 0, 0, 0, 0x35, 3, 0}));
    EXPECT_EQ(hub.log, std::vector<std::string>{kFormat});
    EXPECT_EQ(hub.table.beacons().size(), 42u);
    EXPECT_EQ(hub.refreshes, 2);
    EXPECT_EQ(hub.deviceReports, 2);

    // One new beacon per datagram: each is announced.
    rig.parser.onHubPacket(datagram(1, 0, {status(43)}));
    rig.parser.onHubPacket(datagram(1, 0, {status(44)}));
    EXPECT_EQ(hub.refreshes, 4);
    EXPECT_EQ(hub.deviceReports, 4);
}

// Beacon 5 must be in the table first. A press and then a release each give one event on the
// internal output, carrying the beacon's path.
TEST(HubParser, HandsTheRecordsToTheRealHandlers) {
    ParserRig rig;
    rig.hub.addBeacon(5);
    rig.parser.onHubPacket(datagram(1, 0, {record(0x14, buttonBody(5, 1)), record(0x14, buttonBody(5, 0))}));
    EXPECT_EQ(rig.hub.sent(),
              (std::vector<std::string>{"event b0 press " + rig.hub.path(5), "event b0 release " + rig.hub.path(5)}));
}

}  // namespace
