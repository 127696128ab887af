/*
 * Drives FrameRoad end to end with datagrams from CameraFrameBuilder, and checks what reaches the
 * recording hook, the log and the two RecordingSender outputs. Each test builds a fresh Road,
 * whose constructor loads the 12-bit pattern set and the adapter byte-order defaults. The tests
 * then decode the sent bytes with readZelpoPacket or decodeInternal and assert on them.
 */
#include "tracker/frame/frame_road.h"

#include "core/camera/camera_frame_builder.h"
#include "tracker/frame/tests/frame_test_support.h"

#include <gmock/gmock.h>

namespace {

using frame_test::RecordingSender;
using pontel::CameraFrameBuilder;

// The whole road from camera datagrams, with the 12-bit LED code set.
struct Road {
    LEDMappingInfo ledSet;
    pontel::BeaconTable table{ledSet, {}};
    std::vector<std::string> log;
    int recorded = 0;
    LocalSettings settings;
    RecordingSender internal;
    RecordingSender zelpom;
    // The first hook counts each datagram it is handed and the second collects log lines. The last
    // three hooks are left empty.
    pontel::FrameRoad road{ledSet,
                           table,
                           nullptr,
                           settings,
                           internal,
                           zelpom,
                           pontel::FrameRoad::Hooks{[this](std::span<const std::uint8_t>) { ++recorded; },
                                                    [this](const std::string& line) { log.push_back(line); },
                                                    {},
                                                    {},
                                                    {}}};

    Road() {
        ledSet.loadPatternSet(12);
        frame_test::adapterDefaults(settings);
    }
    // The result of findById is dereferenced unchecked, so ledId must exist in the loaded set.
    int code(int ledId) const { return ledSet.findById(ledId)->code; }
};

TEST(FrameRoad, CameraFrameToBothOutputs) {
    Road r;
    // Beacon 12 owns LED ids 5, 6 and 7. The LED 200 marker matches no beacon, so the test expects
    // a single module.
    r.table.createBeacon(12, {5, 6, 7}, 0);
    const auto datagram = CameraFrameBuilder()
                              .frameNumber(4242)
                              .addMarkerSet({"set", {{1, 2, 3}}, {}})
                              .addLabeledMarker({r.code(5), 1, 2, 3, 7.5f})
                              .addLabeledMarker({r.code(7), 3, 2, 1, 7.5f})
                              .addLabeledMarker({r.code(200), 9, 9, 9, 1})  // no beacon
                              .build();
    r.road.onCameraFrame(datagram);
    EXPECT_EQ(r.recorded, 1);
    EXPECT_EQ(r.road.currentFrameNumber(), 4242u);

    ASSERT_EQ(r.zelpom.sent.size(), 1u);
    const auto packet = pontel::readZelpoPacket(r.zelpom.sent[0].bytes);
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->modules.size(), 1u);
    const auto& m = packet->modules[0];
    EXPECT_EQ(m.name, "12");
    EXPECT_EQ(m.timeStamp, 4242u);
    ASSERT_EQ(m.subModules.size(), 3u);
    // Camera (x, y, z) is filed as (x, -z, y); the filed size is 100.
    EXPECT_EQ(m.subModules[0].position(), Eigen::Vector3d(2, -2, 2));
    EXPECT_EQ(m.subModules[0].latency, 100);
    EXPECT_EQ(m.subModules[1].position(), Eigen::Vector3d(1, -3, 2));
    EXPECT_EQ(m.subModules[2].position(), Eigen::Vector3d(3, -1, 2));
    EXPECT_EQ(m.subModules[2].ledIndex, 2);

    ASSERT_EQ(r.internal.sent.size(), 1u);
    const auto data = frame_test::decodeInternal(r.internal.sent[0].bytes);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->frameNumber, 4242u);
    EXPECT_EQ(data->clientName, "Pontel");
    ASSERT_EQ(data->beacons.count("1|Pontel/Device0/12"), 1u);
}

TEST(FrameRoad, HeartbeatSettingRunsEmptyFrames) {
    Road r;
    const auto empty = CameraFrameBuilder().frameNumber(3).build();
    r.road.onCameraFrame(empty);
    EXPECT_TRUE(r.zelpom.sent.empty());
    // Settings are read per frame, so setting heartbeat between calls changes the very next frame.
    // It yields an 18-byte packet on zelpom only.
    r.settings.heartbeat = 1;
    r.road.onCameraFrame(empty);
    ASSERT_EQ(r.zelpom.sent.size(), 1u);
    EXPECT_EQ(r.zelpom.sent[0].bytes.size(), 18u);
    EXPECT_TRUE(r.internal.sent.empty());
}

TEST(FrameRoad, OtherAndMalformedDatagramsSendNothing) {
    Road r;
    r.table.createBeacon(12, {5, 6, 7}, 0);
    r.settings.heartbeat = 1;
    // The first datagram carries message id 106. The second declares two labeled markers but holds
    // one.
    r.road.onCameraFrame(CameraFrameBuilder().messageId(106).addLabeledMarker({r.code(5), 1, 2, 3, 1}).build());
    r.road.onCameraFrame(
        CameraFrameBuilder().frameNumber(9).addLabeledMarker({r.code(5), 1, 2, 3, 1}).labeledCount(2).build());
    EXPECT_TRUE(r.zelpom.sent.empty());
    EXPECT_TRUE(r.internal.sent.empty());
    // Both datagrams are recorded though nothing is sent. The malformed one still sets the frame
    // number to 9, and one log line results.
    EXPECT_EQ(r.recorded, 2);
    EXPECT_EQ(r.road.currentFrameNumber(), 9u);
    EXPECT_EQ(r.log.size(), 1u);
}

}  // namespace
