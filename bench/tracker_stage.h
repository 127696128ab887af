#pragma once

#include "core/led/led_mapping_info.h"
#include "tracker/frame/frame_road.h"

#include <cstdint>
#include <vector>

namespace bench {

// The LED code set tells 256 LEDs apart, so a camera frame files at most 85
// beacons with three LEDs each.
inline constexpr int maxFiledBeacons = LEDMappingInfo::maxEntries / 3;
inline constexpr std::uint32_t cameraFrameNumber = 1234;

// The tracker's state a benchmark's frame road works on. A benchmark derives
// its stage from this, adds its outputs and a road over these members, then
// calls setUp.
struct TrackerStage {
    LEDMappingInfo ledSet;
    pontel::BeaconTable table{ledSet, {}};
    LocalSettings settings;
    pontel::ControllerSnapshot controller;
    pontel::FrameBeaconMap frame;        // the beacons, filed directly
    std::vector<std::uint8_t> datagram;  // the camera frame of those the code set labels

    // `beacons` beacons with three LEDs each and a hub orientation, the
    // controller's configuration with an offset and `positionMode` per beacon,
    // and the settings of a tracker feeding the relay ("For Adapter"). Beacons
    // past the code set get LED ids outside it: they can only be filed
    // directly, not through a camera frame.
    void setUp(pontel::FrameRoad& road, int beacons, int positionMode);
};

}  // namespace bench
