#pragma once
// The two writers of the relay's ZelpoM packet: TrackableModuleWriter builds
// one trackable module from its sub-modules, MotionPacketWriter collects the
// modules and puts the header in front. Byte orders, axes and the module
// choice come from the SysConfig at each call. On the per-packet road the
// module is written straight into the packet's datagram, so every output byte
// is written once.

#include "core/messaging/udp_limits.h"
#include "core/zelpom/zelpo_writer.h"
#include "relay/engine/sys_config.h"

#include <Eigen/Core>

#include <cstdint>
#include <string_view>
#include <vector>

namespace relay {

class MotionPacketProcessor;
class MotionPacketWriter;

inline constexpr std::uint8_t kCentroidMotionType = 0x20;
inline constexpr std::uint8_t kLedMotionType = 0x21;
inline constexpr std::size_t kCentroidMotionSize = 51;
inline constexpr std::size_t kLedMotionSize = 52;
// Latency written into every Euler module.
inline constexpr std::uint16_t kEulerLatency = 1;
// Largest UDP payload over IPv4.
inline constexpr std::size_t kMaxDatagramSize = udp_comm::kMaxDatagramBytes;

class TrackableModuleWriter {
public:
    TrackableModuleWriter(const SysConfig& config, const MotionPacketProcessor& processor);

    // Starts a module in this writer's own buffer, handed out by build().
    void reset();
    // Starts a module at the end of `packet`'s datagram, finished there by
    // MotionPacketWriter::addModule(*this, ...). A module not added is
    // overwritten by the next one.
    void reset(MotionPacketWriter& packet);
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
    // off) of a module started by reset(), valid until the next call on this
    // writer. Empty when the module would not fit its 16-bit size.
    const std::vector<std::uint8_t>& build(std::uint32_t timeStamp);

    std::uint8_t subModuleCount() const { return subModuleCount_; }

private:
    friend class MotionPacketWriter;

    // The shared sub-modules, the head and the header in the configured form.
    pontel::ZelpoWriter zelpo() const;
    std::uint8_t type() const { return timed_ ? pontel::zelpoTimedTrackable : pontel::zelpoTrackable; }
    std::size_t headSize() const { return pontel::ZelpoWriter::trackableHeadSize(type(), nameSize_); }
    // A new module at offset `at` of `out`.
    void start(std::vector<std::uint8_t>& out, std::size_t at);
    // Room for `n` bytes at the end of the module; the caller fills all of them.
    std::uint8_t* append(std::size_t n) {
        if (end_ + n > out_->size()) [[unlikely]]
            grow(n);
        std::uint8_t* at = out_->data() + end_;
        end_ += n;
        return at;
    }
    void grow(std::size_t n);
    // `n` bytes more (or fewer) at `offset` from the module's start, moving what follows.
    void resize(std::size_t offset, std::size_t from, std::size_t to);
    // Completes the head in place; the module's length, 0 when it does not fit.
    std::size_t finish(std::uint32_t timeStamp);
    void appendMotion(std::uint8_t type, std::size_t size, const Eigen::Vector3d& position,
                      const Eigen::Vector3d& acceleration, const Eigen::Vector3d& velocity);

    const SysConfig& config_;
    const MotionPacketProcessor& processor_;
    // Where the module is written: module_ or a packet's datagram. The
    // module runs from start_ to end_; bytes past end_ are room to write in.
    std::vector<std::uint8_t>* out_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::size_t nameSize_ = 0;
    bool timed_ = false;
    std::uint8_t subModuleCount_ = 0;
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
    // Completes and counts the module `module` has written into this packet
    // since its reset(*this), in place; false (and the module dropped) as above.
    bool addModule(TrackableModuleWriter& module, std::uint32_t timeStamp);
    // Counts the packet and writes its header: the datagram, valid until the next reset.
    const std::vector<std::uint8_t>& finish();
    // Counts the packet and writes header and modules into `out`.
    void build(std::vector<std::uint8_t>& out) { out = finish(); }

    std::uint32_t moduleCount() const { return moduleCount_; }
    std::uint32_t packetCounter() const { return packetCounter_; }

private:
    friend class TrackableModuleWriter;

    const SysConfig& config_;
    [[maybe_unused]] const MotionPacketProcessor& processor_;  // the header's orders come from the same SysConfig
    std::uint32_t moduleCount_ = 0;
    std::uint32_t packetCounter_ = 0;
    std::int32_t context_ = -1;
    // Header, then the modules added; past `size_` a module being written.
    std::vector<std::uint8_t> datagram_;
    std::size_t size_ = pontel::zelpoHeaderSize;
};

}  // namespace relay
