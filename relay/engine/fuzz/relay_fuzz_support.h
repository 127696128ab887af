#pragma once
// For the relay's file fuzz targets: a ZelpoM packet that runs the loaded
// state through the packet processor.

#include "core/zelpom/zelpo_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace relay_fuzz {

// One timed trackable module per name (centroid, quaternion, LED 0), little-endian.
inline std::vector<std::uint8_t> packetFor(const std::vector<std::string>& names, std::uint32_t timeStamp) {
    const pontel::ZelpoWriter writer(pontel::ZelpoFormat{});
    std::vector<std::uint8_t> payload;
    std::uint8_t modules = 0;
    for (const std::string& name : names) {
        std::vector<std::uint8_t> centroid, quaternion, led;
        writer.appendCentroid(centroid, 0, Eigen::Vector3d(1, 2, 3));
        writer.appendQuaternion(quaternion, 0, Eigen::Quaterniond::Identity());
        writer.appendLed(led, 0, Eigen::Vector3d(4, 5, 6), 0);
        if (modules < pontel::zelpoMaxModules && writer.appendTrackable(payload, pontel::zelpoTimedTrackable, name,
                                                                        timeStamp, 3, {centroid, quaternion, led}))
            ++modules;
    }
    std::vector<std::uint8_t> packet;
    writer.writePacket(packet, timeStamp, 0, modules, payload);
    return packet;
}

}  // namespace relay_fuzz
