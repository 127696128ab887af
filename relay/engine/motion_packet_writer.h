#pragma once
// The two writers of the relay's ZelpoM packet: TrackableModuleWriter builds
// one trackable module from its sub-modules, MotionPacketWriter collects the
// modules and puts the header in front. Byte orders, axes and the module
// choice come from the SysConfig at each call.

#include "core/zelpom/zelpo_writer.h"
#include "relay/engine/sys_config.h"

#include <Eigen/Core>

#include <cstdint>
#include <string_view>
#include <vector>

namespace relay {

class MotionPacketProcessor;

inline constexpr std::uint8_t kCentroidMotionType = 0x20;
inline constexpr std::uint8_t kLedMotionType = 0x21;
inline constexpr std::size_t kCentroidMotionSize = 51;
inline constexpr std::size_t kLedMotionSize = 52;
// Latency written into every Euler module.
inline constexpr std::uint16_t kEulerLatency = 1;
// Largest UDP payload over IPv4.
inline constexpr std::size_t kMaxDatagramSize = 65507;

class TrackableModuleWriter {
public:
    TrackableModuleWriter(const SysConfig& config, const MotionPacketProcessor& processor);

    void reset();
    void setName(std::string_view name);
    void addCentroidPosition(const Eigen::Vector3d& position, std::uint16_t latency);
    void addLedPosition(const Eigen::Vector3d& position, std::uint16_t latency, std::uint8_t ledIndex);
    void addCentroidMotion(const Eigen::Vector3d& position, const Eigen::Vector3d& acceleration,
                           const Eigen::Vector3d& velocity);
    void addLedMotion(const Eigen::Vector3d& position, const Eigen::Vector3d& acceleration,
                      const Eigen::Vector3d& velocity, std::uint8_t ledIndex);
    // Quaternion or Euler module as configured; nothing with "Orientation" off
    // or when the Euler angles are not numbers.
    void addOrientation(double qw, double qx, double qy, double qz, std::uint16_t latency);

    // The finished module (0x51 with the time stamp, or 0x01 with "Time Stamp"
    // off), valid until the next call on this writer. Empty when the module
    // would not fit its 16-bit size.
    const std::vector<std::uint8_t>& build(std::uint32_t timeStamp);

    std::uint8_t subModuleCount() const { return subModuleCount_; }

private:
    pontel::ZelpoWriter zelpo() const;
    void appendMotion(std::uint8_t type, std::size_t size, const Eigen::Vector3d& position,
                      const Eigen::Vector3d& acceleration, const Eigen::Vector3d& velocity);

    const SysConfig& config_;
    const MotionPacketProcessor& processor_;
    std::vector<std::uint8_t> name_;
    std::uint8_t subModuleCount_ = 0;
    std::vector<std::uint8_t> subModules_;
    std::vector<std::uint8_t> module_;
};

class MotionPacketWriter {
public:
    MotionPacketWriter(const SysConfig& config, const MotionPacketProcessor& processor);

    // Context -1, no modules; the packet counter runs on.
    void reset();
    void setContext(std::int32_t context) { context_ = context; }
    std::int32_t context() const { return context_; }
    // Appends a finished module. False (and nothing appended) when the packet
    // would pass kMaxDatagramSize or 255 modules.
    bool addModule(const std::vector<std::uint8_t>& module);
    // Counts the packet and writes header and modules into `out`.
    void build(std::vector<std::uint8_t>& out);

    std::uint32_t moduleCount() const { return moduleCount_; }
    std::uint32_t packetCounter() const { return packetCounter_; }

private:
    const SysConfig& config_;
    [[maybe_unused]] const MotionPacketProcessor& processor_;  // the header's orders come from the same SysConfig
    std::uint32_t moduleCount_ = 0;
    std::uint32_t packetCounter_ = 0;
    std::int32_t context_ = -1;
    std::vector<std::uint8_t> payload_;
};

}  // namespace relay
