/*
 * Prepares a tracker stage on a FrameRoad: it loads pattern set 12, turns network byte order off,
 * creates each beacon with three LEDs on a grid in the frame, adds camera markers for coded
 * beacons only, and gives every beacon an offset and a chapter-1 position mode before installing
 * the controller and building the camera datagram.
 */
#include "bench/tracker_stage.h"

#include "core/camera/camera_frame_builder.h"
#include "core/camera/camera_frame_layout.h"

#include <boost/make_shared.hpp>

#include <array>
#include <string>

void bench::TrackerStage::setUp(pontel::FrameRoad& road, int beacons, int positionMode) {
    using namespace pontel;
    using Eigen::Vector3d;
    ledSet.loadPatternSet(12);
    settings.forAdapter = 1;
    settings.integerNetworkOrder = false;
    settings.floatNetworkOrder = false;
    settings.screenPosition = 0;
    auto config = boost::make_shared<NaturalPointConfig>();
    CameraFrameBuilder builder;
    builder.frameNumber(cameraFrameNumber);
    for (int b = 0; b < beacons; ++b) {
        const auto id = static_cast<std::uint16_t>(b + 1);
        // Beacons past maxFiledBeacons get LED ids from 1000 + 3b, outside the code set, so they
        // appear in the frame but never as camera markers.
        const bool inCodeSet = b < maxFiledBeacons;
        const std::array<int, 3> leds = inCodeSet ? std::array<int, 3>{3 * b + 1, 3 * b + 2, 3 * b + 3}
                                                  : std::array<int, 3>{1000 + 3 * b, 1001 + 3 * b, 1002 + 3 * b};
        table.createBeacon(id, leds, 0)->orientation =
            Eigen::Quaterniond(Eigen::AngleAxisd(0.01 * b, Vector3d(1, 2, 3).normalized()));
        // Twenty beacons per row, 0.5 apart; beacon 23 sits at x = 1.5, z = 0.5.
        const float x = 0.5f * float(b % 20), z = 0.5f * float(b / 20);
        const float p[3][3] = {{x, 1.0f, z}, {x + 0.06f, 1.0f, z}, {x + 0.02f, 1.01f, z - 0.05f}};
        for (int i = 0; i < 3; ++i) {
            frame.findOrInsert(id).leds[std::size_t(i)] =
                OrgLED{leds[std::size_t(i)], p[i][0], p[i][1], p[i][2], filedMarkerSize};
            if (inCodeSet)  // camera axes: tracker (x, y, z) is camera (x, z, -y)
                builder.addLabeledMarker({ledSet.findById(leds[std::size_t(i)])->code, p[i][0], p[i][2], -p[i][1], 7});
        }
        const std::string path = road.processor().motionSourcePath(id);
        auto props = boost::make_shared<BeaconProperties>();
        props->offset = Vector3d(0.1, 0.2, 0.3);
        config->beaconProperties[path] = props;
        auto chapterProps = boost::make_shared<BeaconProperties>();
        chapterProps->positionMode = positionMode;
        // Chapter 1 is the one made current below, so these position modes are the ones in force.
        config->chapterBeaconProperties[1][path] = chapterProps;
    }
    controller.config = config;
    controller.currentChapter = 1;
    road.setController(&controller);
    datagram = builder.build();
}
