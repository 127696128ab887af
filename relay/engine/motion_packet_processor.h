#pragma once
// The relay's per-packet work: reads the tracker's ZelpoM packet, keeps the
// trackables list, filters every trackable and sends exactly one packet of its
// own for every packet it accepts.

#include "core/log/rate_limited_log.h"
#include "relay/engine/engine_types.h"
#include "relay/engine/motion_packet_writer.h"
#include "relay/engine/sys_config.h"
#include "relay/engine/trackables.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace relay {

class MotionPacketProcessor {
public:
    // Frame rates of the "Frame Rate:" items; "Auto Detect" counts as 100.
    static constexpr std::array<std::int32_t, 9> kFrameRates{100, 60, 80, 100, 120, 160, 180, 200, 240};

    // `config` and `trackables` are the window's and must outlive the processor;
    // the configuration is read anew for every packet. `logScheduler` is the
    // GUI thread's timer, for the held counts of the rate-limited lines.
    MotionPacketProcessor(const SysConfig& config, TrackablesList& trackables, SendSink send, LogSink log = {},
                          NanosecondClock clock = steadyNanoseconds, core_log::Scheduler logScheduler = {});
    ~MotionPacketProcessor();
    MotionPacketProcessor(const MotionPacketProcessor&) = delete;
    MotionPacketProcessor& operator=(const MotionPacketProcessor&) = delete;

    // Creates both writers afresh (the packet counter starts again).
    void createWriters();

    // One received datagram: at most one send. Ignored without the
    // little-endian signatures; dropped (with a rate-limited log line) when a
    // size field disagrees with the bytes.
    void processPacket(std::span<const std::uint8_t> datagram);
    void processPacket(const std::vector<unsigned char>& datagram) {
        processPacket(std::span<const std::uint8_t>(datagram.data(), datagram.size()));
    }

    // Sample time of a time stamp (frame number) at the configured frame rate.
    double frameTimeSeconds(std::uint32_t timeStamp) const;

    // Wire forms under the configured orders: the integers' bytes reversed
    // under "Integer:" big-endian; the IEEE bits of floats and doubles,
    // reversed under "Float Point:" big-endian, as integers so no float
    // conversion can touch them. Values are stored little-endian.
    // Inline: the motion sub-modules, which the ZelpoM writer does not lay
    // out, call them for every field.
    std::uint16_t toWire16(std::uint16_t value) const {
        return config_.integerBigEndian ? __builtin_bswap16(value) : value;
    }
    std::uint32_t toWire32(std::uint32_t value) const {
        return config_.integerBigEndian ? __builtin_bswap32(value) : value;
    }
    std::uint32_t toWireFloat(float value) const {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        return config_.floatBigEndian ? __builtin_bswap32(bits) : bits;
    }
    std::uint64_t toWireDouble(double value) const {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        return config_.floatBigEndian ? __builtin_bswap64(bits) : bits;
    }

    std::uint64_t droppedPackets() const { return dropped_; }
    std::uint64_t modulesLeftOut() const { return leftOut_; }

private:
    using Noise = SecondOrderKalmanFilter::ProcessNoise;

    // What the trackables of one packet share, worked out once per packet.
    struct PacketState {
        Noise noise;
        std::int32_t nowSeconds;  // for the last-seen seconds
    };

    // One sample through one of a trackable's filters; false while the filter
    // holds no finite sample. A filter whose outputs the sample made
    // non-finite (as written: velocity and acceleration as floats) starts
    // again from this sample as from a first one.
    bool track(SecondOrderKalmanFilter& filter, double t, const Eigen::Vector3d& sample, const Noise& noise);
    // Out of line: rare, and its filter temporary would weigh on every update.
    [[gnu::noinline, gnu::cold]] void restart(SecondOrderKalmanFilter& filter, double t, const Eigen::Vector3d& sample,
                                              const Noise& noise);
    // Walks the modules into the writers; false when the packet is malformed.
    bool walk(std::span<const std::uint8_t> d);
    bool processTrackable(std::span<const std::uint8_t> d, std::size_t p, std::size_t end, const PacketState& packet);

    const SysConfig& config_;
    TrackablesList& trackables_;
    SendSink send_;
    LogSink log_;
    NanosecondClock clock_;
    std::unique_ptr<MotionPacketWriter> packetWriter_;
    std::unique_ptr<TrackableModuleWriter> moduleWriter_;
    std::string name_;
    // The covariance step last worked out: every filter that has seen the
    // same sample times as the one before it takes it as it is.
    SecondOrderKalmanFilter::Step step_;
    std::uint64_t dropped_ = 0;
    std::uint64_t leftOut_ = 0;
    core_log::RateLimitedLog droppedLog_;
    core_log::RateLimitedLog leftOutLog_;
    core_log::RateLimitedLog fullListLog_;
    core_log::RateLimitedLog overflowLog_;
};

}  // namespace relay
