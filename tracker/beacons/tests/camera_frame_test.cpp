/*
 * Tests CameraFrameIntake end to end. Frames are built with CameraFrameBuilder or by hand and fed
 * through onCameraFrame, and each call of the processing hook is captured as a Snapshot of beacon
 * id → LED index → filed LED. The Road holds the LED set, the beacon table, the intake and a
 * manual scheduler, and counts recorded datagrams and log lines. The tests cover axis order,
 * changes to the tables, marker order, code widths, section skipping, malformed, truncated and
 * foreign datagrams, heartbeat, non-finite values, log rate limiting and random damage.
 */
#include "tracker/beacons/camera_frame.h"

#include "core/camera/camera_frame_builder.h"
#include "core/led/led_mapping_info.h"
#include "core/testing/manual_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using pontel::CameraFrameBuilder;
using pontel::CameraFrameLayout;
using Bytes = std::vector<std::uint8_t>;
using Marker = CameraFrameBuilder::LabeledMarker;

struct Filed {
    int ledId;
    float x, y, z, size;
    bool operator==(const Filed&) const = default;
};
// beacon id -> LED index -> filed LED
using Snapshot = std::map<std::uint16_t, std::map<int, Filed>>;

std::ostream& operator<<(std::ostream& os, const Filed& f) {
    return os << "{" << f.ledId << " " << f.x << "," << f.y << "," << f.z << " size " << f.size << "}";
}

// Copies a FrameBeaconMap into ordered maps so whole frames compare with ==. Only LED indices that
// hold a marker appear.
Snapshot snapshot(const pontel::FrameBeaconMap& map) {
    Snapshot s;
    for (const auto& entry : map)
        for (int i = 0; i < 3; ++i)
            if (const auto& led = entry.beacon.leds[static_cast<std::size_t>(i)])
                s[entry.beaconId][i] = Filed{led->ledId, led->x, led->y, led->z, led->size};
    return s;
}

struct Road {
    LEDMappingInfo ledSet;
    // Built with empty hooks, so the table's announcements are not observed here.
    pontel::BeaconTable table{ledSet, {}};
    std::vector<Snapshot> processed;
    std::vector<std::string> log;
    int recorded = 0;
    bool heartbeat = false;
    core_testing::ManualScheduler time;
    // Declared last, so hooks() captures members that already exist.
    pontel::CameraFrameIntake intake{ledSet, table, hooks()};

    // Loads the pattern set after intake is built; the intake only reads the set when a frame
    // arrives.
    explicit Road(int bits = 12) { ledSet.loadPatternSet(bits); }

    // Positional, in Hooks' field order: record, process, heartbeat, log, scheduler.
    pontel::CameraFrameIntake::Hooks hooks() {
        return {[this](std::span<const std::uint8_t>) { ++recorded; },
                [this](const pontel::FrameBeaconMap& map) { processed.push_back(snapshot(map)); },
                [this] { return heartbeat; }, [this](const std::string& line) { log.push_back(line); },
                time.scheduler()};
    }

    // Dereferences findById's result, so ledId must be in the loaded set.
    int code(int ledId) const { return ledSet.findById(ledId)->code; }
    void feed(const Bytes& bytes) { intake.onCameraFrame(bytes); }
};

// Two beacons of the 12-bit set: 7 with LED ids 1, 2, 3 and 2 with 10, 11, 12.
struct CameraFrame : ::testing::Test {
    Road road;
    CameraFrame() {
        // Beacon 7 is created before beacon 2, so the ascending order in snapshots comes from
        // filing, not from creation order.
        road.table.createBeacon(7, {1, 2, 3}, 0);
        road.table.createBeacon(2, {10, 11, 12}, 0);
    }
};

TEST_F(CameraFrame, ReadsAFrameWrittenByHand) {
    // 107, byte count 1024, frame 42, four empty sections, one labeled marker:
    // code 4094 (LED id 1) at camera (1, 2, 3), size 7.5.
    const Bytes frame = {0x6B, 0x00, 0x00, 0x04, 0x2A, 0x00, 0x00, 0x00,  //
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                         0x01, 0x00, 0x00, 0x00,                          //
                         0xFE, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
                         0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0xF0, 0x40};
    road.feed(frame);
    EXPECT_EQ(road.intake.currentFrameNumber(), 42u);
    ASSERT_EQ(road.processed.size(), 1u);
    // Camera (1, 2, 3) is filed as (1, -3, 2), and the 7.5 in the frame is replaced by the filed
    // size 100.
    EXPECT_EQ(road.processed[0], (Snapshot{{7, {{0, Filed{1, 1.0f, -3.0f, 2.0f, 100.0f}}}}}));

    // The builder writes the same bytes.
    EXPECT_EQ(CameraFrameBuilder().frameNumber(42).addLabeledMarker({4094, 1, 2, 3, 7.5f}).build(), frame);
}

TEST_F(CameraFrame, FilesLedsOfOneBeaconTogetherAndTheLastDuplicateWins) {
    road.feed(CameraFrameBuilder()
                  .addLabeledMarker({road.code(3), 1, 1, 1, 1})
                  .addLabeledMarker({road.code(1), 2, 2, 2, 1})
                  .addLabeledMarker({road.code(11), 5, 6, 7, 1})
                  .addLabeledMarker({road.code(3), 4, 4, 4, 1})
                  .build());
    ASSERT_EQ(road.processed.size(), 1u);
    // Beacon 2 comes first. LED 3's second marker (4, 4, 4) replaced the first one, and camera (5,
    // 6, 7) is filed as (5, -7, 6).
    const Snapshot expected = {{2, {{1, Filed{11, 5, -7, 6, 100}}}},
                               {7, {{0, Filed{1, 2, -2, 2, 100}}, {2, Filed{3, 4, -4, 4, 100}}}}};
    EXPECT_EQ(road.processed[0], expected);
}

TEST_F(CameraFrame, FrameBeaconMapStaysAscendingWhateverTheMarkerOrder) {
    pontel::FrameBeaconMap map;
    // Ids arrive out of order and with duplicates, which exercises findOrInsert's lower_bound
    // path.
    for (std::uint16_t id : {9, 3, 12, 3, 1, 12, 7})
        map.findOrInsert(id);
    std::vector<std::uint16_t> ids;
    for (const auto& e : map)
        ids.push_back(e.beaconId);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 3, 7, 9, 12}));
    EXPECT_NE(map.find(7), nullptr);
    EXPECT_EQ(map.find(8), nullptr);
}

// The filing table is built from the beacon table and the LED code set: a
// change to either between two frames files the next frame by the new tables.
TEST_F(CameraFrame, FilingFollowsChangesOfTheBeaconTableAndTheCodeSet) {
    // Each marker's x is its LED id, so a snapshot shows which marker was filed.
    auto frameOf = [&](std::initializer_list<int> ledIds) {
        CameraFrameBuilder builder;
        for (const int ledId : ledIds)
            builder.addLabeledMarker({road.code(ledId), float(ledId), 0, 0, 1});
        return builder.build();
    };
    // LED 30 has no owner yet, so this frame files only LEDs 1 and 10.
    road.feed(frameOf({1, 10, 30}));
    road.table.removeBeacon(2);
    road.table.createBeacon(5, {30, 31, 32}, 0);
    // Beacon 2 is gone and beacon 5 now owns LED 30.
    road.feed(frameOf({1, 10, 30}));
    road.table.createBeacon(7, {20, 21, 22}, 0);  // over its old record: LEDs 1, 2, 3 stay assigned to it
    // LED 1 still files under beacon 7, and LED 21 now files there too, at index 1.
    road.feed(frameOf({1, 21, 30}));
    road.table.resetBeacons();
    // After the reset nothing is owned and heartbeat is off, so processFrame does not run: five
    // frames give four snapshots.
    road.feed(frameOf({1, 21, 30}));
    road.table.createBeacon(7, {1, 2, 3}, 0);
    const int code14 = [] {
        LEDMappingInfo wide;
        wide.loadPatternSet(14);
        return wide.findById(1)->code;
    }();
    const int code12 = road.code(1);
    // Loading the 14-bit set changes the generation. Only the 14-bit code of LED 1 (x 2) is filed;
    // the 12-bit code's marker is not.
    road.ledSet.loadPatternSet(14);
    road.feed(
        CameraFrameBuilder().addLabeledMarker({code12, 1, 0, 0, 1}).addLabeledMarker({code14, 2, 0, 0, 1}).build());

    ASSERT_EQ(road.processed.size(), 4u);  // the frame after "Reset" files nothing
    EXPECT_EQ(road.processed[0], (Snapshot{{2, {{0, Filed{10, 10, 0, 0, 100}}}}, {7, {{0, Filed{1, 1, 0, 0, 100}}}}}));
    EXPECT_EQ(road.processed[1], (Snapshot{{5, {{0, Filed{30, 30, 0, 0, 100}}}}, {7, {{0, Filed{1, 1, 0, 0, 100}}}}}));
    EXPECT_EQ(road.processed[2], (Snapshot{{5, {{0, Filed{30, 30, 0, 0, 100}}}},
                                           {7, {{0, Filed{1, 1, 0, 0, 100}}, {1, Filed{21, 21, 0, 0, 100}}}}}));
    EXPECT_EQ(road.processed[3], (Snapshot{{7, {{0, Filed{1, 2, 0, 0, 100}}}}}));
}

// Filing takes the same few steps for every marker whatever the order they
// come in; the map comes out the same for every order.
TEST_F(CameraFrame, EveryMarkerOrderFilesTheSameMap) {
    for (std::uint16_t id = 20; id < 60; ++id)
        road.table.createBeacon(id, {3 * id + 1, 3 * id + 2, 3 * id + 3}, 0);
    std::vector<Marker> markers;
    // 61 markers with the odd ids 61 to 181. 181 lies past beacon 59's last LED, 180, so it is
    // dropped, and each of the 40 beacons gets one or two markers.
    for (int ledId = 61; ledId <= 181; ledId += 2)  // every other LED of beacons 20..59
        markers.push_back({road.code(ledId), float(ledId), 1, 2, 1});
    std::mt19937 rng(7);
    std::vector<Snapshot> filed;
    for (int round = 0; round < 20; ++round) {
        CameraFrameBuilder builder;
        for (const Marker& m : markers)
            builder.addLabeledMarker(m);
        road.feed(builder.build());
        // Fisher–Yates shuffle between rounds, seeded so the run repeats.
        for (std::size_t i = markers.size(); i > 1; --i)
            std::swap(markers[i - 1], markers[rng() % i]);
    }
    ASSERT_EQ(road.processed.size(), 20u);
    EXPECT_EQ(road.processed[0].size(), 40u);
    for (const Snapshot& s : road.processed)
        EXPECT_EQ(s, road.processed[0]);
}

class EveryWidth : public ::testing::TestWithParam<int> {};

TEST_P(EveryWidth, FilesKnownCodesAndDropsTheRest) {
    const int bits = GetParam();
    Road road(bits);
    road.table.createBeacon(7, {1, 2, 3}, 0);
    road.table.createBeacon(2, {10, 11, 12}, 0);
    const int otherWidthCode = bits == 8 ? 4094 : 254;  // valid only in another width
    road.feed(CameraFrameBuilder()
                  .frameNumber(9)
                  .addLabeledMarker({road.code(3), 1, 2, 3, 5})
                  .addLabeledMarker({otherWidthCode, 1, 2, 3, 5})
                  .addLabeledMarker({road.code(20), 1, 2, 3, 5})  // in the set, on no beacon
                  .addLabeledMarker({0, 1, 2, 3, 5})
                  .addLabeledMarker({-5, 1, 2, 3, 5})
                  .addLabeledMarker({road.code(10), 4, 5, 6, 5})
                  .build());
    ASSERT_EQ(road.processed.size(), 1u);
    // LED 3 is beacon 7's index 2 and LED 10 is beacon 2's index 0. The other width's code, LED
    // 20, code 0 and code -5 file nothing.
    const Snapshot expected = {{2, {{0, Filed{10, 4, -6, 5, 100}}}}, {7, {{2, Filed{3, 1, -3, 2, 100}}}}};
    EXPECT_EQ(road.processed[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Widths, EveryWidth, ::testing::Values(8, 12, 14, 16));

TEST_F(CameraFrame, UnknownCodeIsNeverFiledUnderABeaconWithAnUnknownShortCode) {
    road.ledSet.loadPatternSet(8);
    // None of the three short codes maps in the 8-bit set, so all three LEDs become -1 and the key
    // -1 exists.
    road.table.updateBeacon(30, 200, 201, 202, pontel::NeverRemove);  // none of them in the 8-bit set
    ASSERT_EQ(road.table.ledAssignments().count(-1), 1u);
    road.heartbeat = true;
    // Neither code reaches the -1 entry, because the filing table never maps a code to an id of 0
    // or below. With heartbeat on, processing runs on an empty map.
    road.feed(CameraFrameBuilder().addLabeledMarker({126, 1, 2, 3, 4}).addLabeledMarker({4094, 1, 2, 3, 4}).build());
    ASSERT_EQ(road.processed.size(), 1u);
    EXPECT_TRUE(road.processed[0].empty());
}

// Every section before the labeled markers is skipped exactly.
struct SkipRow {
    const char* name;
    CameraFrameBuilder frame;
};

void PrintTo(const SkipRow& row, std::ostream* os) { *os << row.name; }

// A rigid body of eight words, the given number of markers and a mean error, used to build
// sections that must be skipped.
CameraFrameBuilder::RigidBody body(std::size_t markers) {
    CameraFrameBuilder::RigidBody b;
    b.words = {1, 2, 3, 4, 5, 6, 7, 8};
    for (std::size_t i = 0; i < markers; ++i)
        b.markers.push_back({0.5f * static_cast<float>(i), 1, 2});
    b.meanError = 0.25f;
    return b;
}

// Each row fills the sections before the labeled markers differently, including empty and
// 255-character names and negative counts. Every row must still read as a frame.
std::vector<SkipRow> skipRows() {
    using B = CameraFrameBuilder;
    return {
        {"Nothing", B()},
        {"EmptyName", B().addMarkerSet({"", {{1, 2, 3}}, {}})},
        {"OneCharName", B().addMarkerSet({"a", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {}})},
        {"LongestName", B().addMarkerSet({std::string(255, 'n'), {}, {}})},
        {"NegativeSetCount", B().addMarkerSet({"set", {}, -1})},
        {"SetsAndOthers", B().addMarkerSet({"one", {{1, 1, 1}}, {}})
                              .addMarkerSet({"two", {}, 0})
                              .addOtherMarker({1, 2, 3})
                              .addOtherMarker({4, 5, 6})},
        {"NegativeOtherCount", B().otherMarkerCount(-7)},
        {"RigidBodies", B().addRigidBody(body(0)).addRigidBody(body(2))},
        {"NegativeRigidBodyCount", B().rigidBodyCount(-1)},
        {"Skeletons", B().addSkeleton({11, {}}).addSkeleton({12, {body(2), body(0)}})},
        {"Everything", B().addMarkerSet({"x", {{1, 2, 3}}, {}})
                           .addOtherMarker({1, 2, 3})
                           .addRigidBody(body(3))
                           .addSkeleton({1, {body(1)}})},
    };
}

class SkipSections : public CameraFrame, public ::testing::WithParamInterface<SkipRow> {};

TEST_P(SkipSections, LabeledMarkersAreReadAtTheRightPlace) {
    CameraFrameBuilder frame = GetParam().frame;
    road.feed(frame.frameNumber(5)
                  .addLabeledMarker({road.code(2), 1, 2, 3, 9})
                  .addLabeledMarker({road.code(12), -1, -2, -3, 9})
                  .build());
    ASSERT_EQ(road.processed.size(), 1u);
    // LED 2 is beacon 7's index 1 and LED 12 is beacon 2's index 2; camera (-1, -2, -3) is filed
    // as (-1, 3, -2).
    const Snapshot expected = {{2, {{2, Filed{12, -1, 3, -2, 100}}}}, {7, {{1, Filed{2, 1, -3, 2, 100}}}}};
    EXPECT_EQ(road.processed[0], expected);
    // No malformed line was logged.
    EXPECT_TRUE(road.log.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, SkipSections, ::testing::ValuesIn(skipRows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraFrame, TrailingBytesAreIgnored) {
    Bytes frame = CameraFrameBuilder().addLabeledMarker({road.code(1), 1, 2, 3, 4}).build();
    // Adds three extra bytes after the labeled markers.
    frame.insert(frame.end(), {1, 2, 3});
    road.feed(frame);
    ASSERT_EQ(road.processed.size(), 1u);
    EXPECT_EQ(road.processed[0].size(), 1u);
}

// Writes v little-endian. The ASSERT returns only from this helper when the bytes are too short.
void putI32(Bytes& bytes, std::size_t offset, std::int32_t v) {
    ASSERT_LE(offset + 4, bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

struct MalformedRow {
    const char* name;
    Bytes bytes;
    // True when the datagram is long enough to have yielded frame 77 before being rejected; rows
    // shorter than 8 bytes are not.
    bool takesFrameNumber;
};

void PrintTo(const MalformedRow& row, std::ostream* os) { *os << row.name; }

std::vector<MalformedRow> malformedRows() {
    constexpr std::int32_t huge = 0x7FFFFFFF;
    using B = CameraFrameBuilder;
    const Bytes plain = B().frameNumber(77).addLabeledMarker({4094, 1, 2, 3, 4}).build();
    std::vector<MalformedRow> rows;
    rows.push_back({"Empty", {}, false});
    rows.push_back({"OneByte", {0x6B}, false});
    rows.push_back({"SevenBytes", Bytes(plain.begin(), plain.begin() + 7), false});
    // Eight bytes carry the frame number but none of the counts that follow.
    rows.push_back({"HeaderOnly", Bytes(plain.begin(), plain.begin() + 8), true});

    Bytes noNul = B().frameNumber(77).addMarkerSet({"abc", {}, {}}).build();
    noNul.resize(8 + 4 + 3);
    rows.push_back({"NameWithoutNul", noNul, true});
    rows.push_back({"NameTooLong", B().frameNumber(77).addMarkerSet({std::string(256, 'n'), {}, {}}).build(), true});
    rows.push_back({"HugeSetCount", B().frameNumber(77).markerSetCount(huge).build(), true});
    rows.push_back({"HugeSetMarkers", B().frameNumber(77).addMarkerSet({"s", {}, huge}).build(), true});
    rows.push_back({"HugeOtherCount", B().frameNumber(77).otherMarkerCount(huge).build(), true});
    rows.push_back({"HugeRigidBodyCount", B().frameNumber(77).rigidBodyCount(huge).build(), true});
    Bytes hugeBody = B().frameNumber(77).addRigidBody(body(1)).build();
    // The offset passes the 8-byte header, three int32 counts and the body's 32 bytes of words,
    // landing on the body's marker count.
    putI32(hugeBody, 8 + 4 + 4 + 4 + 32, huge);
    rows.push_back({"HugeRigidBodyMarkers", hugeBody, true});
    Bytes minusBody = B().frameNumber(77).addRigidBody(body(1)).build();
    putI32(minusBody, 8 + 4 + 4 + 4 + 32, -1);  // its 20 marker bytes are then read as what follows
    // Drops the 20 marker bytes and 4 more, so the frame ends short.
    minusBody.resize(minusBody.size() - 20 - 4);
    rows.push_back({"NegativeRigidBodyMarkersThenShort", minusBody, true});
    rows.push_back({"HugeSkeletonCount", B().frameNumber(77).skeletonCount(huge).build(), true});
    Bytes hugeSkeleton = B().frameNumber(77).addSkeleton({1, {}}).build();
    putI32(hugeSkeleton, 8 + 4 + 4 + 4 + 4 + 4, huge);
    rows.push_back({"HugeSkeletonBodies", hugeSkeleton, true});
    rows.push_back(
        {"LabeledOneTooMany", B().frameNumber(77).addLabeledMarker({4094, 1, 2, 3, 4}).labeledCount(2).build(), true});
    rows.push_back({"HugeLabeledCount", B().frameNumber(77).labeledCount(huge).build(), true});

    // A frame cut by a 20480-byte receive buffer: its count claims 1500 markers.
    B big;
    big.frameNumber(77);
    for (int i = 0; i < 1500; ++i)
        big.addLabeledMarker({4094, 1, 2, 3, 4});
    Bytes cut = big.build();
    // The count still claims 1500 markers while the bytes end at 20480.
    cut.resize(20480);
    rows.push_back({"CutByTheReceiveBuffer", cut, true});
    return rows;
}

class MalformedFrame : public CameraFrame, public ::testing::WithParamInterface<MalformedRow> {};

TEST_P(MalformedFrame, FilesNothingAndLogsOnce) {
    const MalformedRow& row = GetParam();
    road.heartbeat = true;
    road.feed(row.bytes);
    // scanCameraFrame on its own must also call the bytes malformed.
    EXPECT_EQ(pontel::scanCameraFrame(row.bytes).status, CameraFrameLayout::Status::Malformed);
    EXPECT_TRUE(road.processed.empty());
    EXPECT_EQ(road.recorded, 1);
    EXPECT_EQ(road.intake.currentFrameNumber(), row.takesFrameNumber ? 77u : 0u);
    ASSERT_EQ(road.log.size(), 1u);
    // The first malformed frame is logged at once, with a count of 1.
    EXPECT_EQ(road.log[0], "Malformed camera frame (1 dropped since the last line)");
    EXPECT_EQ(road.intake.malformedFrames(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, MalformedFrame, ::testing::ValuesIn(malformedRows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraFrame, EveryTruncationOfAFullFrameFilesNothing) {
    const Bytes full = CameraFrameBuilder()
                           .frameNumber(1234)
                           .addMarkerSet({"set", {{1, 2, 3}}, {}})
                           .addOtherMarker({1, 2, 3})
                           .addRigidBody(body(2))
                           .addSkeleton({3, {body(1)}})
                           .addLabeledMarker({road.code(1), 1, 2, 3, 4})
                           .addLabeledMarker({road.code(10), 1, 2, 3, 4})
                           .build();
    road.heartbeat = true;
    // Every prefix from 0 bytes up to one byte short of the whole is malformed, so full.size()
    // frames are counted. Prefixes of 8 bytes or more yield frame 1234.
    for (std::size_t n = 0; n < full.size(); ++n) {
        road.intake.onCameraFrame(std::span<const std::uint8_t>(full.data(), n));
        EXPECT_TRUE(road.processed.empty()) << n;
        EXPECT_EQ(road.intake.currentFrameNumber(), n >= 8 ? 1234u : 0u) << n;
    }
    EXPECT_EQ(road.intake.malformedFrames(), full.size());
    road.feed(full);
    ASSERT_EQ(road.processed.size(), 1u);
    EXPECT_EQ(road.processed[0].size(), 2u);
}

TEST_F(CameraFrame, OtherMessageIdsAreRecordedAndIgnoredSilently) {
    road.heartbeat = true;
    // Message id 108 and a two-byte datagram are not frames: they are recorded but not processed
    // or logged, and the frame number stays 0.
    road.feed(CameraFrameBuilder().messageId(108).frameNumber(5).addLabeledMarker({road.code(1), 1, 2, 3, 4}).build());
    road.feed({0x00, 0x01});
    EXPECT_EQ(road.recorded, 2);
    EXPECT_TRUE(road.processed.empty());
    EXPECT_TRUE(road.log.empty());
    EXPECT_EQ(road.intake.currentFrameNumber(), 0u);
}

TEST_F(CameraFrame, EmptyFramesRunTheProcessingOnlyWithHeartbeat) {
    const Bytes empty = CameraFrameBuilder().frameNumber(3).build();
    // Code 4095 files nothing. With heartbeat off neither frame runs processing, yet the frame
    // number still follows both.
    const Bytes unknown = CameraFrameBuilder().frameNumber(4).addLabeledMarker({4095, 1, 2, 3, 4}).build();
    road.feed(empty);
    road.feed(unknown);
    EXPECT_TRUE(road.processed.empty());
    EXPECT_EQ(road.intake.currentFrameNumber(), 4u);
    // With heartbeat on, both frames run processing, each with an empty map.
    road.heartbeat = true;
    road.feed(empty);
    road.feed(unknown);
    ASSERT_EQ(road.processed.size(), 2u);
    EXPECT_TRUE(road.processed[0].empty());
    EXPECT_TRUE(road.processed[1].empty());
}

TEST_F(CameraFrame, NonFiniteMarkersAreDropped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    road.feed(CameraFrameBuilder()
                  .addLabeledMarker({road.code(1), nan, 0, 0, 1})
                  .addLabeledMarker({road.code(2), 0, -inf, 0, 1})
                  .addLabeledMarker({road.code(3), 0, 0, inf, 1})
                  .addLabeledMarker({road.code(10), 1, 2, 3, nan})  // the size is not used
                  .build());
    ASSERT_EQ(road.processed.size(), 1u);
    // Only LED 10 survives. Its NaN size does not matter, since filing never reads the size.
    EXPECT_EQ(road.processed[0], (Snapshot{{2, {{0, Filed{10, 1, -3, 2, 100}}}}}));
}

TEST_F(CameraFrame, MalformedFramesAreLoggedAtMostOncePerSecondWithTheCount) {
    const Bytes bad = {0x6B, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00};
    road.feed(bad);  // the first of a quiet second: at once
    road.time.advance(400'000'000);
    road.feed(bad);
    road.time.advance(599'999'999);
    road.feed(bad);
    EXPECT_EQ(road.log.size(), 1u);
    road.time.advance(1);  // the second is over: the two held back
    road.feed(bad);
    road.time.advance(3'000'000'000);
    road.feed(bad);  // after a quiet second: at once again
    // Five frames give four lines, and malformedFrames counts all five.
    EXPECT_EQ(road.log, (std::vector<std::string>{"Malformed camera frame (1 dropped since the last line)",
                                                  "Malformed camera frame (2 dropped since the last line)",
                                                  "Malformed camera frame (1 dropped since the last line)",
                                                  "Malformed camera frame (1 dropped since the last line)"}));
    EXPECT_EQ(road.intake.malformedFrames(), 5u);
}

TEST_F(CameraFrame, RandomlyDamagedFramesNeverFileAnythingInconsistent) {
    road.heartbeat = true;
    const Bytes valid = CameraFrameBuilder()
                            .addMarkerSet({"set", {{1, 2, 3}}, {}})
                            .addOtherMarker({1, 2, 3})
                            .addRigidBody(body(2))
                            .addSkeleton({3, {body(1)}})
                            .addLabeledMarker({road.code(1), 1, 2, 3, 4})
                            .addLabeledMarker({road.code(11), 1, 2, 3, 4})
                            .addLabeledMarker({road.code(3), 1, 2, 3, 4})
                            .build();
    // Fixed seed so any failure repeats.
    std::mt19937 rng(20240607);
    for (int round = 0; round < 3000; ++round) {
        Bytes bytes = valid;
        // One to four edits per round: overwrite a byte, truncate, or overwrite four bytes with a
        // random int32.
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % bytes.size();
            switch (rng() % 3) {
                case 0:
                    bytes[at] = static_cast<std::uint8_t>(rng());
                    break;
                case 1:
                    bytes.resize(at);
                    break;
                default:
                    if (at + 4 <= bytes.size())
                        putI32(bytes, at, static_cast<std::int32_t>(rng()));
            }
            // Editing stops once the bytes are empty, since rng() % bytes.size() would then divide
            // by zero.
            if (bytes.empty())
                break;
        }
        road.feed(bytes);
    }
    // Every LED filed from damaged bytes must be owned, at that index, by the beacon it was filed
    // under, and have finite coordinates.
    for (const Snapshot& s : road.processed)
        for (const auto& [beaconId, leds] : s)
            for (const auto& [index, led] : leds) {
                auto it = road.table.ledAssignments().find(led.ledId);
                ASSERT_NE(it, road.table.ledAssignments().end());
                EXPECT_EQ(it->second.beaconId, beaconId);
                EXPECT_EQ(it->second.ledIndex, index);
                EXPECT_TRUE(std::isfinite(led.x) && std::isfinite(led.y) && std::isfinite(led.z));
            }
    // With heartbeat on, at least one damaged datagram must have parsed as a frame, so the checks
    // above ran on something.
    EXPECT_FALSE(road.processed.empty());
}

}  // namespace
