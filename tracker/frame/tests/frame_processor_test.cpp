/*
 * Runs a frame processor through a Fixture and checks both outputs of every frame. The first
 * output is the ZelpoM packet, which is either read back with the ZelpoM reader or compared with
 * bytes written by hand. The second is the internal motion message, which is either decoded or
 * compared byte for byte with the codec's own encoding of the expected record. Each test fills a
 * FrameBeaconMap through file, sets up the beacon table, the settings and the controller
 * configuration, calls processFrame with a frame number, and then inspects what the two recording
 * senders captured. The summary helpers turn the newest packet and message into short strings, so
 * table-driven suites can state their expected output in one line. Several tests keep one
 * processor across many frames and check that changes made between frames, and nothing stale, show
 * in the next frame.
 */
#include "core/testing/hex_bytes.h"
#include "tracker/frame/tests/frame_test_support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>

namespace {

using core_testing::hex;
using Eigen::Quaterniond;
using Eigen::Vector3d;
using frame_test::adapterDefaults;
using frame_test::Bytes;
using frame_test::decodeInternal;
using frame_test::file;
using frame_test::Fixture;
using frame_test::properties;
using pontel::FrameBeaconMap;

// Beacon 12 with LEDs at (1,0,2), (2,0,2), (0,3,2): mean (1,1,2).
void beacon12(FrameBeaconMap& frame) {
    // The three LEDs, indices 0 to 2, all lie at z = 2, so any centroid taken from them keeps z at
    // 2: x averages (1+2+0)/3 = 1 and y averages (0+0+3)/3 = 1.
    file(frame, 12, 0, 37, 1, 0, 2);
    file(frame, 12, 1, 38, 2, 0, 2);
    file(frame, 12, 2, 39, 0, 3, 2);
}

// ---------------------------------------------------------------------------
// ZelpoM bytes written out by hand.

struct HandPacket {
    // Serves as the gtest parameter name, both in PrintTo and as the instantiated test's suffix,
    // so each value must be a unique identifier.
    const char* name;
    // Applied to the fixture's LocalSettings before any beacon is added; it selects the wire form
    // that the expected bytes are written in.
    std::function<void(LocalSettings&)> settings;
    // The whole expected datagram as hex text, compared in full with the first datagram sent.
    const char* bytes;
};

// Found by argument-dependent lookup, so gtest failure messages show only the case name instead of
// dumping the struct.
void PrintTo(const HandPacket& p, std::ostream* os) { *os << p.name; }

class HandWrittenZelpo : public ::testing::TestWithParam<HandPacket> {};

TEST_P(HandWrittenZelpo, OneBeaconFrame) {
    Fixture f;
    // The settings change before addBeacon and processFrame, so the processor writes in the chosen
    // form from its first packet onward.
    GetParam().settings(f.settings);
    f.addBeacon(12);
    FrameBeaconMap frame;
    beacon12(frame);
    // 0x01020304 has four distinct bytes, so in the timed form the expected text shows the byte
    // order of the frame number in the time stamp.
    f.processor.processFrame(frame, 0x01020304);
    // A frame holding one beacon that has a table record yields exactly one ZelpoM datagram.
    ASSERT_EQ(f.zelpom.sent.size(), 1u);
    EXPECT_EQ(f.zelpom.sent[0].bytes, hex(GetParam().bytes));
    // The first datagram carries tag 1; the tags run one ahead of the packet ID, which starts at
    // 0.
    EXPECT_EQ(f.zelpom.sent[0].tag, 1);
}

// The cases differ in module type, byte order and axis order; the name lambda reuses each case's
// name as the test suffix.
INSTANTIATE_TEST_SUITE_P(
    Forms, HandWrittenZelpo,
    ::testing::Values(
        HandPacket{"AdapterLittleEndianTimed", adapterDefaults,
                   // header: signatures, version, packet ID 0, format, size 148, context -1, one module
                   "54 41 34 43 00 02  00 00 00 00  00  94 00  ff ff ff ff  01 "
                   // 0x51 module of 130 bytes, name "12", time stamp = frame number, 4 sub-modules
                   "51 82 00 02 31 32 04 03 02 01 04 "
                   // centroid, latency 100, (1, 1, 2)
                   "02 1d 00 64 00  00 00 00 00 00 00 f0 3f  00 00 00 00 00 00 f0 3f  00 00 00 00 00 00 00 40 "
                   // LED 0 (1, 0, 2)
                   "06 1e 00 64 00  00 00 00 00 00 00 f0 3f  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 40  00 "
                   // LED 1 (2, 0, 2)
                   "06 1e 00 64 00  00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 40  01 "
                   // LED 2 (0, 3, 2)
                   "06 1e 00 64 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 08 40  00 00 00 00 00 00 00 40  02"},
        HandPacket{"BigEndianIntegersScreenPosition",
                   [](LocalSettings& s) {
                       // forAdapter 0 selects the untimed module form, which carries no time
                       // stamp, so the module shrinks from 130 to 126 bytes.
                       s.forAdapter = 0;
                       // Integers go out most significant byte first while doubles stay
                       // little-endian, which is why the size field flips but the coordinate bytes
                       // keep their order.
                       s.integerNetworkOrder = true;
                       s.floatNetworkOrder = false;
                       // Axes are written as (x, z, -y): the centroid (1,1,2) becomes (1,2,-1),
                       // and an LED's y of 0 becomes -0.0, whose sign bit shows in the expected
                       // bytes.
                       s.screenPosition = 1;
                   },
                   "41 54 34 43 00 02  00 00 00 00  00  00 90  ff ff ff ff  01 "
                   // 0x01 module of 126 bytes: no time stamp
                   "01 00 7e 02 31 32 04 "
                   // centroid written as (x, z, -y) = (1, 2, -1)
                   "02 00 1d 00 64  00 00 00 00 00 00 f0 3f  00 00 00 00 00 00 00 40  00 00 00 00 00 00 f0 bf "
                   // (1, 2, -0.0)
                   "06 00 1e 00 64  00 00 00 00 00 00 f0 3f  00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 80  00 "
                   "06 00 1e 00 64  00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 80  01 "
                   // (0, 2, -3)
                   "06 00 1e 00 64  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 40  00 00 00 00 00 00 08 c0  02"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameProcessorHeartbeat, EmptyFrameGivesBareHeaderAndNoInternalMessage) {
    Fixture f;
    adapterDefaults(f.settings);
    // With heartbeat on, a packet goes out even when no module exists.
    f.settings.heartbeat = 1;
    f.processor.processFrame(FrameBeaconMap{}, 7);
    ASSERT_EQ(f.zelpom.sent.size(), 1u);
    // Only the header is sent, 18 bytes, with nothing after it.
    EXPECT_EQ(f.zelpom.sent[0].bytes, hex("54 41 34 43 00 02 00 00 00 00 00 12 00 ff ff ff ff 00"));
    // An empty frame has no beacon to report, so no internal message is built and its sequence
    // stays at 0.
    EXPECT_TRUE(f.internal.sent.empty());
    EXPECT_EQ(f.internal.seq, 0);
}

TEST(FrameProcessorHeartbeat, FrameWithoutModulesSendsPacketOnlyWithHeartbeat) {
    // Each heartbeat value runs on a fresh fixture, so no counter carries over from one run to the
    // other.
    for (int heartbeat : {0, 1}) {
        Fixture f;
        adapterDefaults(f.settings);
        f.settings.heartbeat = heartbeat;
        FrameBeaconMap frame;
        file(frame, 40, 0, 121, 1, 2, 3);  // beacon 40 is not in the table
        f.processor.processFrame(frame, 1);
        // The internal message does not depend on the table: beacon 40's LED goes out in both
        // runs.
        EXPECT_EQ(f.internal.sent.size(), 1u) << heartbeat;
        // Without a table record there is no ZelpoM module, so only the heartbeat produces a
        // packet, and that packet is the bare 18-byte header.
        ASSERT_EQ(f.zelpom.sent.size(), heartbeat ? 1u : 0u);
        if (heartbeat) {
            EXPECT_EQ(f.zelpom.sent[0].bytes.size(), 18u);
        }
    }
}

// ---------------------------------------------------------------------------
// The internal message, byte for byte against the codec's encoding of the
// record the frame must produce.

TEST(FrameProcessorInternal, OffsetShiftsTheInternalMessageButNotTheZelpoModules) {
    Fixture f;
    adapterDefaults(f.settings);
    // The unique name becomes the middle part of every motion-source path, so the properties below
    // must be keyed under Stage.
    f.settings.uniqueName = "Stage";
    pontel::BeaconDetail& detail = f.addBeacon(12);
    const Quaterniond q(0.5, 0.5, -0.5, 0.5);
    detail.orientation = q;
    auto props = boost::make_shared<BeaconProperties>();
    // Only the offset is set; under the remaining defaults the beacon keeps its orientation, so
    // the quaternion and Euler sub-modules stay.
    props->offset = Vector3d(1, 0, -0.5);
    f.config().beaconProperties["1|Stage/Device0/12"] = props;
    // Hands the controller to the processor so that its configuration is consulted for this frame.
    f.useController();

    FrameBeaconMap frame;
    beacon12(frame);
    file(frame, 40, 1, 122, 0.5f, 0.25f, -4);  // not in the table
    f.processor.processFrame(frame, 99);

    vexmark::PontelData expected;
    expected.clientName = "Stage";
    expected.frameNumber = 99u;
    auto b12 = boost::shared_ptr<vexmark::PontelBeaconData>(new vexmark::PontelBeaconData);
    // Each LED moves by the offset (1,0,-0.5): for example (1,0,2) becomes (2,0,1.5), and the
    // centroid (1,1,2) becomes (2,1,1.5).
    b12->ledPositions = {{0, Vector3d(2, 0, 1.5)}, {1, Vector3d(3, 0, 1.5)}, {2, Vector3d(1, 3, 1.5)}};
    b12->position = Vector3d(2, 1, 1.5);
    b12->orientation = q;
    auto b40 = boost::shared_ptr<vexmark::PontelBeaconData>(new vexmark::PontelBeaconData);
    // Beacon 40 has no table record and no properties, so its one LED goes through unshifted, with
    // neither position nor orientation.
    b40->ledPositions = {{1, Vector3d(0.5, 0.25, -4)}};
    // The map is ordered by path, so .../12 comes before .../40, and the encoder writes the
    // beacons in that order.
    expected.beacons = {{"1|Stage/Device0/12", b12}, {"1|Stage/Device0/40", b40}};
    vexmark::protocol::PontelDataMessage message;
    message.data.push_back(boost::make_shared<vexmark::PontelData>(expected));

    ASSERT_EQ(f.internal.sent.size(), 1u);
    const Bytes& sent = f.internal.sent[0].bytes;
    const std::vector<char> encoded = vexmark::protocol::encodeMessage(message);
    // The whole datagram must equal the codec's encoding of the expected record, not merely decode
    // to an equal value.
    EXPECT_EQ(sent, Bytes(encoded.begin(), encoded.end()));
    // The first three bytes are pinned as literal text, independent of encodeMessage, so an
    // encoding that changed on both sides at once still fails here.
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 3), hex("42 00 0b"));
    EXPECT_EQ(f.internal.sent[0].tag, 1);
    // Decoding the sent bytes adds a round-trip check against the same record.
    auto decoded = decodeInternal(sent);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, expected);

    const auto packet = f.lastPacket();
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->modules.size(), 1u);  // beacon 40 has no table record
    const auto& subs = packet->modules[0].subModules;
    // There are six sub-modules: centroid, quaternion, Euler and three LEDs, in that order, as the
    // indices checked below show.
    ASSERT_EQ(subs.size(), 6u);
    // ZelpoM positions stay unshifted: the centroid is (1,1,2), not (2,1,1.5), so the offset
    // reaches only the internal message.
    EXPECT_EQ(subs[0].position(), Vector3d(1, 1, 2));
    EXPECT_EQ(subs[3].position(), Vector3d(1, 0, 2));
    EXPECT_EQ(subs[4].position(), Vector3d(2, 0, 2));
    EXPECT_EQ(subs[5].position(), Vector3d(0, 3, 2));
    EXPECT_EQ(subs[1].quaternion().coeffs(), q.coeffs());
}

// ---------------------------------------------------------------------------
// Module assembly by scenario, read back through the ZelpoM reader.

std::string fmt(const Vector3d& v) {
    // 96 bytes leave room for three %g values even in exponent form, such as -1.79769e+308 at 13
    // characters each.
    char text[96];
    // %g keeps six significant digits and drops trailing zeros, so 5/3 prints as 1.66667 and 2.0
    // prints as 2, matching the expected strings.
    std::snprintf(text, sizeof text, "(%g,%g,%g)", v.x(), v.y(), v.z());
    return text;
}

// "type name [sub@latency ...]" per module; LED sub-modules add "#index".
std::string zelpoSummary(const Fixture& f) {
    // A null packet means either that nothing was sent or that the newest datagram did not parse;
    // the two cases are told apart here.
    const auto packet = f.lastPacket();
    if (!packet)
        return f.zelpom.sent.empty() ? "none" : "unreadable";
    std::string out;
    for (const auto& m : packet->modules) {
        char head[64];
        // Module type as two hex digits, then its name, for example "51 12".
        std::snprintf(head, sizeof head, "%02x %s", m.type, m.name.c_str());
        out += head;
        // Only timed modules carry a time stamp, so an untimed module shows no t field.
        if (m.timeStamp)
            out += " t" + std::to_string(*m.timeStamp);
        out += " [";
        for (const auto& s : m.subModules) {
            char sub[32];
            // Each sub-module appears as type@latency, for example 06@100; the latency prints as
            // an integer.
            std::snprintf(sub, sizeof sub, "%02x@%d", s.type, s.latency);
            out += sub;
            // LED sub-modules add their index and centroids add their position, so the summary
            // pins which LEDs were sent and where the centroid lies.
            if (s.type == pontel::zelpoLed)
                out += "#" + std::to_string(s.ledIndex);
            if (s.type == pontel::zelpoCentroid)
                out += fmt(s.position());
            out += " ";
        }
        // Replaces the space after the last sub-module with the closing bracket; with no
        // sub-modules it replaces the opening bracket instead.
        out.back() = ']';
        out += ";";
    }
    return out;
}

// "beacon-id pos leds q" per beacon of the internal message.
std::string internalSummary(const Fixture& f) {
    // Only the newest internal message is summarised; "none" marks a run in which none was sent.
    if (f.internal.sent.empty())
        return "none";
    const auto data = decodeInternal(f.internal.sent.back().bytes);
    if (!data)
        return "undecodable";
    std::string out;
    for (const auto& [path, b] : data->beacons) {
        // Keeps the text after the last slash, the beacon id, so "1|Pontel/Device0/12" shows as
        // 12.
        out += path.substr(path.rfind('/') + 1);
        // Position and orientation are optional; a beacon without a table record has neither and
        // shows only its LEDs.
        if (b->position)
            out += " pos" + fmt(*b->position);
        for (const auto& [index, p] : b->ledPositions)
            out += " " + std::to_string(index) + fmt(p);
        // The orientation shows only as q; its value is checked by dedicated tests.
        if (b->orientation)
            out += " q";
        out += ";";
    }
    return out;
}

struct Scenario {
    // One row of the FrameScenarios table: setup prepares both the fixture and the frame, and the
    // two strings are the expected zelpoSummary and internalSummary.
    const char* name;
    std::function<void(Fixture&, FrameBeaconMap&)> setup;
    const char* zelpo;
    const char* internal;
};

void withOrientation(Fixture& f, FrameBeaconMap& frame) {
    // An identity orientation on the table record brings in both the quaternion (03) and the Euler
    // (04) sub-modules, each at latency 1.
    f.addBeacon(12).orientation = Quaterniond(1, 0, 0, 0);
    beacon12(frame);
}

// Offset (10,0,0), no orientation, Euler suppressed, mode 4 in chapter 3.
void fullConfig(Fixture& f) {
    // The path of beacon 12 under the default unique name; properties keyed under any other path
    // do not match.
    const std::string path = "1|Pontel/Device0/12";
    // Base properties: offset (10,0,0), orientation off, mode 0.
    f.config().beaconProperties[path] = properties(Vector3d(10, 0, 0), false, 0);
    f.config().suppressEuler = 1;
    // Chapter 3 entry. In ControllerPropertiesApply only its mode 4 shows: the output keeps the
    // base offset (10,0,0) and leaves orientation out, although this entry says (20,0,0) and
    // orientation on.
    f.config().chapterBeaconProperties[3][path] = properties(Vector3d(20, 0, 0), true, 4);
    // Chapter entries are looked up by the controller's current chapter, so 3 selects the entry
    // above.
    f.controller.currentChapter = 3;
    f.useController();
}

// Lets failure messages print only the scenario's name.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class FrameScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(FrameScenarios, Outputs) {
    Fixture f;
    adapterDefaults(f.settings);
    FrameBeaconMap frame;
    // Setup runs after the adapter defaults, so a case may override a setting such as forAdapter.
    GetParam().setup(f, frame);
    // Frame number 5 appears as t5 in every timed module of the table.
    f.processor.processFrame(frame, 5);
    EXPECT_EQ(zelpoSummary(f), GetParam().zelpo);
    EXPECT_EQ(internalSummary(f), GetParam().internal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameScenarios,
    ::testing::Values(
        Scenario{"ThreeLedsModeZeroNoConfiguration",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     f.addBeacon(12);
                     beacon12(frame);
                 },
                 "51 12 t5 [02@100(1,1,2) 06@100#0 06@100#1 06@100#2];", "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2);"},
        Scenario{"OrientationAddsQuaternionAndEuler", withOrientation,
                 "51 12 t5 [02@100(1,1,2) 03@1 04@1 06@100#0 06@100#1 06@100#2];",
                 "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2) q;"},
        Scenario{"SuppressEulerLeavesQuaternion",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     withOrientation(f, frame);
                     // Suppressing Euler drops the 04 sub-module but keeps 03, and the internal
                     // message still carries q.
                     f.config().suppressEuler = 1;
                     f.useController();
                 },
                 "51 12 t5 [02@100(1,1,2) 03@1 06@100#0 06@100#1 06@100#2];",
                 "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2) q;"},
        Scenario{"SendOrientationOffLeavesBothOut",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     withOrientation(f, frame);
                     // A zero offset with orientation off removes both orientation sub-modules and
                     // the internal q; the positions match the configuration-free output.
                     f.config().beaconProperties["1|Pontel/Device0/12"] = properties(Vector3d::Zero(), false, 0);
                     f.useController();
                 },
                 "51 12 t5 [02@100(1,1,2) 06@100#0 06@100#1 06@100#2];", "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2);"},
        Scenario{"ControllerPropertiesApply",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     withOrientation(f, frame);
                     // The internal position (11,0,2) is LED 0 (1,0,2) plus the base offset
                     // (10,0,0), because mode 4 takes LED 0 alone; the ZelpoM centroid is LED 0
                     // unshifted.
                     fullConfig(f);
                 },
                 // mode 4: LED 0 + offset (10,0,0); the ZelpoM centroid is unshifted
                 "51 12 t5 [02@100(1,0,2) 06@100#0 06@100#1 06@100#2];",
                 "12 pos(11,0,2) 0(11,0,2) 1(12,0,2) 2(10,3,2);"},
        Scenario{"TrackingModeIgnoresControllerProperties",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     withOrientation(f, frame);
                     fullConfig(f);
                     // With tracking mode on, the controller's properties are ignored, so the
                     // output matches the configuration-free output with orientation.
                     f.controller.trackingMode = true;
                 },
                 "51 12 t5 [02@100(1,1,2) 03@1 04@1 06@100#0 06@100#1 06@100#2];",
                 "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2) q;"},
        Scenario{"ChapterWithoutEntryUsesModeZero",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     withOrientation(f, frame);
                     fullConfig(f);
                     // Chapter 2 has no entry, so mode 0 gives the centroid (1,1,2); the base
                     // offset still moves the internal position to (11,1,2), and orientation stays
                     // off.
                     f.controller.currentChapter = 2;
                 },
                 "51 12 t5 [02@100(1,1,2) 06@100#0 06@100#1 06@100#2];",
                 "12 pos(11,1,2) 0(11,0,2) 1(12,0,2) 2(10,3,2);"},
        Scenario{"NoChapterYetIsNoLookup",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     withOrientation(f, frame);
                     fullConfig(f);
                     // -1 as a 32-bit unsigned key is 0xFFFFFFFF; with chapter -1 this entry must
                     // not be found, so only the base properties apply.
                     f.config().chapterBeaconProperties[0xFFFFFFFFu]["1|Pontel/Device0/12"] =
                         properties(Vector3d::Zero(), true, 4);
                     f.controller.currentChapter = -1;
                 },
                 "51 12 t5 [02@100(1,1,2) 06@100#0 06@100#1 06@100#2];",
                 "12 pos(11,1,2) 0(11,0,2) 1(12,0,2) 2(10,3,2);"},
        Scenario{"NullPropertiesCountAsAbsent",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     withOrientation(f, frame);
                     // Null entries in both maps act as if they were missing, so the output is the
                     // default one with orientation.
                     f.config().beaconProperties["1|Pontel/Device0/12"] = nullptr;
                     f.config().chapterBeaconProperties[0]["1|Pontel/Device0/12"] = nullptr;
                     f.controller.currentChapter = 0;
                     f.useController();
                 },
                 "51 12 t5 [02@100(1,1,2) 03@1 04@1 06@100#0 06@100#1 06@100#2];",
                 "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2) q;"},
        Scenario{"ClientWithoutConfigurationUsesDefaults",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     withOrientation(f, frame);
                     // The controller's configuration holds no properties, so setting a chapter
                     // changes nothing.
                     f.controller.currentChapter = 3;
                     f.useController();
                 },
                 "51 12 t5 [02@100(1,1,2) 03@1 04@1 06@100#0 06@100#1 06@100#2];",
                 "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2) q;"},
        Scenario{"ForAdapterOffWritesUntimedModules",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     // Untimed form: module type 01 and no t field, while the internal message is
                     // unchanged.
                     f.settings.forAdapter = 0;
                     f.addBeacon(12);
                     beacon12(frame);
                 },
                 "01 12 [02@100(1,1,2) 06@100#0 06@100#1 06@100#2];", "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2);"},
        Scenario{"BeaconMissingFromTableIsInInternalMessageOnly",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     // Only beacon 7 gets a table record, so beacon 12's LEDs reach the internal
                     // message without a position and produce no module.
                     f.addBeacon(7);
                     // One LED at index 2 makes both the centroid and the single LED sub-module
                     // (4,5,6); path order puts "12" before "7".
                     file(frame, 7, 2, 23, 4, 5, 6);
                     beacon12(frame);
                 },
                 "51 7 t5 [02@100(4,5,6) 06@100#2];", "12 0(1,0,2) 1(2,0,2) 2(0,3,2);7 pos(4,5,6) 2(4,5,6);"},
        Scenario{"NoPositionForModeGivesNoModule",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     f.addBeacon(12);
                     // Only LED 1 is seen while mode 4 needs LED 0, so no position exists and
                     // neither a module nor a packet goes out; the internal message keeps the LED.
                     file(frame, 12, 1, 38, 2, 0, 2);
                     f.config().chapterBeaconProperties[1]["1|Pontel/Device0/12"] =
                         properties(Vector3d::Zero(), true, 4);  // LED 0 alone, not seen
                     f.controller.currentChapter = 1;
                     f.useController();
                 },
                 "none", "12 1(2,0,2);"},
        Scenario{"LatencyIsLargestMarkerSizeTruncated",
                 [](Fixture& f, FrameBeaconMap& frame) {
                     f.addBeacon(12);
                     // The latencies come from the trailing size truncated: 7.9 gives 7, 12.5
                     // gives 12, and the centroid takes the largest, 12. The centroid of (1,0,2)
                     // and (0,3,2) is (0.5,1.5,2).
                     file(frame, 12, 0, 37, 1, 0, 2, 7.9f);
                     file(frame, 12, 2, 39, 0, 3, 2, 12.5f);
                 },
                 "51 12 t5 [02@12(0.5,1.5,2) 06@7#0 06@12#2];", "12 pos(0.5,1.5,2) 0(1,0,2) 2(0,3,2);"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Sequencing, context and the outputs' gating.

TEST(FrameProcessorSequence, PacketIdsStartAtZeroAndAdvanceOnlyWhenSent) {
    Fixture f;
    adapterDefaults(f.settings);
    f.addBeacon(12);
    FrameBeaconMap frame;
    beacon12(frame);
    f.processor.processFrame(frame, 1);
    f.processor.processFrame(frame, 2);
    // Both senders report not ready for frame 3, so nothing is sent and neither sequence counter
    // nor packet ID advances.
    f.zelpom.isReady = false;
    f.internal.isReady = false;
    f.processor.processFrame(frame, 3);
    f.zelpom.isReady = true;
    f.internal.isReady = true;
    f.processor.processFrame(frame, 4);

    ASSERT_EQ(f.zelpom.sent.size(), 3u);
    // Frame 3 is missing from the sent packets, yet the packet IDs still run 0, 1, 2 and the tags
    // 1, 2, 3.
    const std::uint32_t frameNumbers[] = {1, 2, 4};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto packet = pontel::readZelpoPacket(f.zelpom.sent[i].bytes);
        ASSERT_TRUE(packet);
        // The packet ID counts the packets sent before this one, so it equals the index.
        EXPECT_EQ(packet->packetId, i);
        EXPECT_EQ(f.zelpom.sent[i].tag, int(i) + 1);
        EXPECT_EQ(packet->modules[0].timeStamp, frameNumbers[i]);
    }
    ASSERT_EQ(f.internal.sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(f.internal.sent[i].tag, int(i) + 1);
    // Each sender's seq counts sends, three here, not the four frames processed.
    EXPECT_EQ(f.zelpom.seq, 3);
    EXPECT_EQ(f.internal.seq, 3);
}

TEST(FrameProcessorSequence, CountersRunOnFromTheRecord) {
    Fixture f;
    adapterDefaults(f.settings);
    f.settings.heartbeat = 1;
    f.zelpom.seq = 41;  // packets sent before a re-open
    f.processor.processFrame(FrameBeaconMap{}, 1);
    ASSERT_EQ(f.zelpom.sent.size(), 1u);
    // The packet ID takes the record's count, 41, and the tag is one more, 42, so numbering
    // resumes where the record left off.
    EXPECT_EQ(f.lastPacket()->packetId, 41u);
    EXPECT_EQ(f.zelpom.sent[0].tag, 42);
}

TEST(FrameProcessorSequence, ContextIsTheChapterOrMinusOneWithoutClient) {
    struct Row {
        bool client;
        int chapter;
        std::int32_t context;
    };
    // Without a client the context is -1 whatever the chapter, 5 here; with a client it is the
    // current chapter, and chapter -1 gives -1.
    for (const Row& row : {Row{false, 5, -1}, Row{true, -1, -1}, Row{true, 0, 0}, Row{true, 17, 17}}) {
        Fixture f;
        adapterDefaults(f.settings);
        f.settings.heartbeat = 1;
        f.controller.currentChapter = row.chapter;
        f.controller.trackingMode = true;  // the context does not depend on it
        if (row.client)
            f.useController();
        f.processor.processFrame(FrameBeaconMap{}, 1);
        // The heartbeat makes an empty frame still send a header, and that header carries the
        // context.
        ASSERT_TRUE(f.lastPacket());
        EXPECT_EQ(f.lastPacket()->context, row.context) << row.client << " " << row.chapter;
    }
}

// ---------------------------------------------------------------------------
// Output dropped for size, and its log lines.

TEST(FrameProcessorLimits, MoreThan254ModulesSendNoPacketAndLogAtMostOncePerSecond) {
    Fixture f;
    adapterDefaults(f.settings);
    FrameBeaconMap frame;
    // 254 beacons, each with one seen LED, give exactly 254 modules, the most a packet may carry.
    for (std::uint16_t id = 1; id <= 254; ++id) {
        f.table.createBeacon(id, {100000 + id, -5, -5}, 0);
        file(frame, id, 0, 100000 + id, float(id), 0, 0);
    }
    f.processor.processFrame(frame, 1);
    ASSERT_EQ(f.zelpom.sent.size(), 1u);
    // The header's module count and the parsed module list agree at 254.
    EXPECT_EQ(f.lastPacket()->moduleCount, 254);
    EXPECT_EQ(f.lastPacket()->modules.size(), 254u);

    // A 255th beacon pushes the count past the limit, so frames 2, 3 and 4 are all dropped.
    f.table.createBeacon(255, {100255, -5, -5}, 0);
    file(frame, 255, 0, 100255, 255, 0, 0);
    f.processor.processFrame(frame, 2);
    // Frame 3 comes 0.5 s after frame 2 and frame 4 comes 0.6 s after it, both inside one second,
    // so only frame 2's line has been logged by then.
    f.time.advance(500'000'000);
    f.processor.processFrame(frame, 3);
    // A dropped packet uses no sequence number, so seq stays at 1.
    EXPECT_EQ(f.zelpom.sent.size(), 1u);
    EXPECT_EQ(f.zelpom.seq, 1);
    EXPECT_EQ(f.internal.sent.size(), 3u);  // the internal output is not affected
    f.time.advance(100'000'000);
    f.processor.processFrame(frame, 4);
    EXPECT_EQ(f.log.size(), 1u);
    // At 1.0 s after the first line, the two later drops appear in a second line without any
    // further frame being processed.
    f.time.advance(400'000'000);
    // The counter totals every drop, 3, independent of how the log lines group them.
    EXPECT_EQ(f.processor.oversizeZelpoPackets(), 3u);
    EXPECT_THAT(f.log, ::testing::ElementsAre(
                           "ZelpoM packet not sent: more than 254 trackable modules (1 dropped since the last line)",
                           "ZelpoM packet not sent: more than 254 trackable modules (2 dropped since the last line)"));
}

TEST(FrameProcessorLimits, OversizeInternalMessageIsNotSentAndTheSenderStaysUsable) {
    Fixture f;
    adapterDefaults(f.settings);
    FrameBeaconMap big;
    // 600 beacons with 3 LEDs each and no table records, which together encode to more than one
    // datagram.
    for (std::uint16_t id = 1000; id < 1600; ++id)  // no table records: LED positions only
        for (int index = 0; index < 3; ++index)
            file(big, id, index, 5, 1, 2, 3);
    f.processor.processFrame(big, 1);
    // The oversize message is neither sent nor numbered, so seq stays at 0.
    EXPECT_TRUE(f.internal.sent.empty());
    EXPECT_EQ(f.internal.seq, 0);
    EXPECT_EQ(f.processor.oversizeInternalMessages(), 1u);
    EXPECT_THAT(f.log, ::testing::ElementsAre("Internal motion message not sent: larger than one datagram "
                                              "(1 dropped since the last line)"));
    // lastMessage keeps the message that was built, so its encoded size can be checked against the
    // limit.
    ASSERT_GT(vexmark::protocol::encodeMessage(f.processor.lastMessage()).size(), pontel::maxDatagramBytes);

    FrameBeaconMap small;
    file(small, 1000, 0, 5, 1, 2, 3);
    // A small frame afterwards goes out with tag 1: the dropped message used no sequence number.
    f.processor.processFrame(small, 2);
    ASSERT_EQ(f.internal.sent.size(), 1u);
    EXPECT_EQ(f.internal.sent[0].tag, 1);
    const auto data = decodeInternal(f.internal.sent[0].bytes);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->beacons.size(), 1u);
}

// ---------------------------------------------------------------------------
// Reading the configuration never changes it.

TEST(FrameProcessorProperties, LookupsNeverInsertIntoTheConfiguration) {
    Fixture f;
    adapterDefaults(f.settings);
    f.addBeacon(12);
    // Properties exist only for beacon 99, which never appears in a frame, so beacons 12 and 50
    // find nothing.
    f.config().beaconProperties["1|Pontel/Device0/99"] = properties(Vector3d(1, 1, 1), true, 0);
    f.config().chapterBeaconProperties[4]["1|Pontel/Device0/99"] = properties(Vector3d::Zero(), true, 5);
    // Chapter -1 skips the chapter lookup, chapter 3 has no entry, and chapter 4 has one for
    // another path; none may add entries, as an operator[] lookup on a missing key would.
    for (int chapter : {-1, 3, 4}) {
        f.controller.currentChapter = chapter;
        f.useController();
        FrameBeaconMap frame;
        beacon12(frame);
        file(frame, 50, 0, 151, 0, 0, 0);
        f.processor.processFrame(frame, 1);
    }
    // One base entry and one chapter remain; indexing chapter 4 below does not grow the outer map,
    // since the key exists.
    EXPECT_EQ(f.config().beaconProperties.size(), 1u);
    EXPECT_EQ(f.config().chapterBeaconProperties.size(), 1u);
    EXPECT_EQ(f.config().chapterBeaconProperties[4].size(), 1u);
    // Beacon 12 has no properties, so its output is unshifted; beacon 50 has no table record, so
    // only its LED appears.
    EXPECT_EQ(internalSummary(f), "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2);50 0(0,0,0);");
}

// ---------------------------------------------------------------------------
// Working records are reused from frame to frame: nothing stale may leak.

TEST(FrameProcessorReuse, LaterFramesCarryOnlyTheirOwnBeaconsAndLeds) {
    Fixture f;
    adapterDefaults(f.settings);
    // Each beacon gets an identity orientation, so all three report q in the first frame.
    for (std::uint16_t id : {1, 2, 3})
        f.addBeacon(id).orientation = Quaterniond(1, 0, 0, 0);
    FrameBeaconMap first;
    for (std::uint16_t id : {1, 2, 3})
        for (int index = 0; index < 3; ++index)
            file(first, id, index, 3 * id + 1 + index, float(id), float(index), 0);
    f.processor.processFrame(first, 1);
    EXPECT_EQ(internalSummary(f),
              "1 pos(1,1,0) 0(1,0,0) 1(1,1,0) 2(1,2,0) q;"
              "2 pos(2,1,0) 0(2,0,0) 1(2,1,0) 2(2,2,0) q;"
              "3 pos(3,1,0) 0(3,0,0) 1(3,1,0) 2(3,2,0) q;");

    // Removes beacon 2's orientation between frames, so a q left over from the first frame would
    // show.
    f.table.findMutable(2)->orientation.reset();
    FrameBeaconMap second;
    // The second frame holds only beacon 2's LED 1 and an unknown beacon 4; beacons 1 and 3 and
    // LEDs 0 and 2 must disappear from both outputs.
    file(second, 2, 1, 8, 7, 7, 7);
    file(second, 4, 0, 13, 9, 9, 9);  // no table record
    // A new unique name must reach both the client name and every path of this frame.
    f.settings.uniqueName = "Other";
    f.processor.processFrame(second, 2);
    EXPECT_EQ(internalSummary(f), "2 pos(7,7,7) 1(7,7,7);4 0(9,9,9);");
    const auto data = decodeInternal(f.internal.sent.back().bytes);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->clientName, "Other");
    EXPECT_EQ(data->frameNumber, 2u);
    EXPECT_EQ(data->beacons.begin()->first, "1|Other/Device0/2");
    // t2 is this frame's number, and the single LED at (7,7,7) is also the centroid.
    EXPECT_EQ(zelpoSummary(f), "51 2 t2 [02@100(7,7,7) 06@100#1];");
}

TEST(FrameProcessorReuse, ModelPositionKeepsLearningInTheBeaconRecord) {
    Fixture f;
    adapterDefaults(f.settings);
    f.addBeacon(12);
    // Mode 7 is taken from chapter 0's entry once chapter 0 is current.
    f.config().chapterBeaconProperties[0]["1|Pontel/Device0/12"] = properties(Vector3d::Zero(), true, 7);
    f.controller.currentChapter = 0;
    f.useController();
    FrameBeaconMap all;
    // All three LEDs are seen, giving the centroid (1,-1,0).
    file(all, 12, 0, 37, 0, 0, 0);
    file(all, 12, 1, 38, 3, 0, 0);
    file(all, 12, 2, 39, 0, -3, 0);
    f.processor.processFrame(all, 1);
    FrameBeaconMap one;
    // Only LED 0 is seen this time, moved by (5,5,0).
    file(one, 12, 0, 37, 5, 5, 0);
    f.processor.processFrame(one, 2);
    const auto data = decodeInternal(f.internal.sent.back().bytes);
    ASSERT_TRUE(data);
    const auto& position = data->beacons.at("1|Pontel/Device0/12")->position;
    ASSERT_TRUE(position);
    // The expected (6,4,0) is the first frame's centroid (1,-1,0) moved by LED 0's shift (5,5,0),
    // so what was learned in frame 1 stays in the beacon record for frame 2.
    EXPECT_NEAR(position->x(), 6, 1e-12);
    EXPECT_NEAR(position->y(), 4, 1e-12);
    EXPECT_NEAR(position->z(), 0, 1e-12);
}

// What the output resolves once per beacon (its table record, the
// controller's properties of its path) is resolved again whenever its sources
// change between frames.

struct Change {
    const char* name;
    // Applied to the one shared fixture before its frame, so the changes pile up row after row.
    std::function<void(Fixture&)> change;
    const char* zelpo;
    const char* internal;
};

TEST(FrameProcessorReuse, ResolvedPropertiesFollowEveryChangeOfTheirSources) {
    Fixture f;
    adapterDefaults(f.settings);
    f.addBeacon(12);
    const std::string path = "1|Pontel/Device0/12";
    // Base offset (10,0,0) with orientation on; the chapter 2 entry adds mode 4 once chapter 2
    // becomes current.
    f.config().beaconProperties[path] = properties(Vector3d(10, 0, 0), true, 0);
    f.config().chapterBeaconProperties[2][path] = properties(Vector3d::Zero(), true, 4);  // LED 0 alone
    f.useController();
    // Each row's expectations follow from the rows before it. For example, after the in-place
    // offset (30,0,0), chapter 2's mode 4 gives the ZelpoM centroid (1,0,2), which is LED 0, and
    // the internal position (31,0,2).
    const Change changes[] = {
        {"first frame", [](Fixture&) {}, "51 12 t5 [02@100(1,1,2) 06@100#0 06@100#1 06@100#2];",
         "12 pos(11,1,2) 0(11,0,2) 1(12,0,2) 2(10,3,2);"},
        {"configuration replaced",
         [&](Fixture& g) {
             // Copies the configuration into a new object with one entry changed, so the processor
             // sees a different pointer.
             auto config = boost::make_shared<NaturalPointConfig>(*g.controller.config);
             config->beaconProperties[path] = properties(Vector3d(20, 0, 0), true, 0);
             g.controller.config = config;
         },
         "51 12 t5 [02@100(1,1,2) 06@100#0 06@100#1 06@100#2];", "12 pos(21,1,2) 0(21,0,2) 1(22,0,2) 2(20,3,2);"},
        {"configuration changed in place",
         [&](Fixture& g) { g.config().beaconProperties[path]->offset = Vector3d(30, 0, 0); },
         "51 12 t5 [02@100(1,1,2) 06@100#0 06@100#1 06@100#2];", "12 pos(31,1,2) 0(31,0,2) 1(32,0,2) 2(30,3,2);"},
        {"chapter", [](Fixture& g) { g.controller.currentChapter = 2; },
         "51 12 t5 [02@100(1,0,2) 06@100#0 06@100#1 06@100#2];", "12 pos(31,0,2) 0(31,0,2) 1(32,0,2) 2(30,3,2);"},
        {"tracking mode 1", [](Fixture& g) { g.controller.trackingMode = true; },
         "51 12 t5 [02@100(1,1,2) 06@100#0 06@100#1 06@100#2];", "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2);"},
        {"tracking mode off again", [](Fixture& g) { g.controller.trackingMode = false; },
         "51 12 t5 [02@100(1,0,2) 06@100#0 06@100#1 06@100#2];", "12 pos(31,0,2) 0(31,0,2) 1(32,0,2) 2(30,3,2);"},
        {"another unique name: no properties for its paths", [](Fixture& g) { g.settings.uniqueName = "Other"; },
         "51 12 t5 [02@100(1,1,2) 06@100#0 06@100#1 06@100#2];", "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2);"},
        {"the record replaced: its orientation is the new record's",
         [](Fixture& g) {
             // Removing and re-adding the record creates a new record with an identity
             // orientation; the output must read the new one, so q and 03/04 appear.
             g.table.removeBeacon(12);
             g.addBeacon(12).orientation = Quaterniond(1, 0, 0, 0);
         },
         "51 12 t5 [02@100(1,1,2) 03@1 04@1 06@100#0 06@100#1 06@100#2];",
         "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2) q;"},
        {"the record removed", [](Fixture& g) { g.table.removeBeacon(12); }, "none", "12 0(1,0,2) 1(2,0,2) 2(0,3,2);"},
        {"no controller",
         [](Fixture& g) {
             // Restores the default name and a plain record after the previous row removed it, so
             // only the missing controller differs.
             g.settings.uniqueName = "Pontel";
             g.addBeacon(12);
             // With no controller no properties apply, even though the configuration still holds
             // the offset and the chapter entry.
             g.processor.setController(nullptr);
         },
         "51 12 t5 [02@100(1,1,2) 06@100#0 06@100#1 06@100#2];", "12 pos(1,1,2) 0(1,0,2) 1(2,0,2) 2(0,3,2);"},
    };
    for (const Change& c : changes) {
        c.change(f);
        // If the sent count does not grow, zelpoSummary would show the previous row's packet, so
        // "none" is compared instead.
        const std::size_t sent = f.zelpom.sent.size();
        FrameBeaconMap frame;
        beacon12(frame);
        f.processor.processFrame(frame, 5);
        EXPECT_EQ(f.zelpom.sent.size() == sent ? "none" : zelpoSummary(f), c.zelpo) << c.name;
        EXPECT_EQ(internalSummary(f), c.internal) << c.name;
    }
}

// The internal message's beacon map is ordered by path, that is by the
// decimal text of the ids (1, 10, 100, 2, ...), also when beacons join later.
TEST(FrameProcessorInternal, BeaconsAreWrittenInPathOrderAsBeaconsCome) {
    Fixture f;
    adapterDefaults(f.settings);
    // Paths sort by decimal text, so in the third frame the order is 1000, 10000, 3, 9, 99, 999,
    // not the numeric order.
    const std::vector<std::vector<std::uint16_t>> frames = {
        {1, 10, 100}, {1, 2, 5, 10, 100, 65535}, {3, 9, 99, 999, 1000, 10000}, {2, 10, 65535}};
    for (std::size_t n = 0; n < frames.size(); ++n) {
        FrameBeaconMap frame;
        vexmark::PontelData expected;
        expected.clientName = "Pontel";
        expected.frameNumber = std::uint32_t(n);
        for (const std::uint16_t id : frames[n]) {
            file(frame, id, 1, 5, float(id), 0, 0);  // no table record: LED positions only
            auto b = boost::shared_ptr<vexmark::PontelBeaconData>(new vexmark::PontelBeaconData);
            b->ledPositions = {{1, Vector3d(id, 0, 0)}};
            // The expected map is keyed by path, so the codec writes the expected bytes in path
            // order.
            expected.beacons["1|Pontel/Device0/" + std::to_string(id)] = b;
        }
        f.processor.processFrame(frame, std::uint32_t(n));
        vexmark::protocol::PontelDataMessage message;
        message.data.push_back(boost::make_shared<vexmark::PontelData>(expected));
        const std::vector<char> encoded = vexmark::protocol::encodeMessage(message);
        ASSERT_EQ(f.internal.sent.size(), n + 1);
        // Byte equality shows that the processor's message is in path order too, including for ids
        // first seen in a later frame.
        EXPECT_EQ(f.internal.sent[n].bytes, Bytes(encoded.begin(), encoded.end())) << n;
    }
}

// ---------------------------------------------------------------------------
// Virtual beacons.

struct VirtualFixture : Fixture {
    // Rigid body 5000 of LEDs 40 (X), 41 (Y), 42 (Z), 43, filed under beacon 13.
    VirtualFixture() {
        adapterDefaults(settings);
        // LEDs 40, 41 and 42 belong to beacon 13 and LED 43 to beacon 14, so the rigid body spans
        // two table beacons.
        virtualBeacons.addRigidBody(5000, {40, 41, 42, 43}, false);
        table.createBeacon(13, {40, 41, 42}, 0);
        table.createBeacon(14, {43, -7, -7}, 0);
    }
    // LED 41 lies 2 along x from LED 40, LED 42 2 along y and LED 43 2 along z, all moved by
    // shift; with shift (1,1,1) the four-LED centroid is (1.5,1.5,1.5).
    FrameBeaconMap frame(const Vector3d& shift) const {
        FrameBeaconMap map;
        file(map, 13, 0, 40, float(shift.x()), float(shift.y()), float(shift.z()));
        file(map, 13, 1, 41, float(shift.x() + 2), float(shift.y()), float(shift.z()));
        file(map, 13, 2, 42, float(shift.x()), float(shift.y() + 2), float(shift.z()));
        file(map, 14, 0, 43, float(shift.x()), float(shift.y()), float(shift.z() + 2));
        return map;
    }
};

TEST(FrameProcessorVirtual, TwoSubModulesCentroidLatencyZeroAndFittedOriginInternally) {
    VirtualFixture f;
    auto props = boost::make_shared<BeaconProperties>();
    // Offset (0,0,1) with a quarter turn about z; the turn leaves this offset unchanged.
    props->offset = Vector3d(0, 0, 1);
    props->rotation = Quaterniond(Eigen::AngleAxisd(std::numbers::pi / 2, Vector3d::UnitZ()));
    f.config().beaconProperties["1|Pontel/Device0/5000"] = props;
    f.useController();

    f.processor.processFrame(f.frame(Vector3d(1, 1, 1)), 8);
    // Beacon 13's centroid is ((1+3+1)/3, (1+1+3)/3, 1) = (1.66667,1.66667,1). The virtual module
    // holds only a centroid at latency 0 and a quaternion, with no LED or Euler sub-module.
    EXPECT_EQ(zelpoSummary(f),
              "51 13 t8 [02@100(1.66667,1.66667,1) 06@100#0 06@100#1 06@100#2];"
              "51 14 t8 [02@100(1,1,3) 06@100#0];"
              "51 5000 t8 [02@0(1.5,1.5,1.5) 03@1];");
    const auto packet = f.lastPacket();
    // The absolute dot product accepts either q or -q, which give the same rotation.
    const auto& q = packet->modules[2].subModules[1].quaternion();
    // Fit identity, then the controller's rotation on the right.
    EXPECT_NEAR(std::abs(q.dot(props->rotation)), 1.0, 1e-6);

    const auto data = decodeInternal(f.internal.sent.back().bytes);
    ASSERT_TRUE(data);
    const auto& v = *data->beacons.at("1|Pontel/Device0/5000");
    ASSERT_TRUE(v.position && v.orientation);
    // The fitted origin (LED X) plus q applied to the offset, not the LED centroid.
    EXPECT_NEAR((*v.position - Vector3d(1, 1, 2)).norm(), 0, 1e-5);
    // (1,1,1) plus the unchanged (0,0,1) gives (1,1,2). Each of the three LED entries checked
    // below equals the four-LED centroid (1.5,1.5,1.5).
    ASSERT_EQ(v.ledPositions.size(), 3u);
    for (const auto& [index, p] : v.ledPositions)
        EXPECT_NEAR((p - Vector3d(1.5, 1.5, 1.5)).norm(), 0, 1e-6) << index;
}

TEST(FrameProcessorVirtual, FailedFitGivesNoModule) {
    VirtualFixture f;
    FrameBeaconMap map;
    file(map, 13, 0, 40, 0, 0, 0);
    file(map, 13, 1, 41, 2, 0, 0);  // Z missing: no model can be built
    f.processor.processFrame(map, 1);
    // Beacon 14's LED 43 is also absent, so only beacon 13 appears, with centroid (1,0,0) from
    // (0,0,0) and (2,0,0).
    EXPECT_EQ(zelpoSummary(f), "51 13 t1 [02@100(1,0,0) 06@100#0 06@100#1];");
    // No virtual beacon reaches the internal message either.
    EXPECT_EQ(internalSummary(f), "13 pos(1,0,0) 0(0,0,0) 1(2,0,0);");
}

TEST(FrameProcessorVirtual, VirtualIdSharingARealBeaconsPathOverwritesItsRecord) {
    VirtualFixture f;
    // A real beacon 5000 with LED 200 gives the virtual id a table record, and a path, of its own.
    f.table.createBeacon(5000, {200, 201, 202}, 0);
    FrameBeaconMap map = f.frame(Vector3d::Zero());
    file(map, 5000, 0, 200, 9, 9, 9);
    f.processor.processFrame(map, 1);
    f.processor.processFrame(map, 2);  // the records of the first frame are reused; checked below
    ASSERT_EQ(f.internal.sent.size(), 2u);
    const auto packet = f.lastPacket();
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->modules.size(), 4u);  // 13, 14, the real 5000 and the virtual 5000
    EXPECT_EQ(packet->modules[2].name, "5000");
    // The real 5000 has a centroid and its one LED.
    EXPECT_EQ(packet->modules[2].subModules.size(), 2u);
    EXPECT_EQ(packet->modules[3].name, "5000");
    // The virtual 5000 has its centroid at latency 0.
    EXPECT_EQ(packet->modules[3].subModules[0].latency, 0);
    const auto data = decodeInternal(f.internal.sent.back().bytes);
    ASSERT_TRUE(data);
    // Both beacons share one path, so there are three entries: 13, 14 and 5000. The virtual data
    // replaces the real one, with position (0,0,0) from LED X at zero shift instead of (9,9,9).
    EXPECT_EQ(data->beacons.size(), 3u);
    const auto& v = *data->beacons.at("1|Pontel/Device0/5000");
    EXPECT_NEAR((*v.position - Vector3d(0, 0, 0)).norm(), 0, 1e-5);
    EXPECT_EQ(v.ledPositions.size(), 3u);
}

// ---------------------------------------------------------------------------
// Far values from the controller: finite properties never put an infinity or
// a NaN on the wire.

// Every double of the last ZelpoM packet and the last internal message.
template <class F>
void forEachOutputDouble(const Fixture& f, F take) {
    // Visits every value of every sub-module, so the checks do not depend on which sub-module
    // types are present.
    if (const auto packet = f.lastPacket())
        for (const auto& m : packet->modules)
            for (const auto& sub : m.subModules)
                for (double v : sub.values)
                    take(v);
    // Decodes only the newest message; an undecodable message contributes nothing.
    if (!f.internal.sent.empty())
        if (const auto data = decodeInternal(f.internal.sent.back().bytes))
            for (const auto& [path, b] : data->beacons) {
                if (b->position)
                    for (double v : *b->position)
                        take(v);
                for (const auto& [index, p] : b->ledPositions)
                    for (double v : p)
                        take(v);
                if (b->orientation)
                    for (double v : b->orientation->coeffs())
                        take(v);
            }
}

// Doubles in the last ZelpoM packet and the last internal message that are not finite.
std::size_t nonFinite(const Fixture& f) {
    std::size_t n = 0;
    forEachOutputDouble(f, [&n](double v) { n += std::isfinite(v) ? 0 : 1; });
    return n;
}

TEST(FrameProcessorFar, AnOffsetNearTheLargestDoubleGivesAFiniteMean) {
    constexpr double max = std::numeric_limits<double>::max();
    struct Row {
        Vector3d offset;
        int mode;
    };
    // Three coordinates of 1e308 sum to 3e308, past the largest double of about 1.8e308, so the
    // mean must be formed without such a sum to stay finite.
    for (const Row& r :
         {Row{Vector3d(1e308, 0, 0), 0}, Row{Vector3d(-max, max, -1e308), 0}, Row{Vector3d(max, 0, 0), 1},
          Row{Vector3d(0, 0, -1.5e308), 3}, Row{Vector3d(1e308, -1e308, max), 7}}) {
        SCOPED_TRACE(::testing::Message() << r.offset.transpose() << " mode " << r.mode);
        Fixture f;
        adapterDefaults(f.settings);
        f.addBeacon(12);
        f.config().beaconProperties["1|Pontel/Device0/12"] = properties(r.offset, true, r.mode);
        f.useController();
        FrameBeaconMap frame;
        beacon12(frame);
        f.processor.processFrame(frame, 5);
        ASSERT_TRUE(f.lastPacket());
        ASSERT_EQ(f.lastPacket()->modules.size(), 1u);
        // Both outputs are covered, including the ZelpoM values from which the offset is taken off
        // again.
        EXPECT_EQ(nonFinite(f), 0u);
        const auto data = decodeInternal(f.internal.sent.back().bytes);
        ASSERT_TRUE(data);
        const auto& b = *data->beacons.at("1|Pontel/Device0/12");
        ASSERT_TRUE(b.position);
        // The LEDs lie within a few units of each other; so does their mean.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((*b.position)[c] / 1e308, r.offset[c] / 1e308, 1e-15) << c;
    }
}

TEST(FrameProcessorFar, AVirtualPoseBeyondSinglePrecisionIsLeftOutWithALine) {
    const double inf = std::numeric_limits<double>::infinity();
    const Quaterniond identity = Quaterniond::Identity();
    const Quaterniond quarter(Eigen::AngleAxisd(std::numbers::pi / 4, Vector3d::UnitZ()));
    struct Row {
        const char* name;
        Vector3d offset;
        Quaterniond rotation;
        bool leftOut;
    };
    // The largest float is about 3.4e38, so an offset of 1e39 or 1e300, or a rotation coefficient
    // of 1e39, does not fit and the virtual beacon is left out.
    for (const Row& r : {
             // (3e38,3e38,0) turned 45° about z becomes about (0, 4.24e38, 0), which is past the
             // float limit even though each input coordinate fits.
             Row{"an offset beyond a float", Vector3d(1e39, 0, 0), identity, true},
             Row{"an offset far beyond a float", Vector3d(0, -1e300, 0), identity, true},
             Row{"a rotation beyond a float", Vector3d(0, 0, 1), Quaterniond(1e39, 0, 0, 0), true},
             // Each coordinate fits a float; turned, their sum does not.
             Row{"an offset that turns beyond a float", Vector3d(3e38, 3e38, 0), quarter, true},
             Row{"an offset that fits", Vector3d(1e30, 0, -1e30), quarter, false},
             // Not finite on input: goes through as it always has.
             Row{"an infinite offset", Vector3d(inf, 0, 0), identity, false},
         }) {
        SCOPED_TRACE(r.name);
        VirtualFixture f;
        // The properties go under the virtual id's path, 5000, so only the virtual beacon's pose
        // is affected.
        f.config().beaconProperties["1|Pontel/Device0/5000"] = properties(r.offset, true, 0, r.rotation);
        f.useController();
        f.processor.processFrame(f.frame(Vector3d(1, 1, 1)), 8);
        const auto packet = f.lastPacket();
        ASSERT_TRUE(packet);
        const auto data = decodeInternal(f.internal.sent.back().bytes);
        ASSERT_TRUE(data);
        // When the beacon is left out, the packet keeps only 13 and 14 and the virtual path is
        // absent from the internal message; both outputs drop it together.
        EXPECT_EQ(packet->modules.size(), r.leftOut ? 2u : 3u);
        EXPECT_EQ(data->beacons.count("1|Pontel/Device0/5000"), r.leftOut ? 0u : 1u);
        // The counter and the line each record one left-out pose for this single frame.
        EXPECT_EQ(f.processor.virtualBeaconsOutOfRange(), r.leftOut ? 1u : 0u);
        const std::string line =
            "Virtual beacon left out of a frame: its pose is beyond single precision (1 since the last line)";
        EXPECT_EQ(std::count(f.log.begin(), f.log.end(), line), r.leftOut ? 1 : 0);
        // The infinite row is exempt, because its input is already not finite.
        if (std::isfinite(r.offset.x())) {
            EXPECT_EQ(nonFinite(f), 0u);
        }
    }
}

// ---------------------------------------------------------------------------
// NaNs that arithmetic makes: their sign is the compiler's choice, so both
// outputs write one fixed quiet NaN, the same bytes from every build.

// Bit patterns of the NaN doubles in the last ZelpoM packet and the last
// internal message.
std::vector<std::uint64_t> nanBits(const Fixture& f) {
    std::vector<std::uint64_t> out;
    forEachOutputDouble(f, [&out](double v) {
        if (std::isnan(v))
            out.push_back(std::bit_cast<std::uint64_t>(v));
    });
    return out;
}

TEST(FrameProcessorNaN, ComputedNaNsAreWrittenAsTheOneQuietNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    // Negating a quiet NaN flips only its sign bit, giving a NaN that the outputs must not copy as
    // it is.
    const double negativeNaN = -std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setup;
        std::size_t atLeast;  // NaNs expected across both outputs
    };
    // Returns a setup that puts the given offset, with orientation on and mode 0, on beacon 12's
    // base properties.
    auto withOffset = [](Vector3d offset) {
        return [offset](Fixture& f) {
            f.addBeacon(12);
            f.config().beaconProperties["1|Pontel/Device0/12"] = properties(offset, true, 0);
            f.useController();
        };
    };
    // The atLeast values are lower bounds; each case checks that NaNs appear and that every one of
    // them has the fixed pattern.
    const Case cases[] = {
        // The Euler angles after the first (which comes out -0.0) of a NaN orientation.
        {"an orientation that is not a number",
         [](Fixture& f) { f.addBeacon(12).orientation = Quaterniond(std::nan(""), 0, 0, 1); }, 2},
        // The ZelpoM positions take the offset off again: infinity less infinity.
        {"an offset of infinity", withOffset(Vector3d(inf, 0, 0)), 4},
        {"an offset that is a NaN of the other sign", withOffset(Vector3d(0, negativeNaN, 0)), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        adapterDefaults(f.settings);
        c.setup(f);
        FrameBeaconMap frame;
        beacon12(frame);
        f.processor.processFrame(frame, 5);
        const auto bits = nanBits(f);
        EXPECT_GE(bits.size(), c.atLeast);
        for (std::uint64_t b : bits)
            EXPECT_EQ(b, 0x7FF8000000000000u) << std::hex << b;
    }
}

// ---------------------------------------------------------------------------
// Data log.

TEST(FrameProcessorDataLog, LinesOnlyWhileTheDataLogIsOn) {
    VirtualFixture f;
    f.dataLogOn = false;
    f.processor.processFrame(f.frame(Vector3d::Zero()), 1);
    // With the data log off, a frame holding both real and virtual beacons writes no line.
    EXPECT_TRUE(f.dataLog.empty());

    auto props = boost::make_shared<BeaconProperties>();
    props->offset = Vector3d(0.5, 0, 0);
    // Offset (0.5,0,0) on beacon 13 only; beacon 14 and the virtual beacon stay unshifted.
    f.config().beaconProperties["1|Pontel/Device0/13"] = props;
    f.useController();
    f.dataLogOn = true;
    f.processor.processFrame(f.frame(Vector3d::Zero()), 2);
    // Beacon 13's centroid (1.17,0.67,0) is the mean of its shifted LEDs, ((0.5+2.5+0.5)/3, 2/3,
    // 0). The virtual beacon uses the unshifted positions, giving (0.5,0.5,0.5) over the four
    // LEDs. Values print with two decimals.
    EXPECT_THAT(f.dataLog, ::testing::ElementsAre(
                               // beacon 13: shifted LED positions, then its centroid
                               "\t position 40 : pos = [0.50,0.00,0.00]\n", "\t position 41 : pos = [2.50,0.00,0.00]\n",
                               "\t position 42 : pos = [0.50,2.00,0.00]\n", "\t centroid 13 : pos = [1.17,0.67,0.00]\n",
                               "\t position 43 : pos = [0.00,0.00,2.00]\n", "\t centroid 14 : pos = [0.00,0.00,2.00]\n",
                               // the virtual beacon: unshifted LED positions
                               "\t position 40 : pos = [0.00,0.00,0.00]\n", "\t position 41 : pos = [2.00,0.00,0.00]\n",
                               "\t position 42 : pos = [0.00,2.00,0.00]\n", "\t position 43 : pos = [0.00,0.00,2.00]\n",
                               "\t centroid 5000 : pos = [0.50,0.50,0.50]\n"));
}

TEST(FrameProcessorPath, MotionSourcePath) {
    Fixture f;
    f.settings.uniqueName = "Stage";
    // The path is "1|", the unique name, "/Device0/" and the id in decimal; 65535, the largest
    // 16-bit id, prints in full.
    EXPECT_EQ(f.processor.motionSourcePath(12), "1|Stage/Device0/12");
    EXPECT_EQ(f.processor.motionSourcePath(65535), "1|Stage/Device0/65535");
}

}  // namespace
