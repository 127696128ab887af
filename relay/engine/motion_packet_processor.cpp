/*
 * Reads received ZelpoM datagrams in place and writes the relay's output packet. processPacket
 * checks the signature, creates the writers if needed, walks the modules inside a trackables
 * batch, then sends the finished packet or counts a drop. walk bounds each module and hands timed
 * trackables to processTrackable. processTrackable finds or learns the trackable, feeds its Kalman
 * filters through one shared Step and adds one output module per trackable. Repeated warnings go
 * through rate-limited logs that share one warning sink.
 */
#include "relay/engine/motion_packet_processor.h"

#include "core/zelpom/zelpo_writer.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace relay {

namespace {

// A datagram not starting with these four bytes is ignored without counting a drop.
constexpr std::uint8_t kSignature[4] = {'T', 'A', '4', 'C'};
// Header byte offsets: a 4-byte context and a 1-byte module count.
constexpr std::size_t kContextOffset = 13;
constexpr std::size_t kModuleCountOffset = 17;
constexpr std::size_t kModuleHead = 3;  // type and size
const std::string kFullListLine =
    "New trackable not added: the trackables list holds " + std::to_string(kMaxLearnedTrackables) + " names";

// Little-endian fields of the received packet; callers check the bounds.
std::uint16_t readU16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// Assembled low byte first, so the result does not depend on host byte order.
std::uint32_t readU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Built from byte 7 down to byte 0, so byte 0 ends up lowest: little-endian on any host.
double readDouble(const std::uint8_t* at) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | at[i];
    return std::bit_cast<double>(bits);
}

// Three consecutive doubles 8 bytes apart: x, y, z.
Eigen::Vector3d readTriple(const std::uint8_t* at) { return {readDouble(at), readDouble(at + 8), readDouble(at + 16)}; }

// Smallest size of the sub-modules that are read; others need only their head.
std::size_t minimumSubModuleSize(std::uint8_t type) {
    // Centroid, quaternion and LED sub-modules are read at fixed offsets, so their full size is
    // required before any field is read.
    switch (type) {
        case pontel::zelpoCentroid:
            return pontel::zelpoCentroidSize;
        case pontel::zelpoQuaternion:
            return pontel::zelpoQuaternionSize;
        case pontel::zelpoLed:
            return pontel::zelpoLedSize;
        default:
            return kModuleHead;
    }
}

// The rate-limited lines are warnings.
core_log::RateLimitedLog::Sink warning(const LogSink& log) {
    // With no log sink, the rate-limited logs get an empty sink.
    if (!log)
        return {};
    return [log](const std::string& line) { log(line, LogLevel::Warning); };
}

}  // namespace

// An empty clock falls back to the steady clock; each rate-limited log has its own fixed line.
MotionPacketProcessor::MotionPacketProcessor(const SysConfig& config, TrackablesList& trackables, SendSink send,
                                             LogSink log, NanosecondClock clock, core_log::Scheduler logScheduler)
    : config_(config),
      trackables_(trackables),
      send_(std::move(send)),
      log_(std::move(log)),
      clock_(clock ? std::move(clock) : NanosecondClock(steadyNanoseconds)),
      droppedLog_("Malformed motion packet dropped", warning(log_), logScheduler, core_log::CountStyle::Plain),
      leftOutLog_("Trackable module left out of a full output packet", warning(log_), logScheduler,
                  core_log::CountStyle::Plain),
      fullListLog_(kFullListLine, warning(log_), logScheduler, core_log::CountStyle::Plain),
      overflowLog_("Trackable filter started again after positions overflowed it", warning(log_), logScheduler,
                   core_log::CountStyle::Plain) {}

MotionPacketProcessor::~MotionPacketProcessor() = default;

// Replaces both writers; processPacket calls this itself when either is missing.
void MotionPacketProcessor::createWriters() {
    packetWriter_ = std::make_unique<MotionPacketWriter>(config_, *this);
    moduleWriter_ = std::make_unique<TrackableModuleWriter>(config_, *this);
}

// Index 0 or one out of range uses the first rate. With a rate of 100, time stamp 250 gives 2.5 s.
double MotionPacketProcessor::frameTimeSeconds(std::uint32_t timeStamp) const {
    std::int32_t rate = kFrameRates[0];
    if (config_.frameRateIndex >= 1 && config_.frameRateIndex < static_cast<std::int32_t>(kFrameRates.size()))
        rate = kFrameRates[static_cast<std::size_t>(config_.frameRateIndex)];
    return static_cast<double>(timeStamp) / rate;
}

// A false from update means outputs a motion module cannot carry; the filter is then rebuilt from
// this one sample.
inline bool MotionPacketProcessor::track(SecondOrderKalmanFilter& filter, double t, const Eigen::Vector3d& sample,
                                         const Noise& noise) {
    if (!filter.update(t, sample.x(), sample.y(), sample.z(), noise, step_)) [[unlikely]]
        restart(filter, t, sample, noise);
    return filter.lastTime() >= 0.0;  // before a finite sample there is no position to tell
}

void MotionPacketProcessor::restart(SecondOrderKalmanFilter& filter, double t, const Eigen::Vector3d& sample,
                                    const Noise& noise) {
    // Positions near the largest double overflowed the filter's arithmetic
    // (left alone it would carry NaN for good), or a track started from such
    // a position gives motion no float can carry.
    filter = SecondOrderKalmanFilter();
    // The filter now holds only this sample, with zero motion. A non-finite sample leaves it
    // unstarted, and track then returns false.
    filter.update(t, sample.x(), sample.y(), sample.z(), noise);
    overflowLog_.count();
}

void MotionPacketProcessor::processPacket(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < sizeof kSignature || std::memcmp(datagram.data(), kSignature, sizeof kSignature) != 0)
        return;
    if (!packetWriter_ || !moduleWriter_)
        createWriters();
    bool ok = false;
    {
        // New names of one packet reach the table in one reset.
        TrackablesList::Batch batch(trackables_);
        // The batch closes before the packet is either sent or dropped.
        ok = walk(datagram);
    }
    // A malformed packet sends nothing, although trackables learned or filters updated earlier in
    // the walk keep those changes.
    if (!ok) {
        ++dropped_;
        droppedLog_.count();
        return;
    }
    // Sent even when no trackable module was added.
    const std::vector<std::uint8_t>& output = packetWriter_->finish();
    if (send_)
        send_(output);
}

bool MotionPacketProcessor::walk(std::span<const std::uint8_t> d) {
    if (d.size() < pontel::zelpoHeaderSize)
        return false;
    // Cleared for each packet that passes the header size check.
    packetWriter_->reset();
    packetWriter_->setContext(static_cast<std::int32_t>(readU32(d.data() + kContextOffset)));
    // With zero modules the walk succeeds without reading the clock, and the packet carries only
    // the context.
    const unsigned count = d[kModuleCountOffset];
    if (count == 0)
        return true;
    // Noise and the clock reading are worked out once per packet and shared by all its trackables.
    const PacketState packet{Noise(config_.tuner), wholeSeconds(clock_())};
    std::size_t p = pontel::zelpoHeaderSize;
    for (unsigned i = 0; i < count; ++i) {
        // Each module needs its 3-byte head (type and 16-bit size) and its whole size inside the
        // datagram. For example, at p 18 a size of 40 needs 58 bytes.
        if (p + kModuleHead > d.size())
            return false;
        const std::uint8_t type = d[p];
        const std::size_t size = readU16(d.data() + p + 1);
        const std::size_t end = p + size;
        if (size < kModuleHead || end > d.size())
            return false;
        if (type == pontel::zelpoTrackable || type == pontel::zelpoTimedTrackable) {
            // Type, size, name length, name, [time stamp,] sub-module count.
            const std::size_t head = type == pontel::zelpoTimedTrackable ? 9 : 5;
            // size < 4 keeps the name-length byte at p+3 inside the module; then the name and the
            // head must fit as well.
            if (size < 4 || size < d[p + 3] + head)
                return false;
            // Untimed trackables are bounded but not processed.
            if (type == pontel::zelpoTimedTrackable && !processTrackable(d, p, end, packet))
                return false;
        }
        p = end;
    }
    return true;
}

bool MotionPacketProcessor::processTrackable(std::span<const std::uint8_t> d, std::size_t p, std::size_t end,
                                             const PacketState& packet) {
    // The name is at p+4, the time stamp follows it, the sub-module count is at p+8+n, and
    // sub-modules start at p+9+n; walk has checked that these lie inside the module.
    const std::size_t n = d[p + 3];
    const std::string_view name(reinterpret_cast<const char*>(d.data() + p + 4), n);
    const std::uint32_t timeStamp = readU32(d.data() + p + 4 + n);
    const unsigned subCount = d[p + n + 8];
    std::size_t q = p + n + 9;

    const std::int32_t mode = config_.trackableConfig.mode;
    TrackableInfo* info = trackables_.find(name);
    if (info == nullptr) {
        // In Lock mode an unknown name is skipped; in other modes it is learned up to the list
        // limit, and past that it is skipped and logged.
        if (mode == TrackableConfig::Lock)
            return true;
        if (trackables_.size() >= kMaxLearnedTrackables) {
            fullListLog_.count();
            return true;
        }
        name_.assign(name);
        info = &trackables_.add(name_);
    }
    if (!info->active) {
        // Seen all the same, so the time-out does not bring it back active.
        if (mode == TrackableConfig::AutoUpdate)
            info->lastSeen = packet.nowSeconds;
        // An inactive trackable gets no output module, which is not a failure.
        return true;
    }
    info->lastSeen = packet.nowSeconds;

    TrackableModuleWriter& writer = *moduleWriter_;
    // One module writer is reused for each trackable and is reset against the packet writer first.
    writer.reset(*packetWriter_);
    writer.setName(name);
    // Filter time comes from the frame counter at the configured frame rate.
    const double t = frameTimeSeconds(timeStamp);
    // In locals: the writes to the output could otherwise reach the configuration.
    const bool centroids = config_.outputBeaconPosition;
    const bool orientation = config_.outputOrientation;
    const bool leds = config_.outputLedPosition;
    const bool motion = config_.outputAccelerationVelocity;
    const bool raw = config_.outputRawPosition;
    // A motion sub-module whose filter has had no finite sample yet.
    bool untracked = false;
    // Sub-modules are bounded against the trackable module's end, not the datagram's.
    for (unsigned j = 0; j < subCount; ++j) {
        if (q + kModuleHead > end)
            return false;
        const std::uint8_t type = d[q];
        const std::size_t size = readU16(d.data() + q + 1);
        // Unknown types need only their head and are skipped.
        if (size < minimumSubModuleSize(type) || q + size > end)
            return false;
        const std::uint8_t* at = d.data() + q;
        if (type == pontel::zelpoCentroid && centroids) {
            const std::uint16_t latency = readU16(at + 3);
            const Eigen::Vector3d position = readTriple(at + 5);
            SecondOrderKalmanFilter& filter = *info->centroidFilter;
            // The filter is updated even when motion output is off, so it keeps tracking while
            // only positions are written.
            const bool tracked = track(filter, t, position, packet.noise);
            if (!motion)
                writer.addCentroidPosition(position, latency);
            else if (tracked)
                writer.addCentroidMotion(raw ? position : filter.position(), filter.acceleration(), filter.velocity());
            else
                untracked = true;
        } else if (type == pontel::zelpoQuaternion && orientation) {
            // The quaternion's w is read at offset 29 and passed first; x, y and z are at 5, 13
            // and 21; the latency is at 3.
            writer.addOrientation(readDouble(at + 29), readDouble(at + 5), readDouble(at + 13), readDouble(at + 21),
                                  readU16(at + 3));
        } else if (type == pontel::zelpoLed && leds) {
            const std::uint8_t led = at[29];
            // Only LED indices 0 to 2 are used; other indices are skipped without error.
            if (led <= 2) {
                const std::uint16_t latency = readU16(at + 3);
                const Eigen::Vector3d position = readTriple(at + 5);
                // The trackable's filters share step_: after one filter works out a step for this
                // time, the others reuse it while their covariance matches.
                SecondOrderKalmanFilter& filter = *info->ledFilters[led];
                const bool tracked = track(filter, t, position, packet.noise);
                if (!motion)
                    writer.addLedPosition(position, latency, led);
                else if (tracked)
                    writer.addLedMotion(raw ? position : filter.position(), filter.acceleration(), filter.velocity(),
                                        led);
                else
                    untracked = true;
            }
        }
        q += size;
    }
    // A trackable that has not yet had one finite position stays out of the output.
    if (untracked && writer.subModuleCount() == 0)
        return true;
    // A module that does not fit the output packet is counted and logged, but the input packet is
    // still accepted.
    if (!packetWriter_->addModule(writer, timeStamp)) {
        ++leftOut_;
        leftOutLog_.count();
    }
    return true;
}

}  // namespace relay
