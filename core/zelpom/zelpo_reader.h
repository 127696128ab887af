#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pontel {

// A packet as read views the datagram it was read from: the `bytes` of its
// modules and sub-modules point into it, so the datagram must outlive the
// view. Copy what must live longer.

// One sub-module as read. Positions are as written (the screen form is not undone).
struct ZelpoSubModuleView {
    std::uint8_t type = 0;
    std::uint16_t size = 0;
    std::uint16_t latency = 0;            // centroid, quaternion, Euler, LED
    std::uint16_t rotationOrder = 0;      // Euler
    std::uint8_t ledIndex = 0;            // LED
    std::array<double, 4> values{};       // x, y, z (and qw for the quaternion; Euler: the three angles)
    std::span<const std::uint8_t> bytes;  // the whole sub-module, into the datagram

    Eigen::Vector3d position() const { return {values[0], values[1], values[2]}; }
    Eigen::Quaterniond quaternion() const { return Eigen::Quaterniond(values[3], values[0], values[1], values[2]); }
};

struct ZelpoModuleView {
    std::uint8_t type = 0;
    std::uint16_t size = 0;
    std::string name;                            // trackable modules only
    std::optional<std::uint32_t> timeStamp;      // 0x51 only
    std::vector<ZelpoSubModuleView> subModules;  // trackable modules only
    std::span<const std::uint8_t> bytes;         // the whole module, into the datagram
};

struct ZelpoPacketView {
    bool integerNetworkOrder = false;
    bool floatNetworkOrder = false;
    std::array<std::uint8_t, 2> version{};
    std::uint32_t packetId = 0;
    std::uint8_t packetFormat = 0;
    std::uint16_t packetSize = 0;
    std::int32_t context = 0;
    std::uint8_t moduleCount = 0;
    std::vector<ZelpoModuleView> modules;
};

// Reads a ZelpoM packet in whichever byte orders its signatures name; the
// result borrows `datagram` (see above). Reads only inside the datagram and
// rejects the whole packet when a size, length or count disagrees with the
// bytes: a packet size below 18 or past the datagram, a module or name past
// its packet or module, a sub-module shorter than its own head or of a known
// type with another size, or modules and sub-modules that do not end exactly
// where their counts say.
std::optional<ZelpoPacketView> readZelpoPacket(std::span<const std::uint8_t> datagram);

}  // namespace pontel
