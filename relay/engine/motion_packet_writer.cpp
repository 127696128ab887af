/*
 * Builds ZelpoM trackable modules and whole packets byte by byte. A TrackableModuleWriter works on
 * a span from start_ to end_ in one of two buffers: its own, or a MotionPacketWriter's datagram.
 * start() reserves the head, and the add calls append sub-modules behind it. finish() then writes
 * the head over the reserved bytes once the name, size and sub-module count are known.
 * MotionPacketWriter keeps the committed length size_. A module begun by reset(packet) lies just
 * past it and is committed by addModule, or overwritten by the next reset. Wire forms come from
 * the processor and ZelpoWriter forms from the SysConfig, both read at each call.
 */
#include "relay/engine/motion_packet_writer.h"

#include "relay/engine/motion_packet_processor.h"

#include <Eigen/Geometry>

#include <cmath>
#include <cstring>

namespace relay {

namespace {

// Room added at a time to the buffer a module is written into: zeroed by the
// vector, so no more than a few modules' worth.
constexpr std::size_t kRoom = 1024;

// Host (little-endian) bytes of a value already in its wire form.
template <class U>
inline void storeLittle(std::uint8_t* at, U value) {
    // Byte i takes bits 8i and up, so the wire value goes out as its host little-endian bytes. A
    // value already swapped for big-endian therefore lands most significant byte first.
    for (std::size_t i = 0; i < sizeof(U); ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TrackableModuleWriter::TrackableModuleWriter(const SysConfig& config, const MotionPacketProcessor& processor)
    : config_(config), processor_(processor), out_(&module_) {
    // A fresh writer already holds a started, empty module in its own buffer.
    start(module_, 0);
}

pontel::ZelpoWriter TrackableModuleWriter::zelpo() const {
    return pontel::ZelpoWriter({config_.integerBigEndian, config_.floatBigEndian, config_.screenCoordinates});
}

void TrackableModuleWriter::start(std::vector<std::uint8_t>& out, std::size_t at) {
    out_ = &out;
    start_ = end_ = at;
    nameSize_ = 0;
    // The head's form is fixed from the configuration here. finish() compares again and inserts or
    // removes the time stamp's bytes if "Time Stamp" changed in between.
    timed_ = config_.outputTimeStamp;
    subModuleCount_ = 0;
    append(headSize());  // filled in by setName and finish
}

void TrackableModuleWriter::reset() { start(module_, 0); }

void TrackableModuleWriter::reset(MotionPacketWriter& packet) { start(packet.datagram_, packet.size_); }

// Resizing the vector can move its storage, so pointers from earlier append calls go stale; every
// write reads out_->data() afresh. The kRoom extra bytes keep most later appends from resizing.
void TrackableModuleWriter::grow(std::size_t n) { out_->resize(end_ + n + kRoom); }

void TrackableModuleWriter::resize(std::size_t offset, std::size_t from, std::size_t to) {
    // The bytes behind the resized span are measured before end_ changes. Example: offset 4, from
    // 3 to 5, in a 40-byte module. Then tail = 40 - 7 = 33 bytes move from offset 7 to offset 9,
    // and the module grows to 42.
    const std::size_t tail = end_ - (start_ + offset + from);
    if (to > from)
        append(to - from);
    else
        end_ -= from - to;
    std::uint8_t* at = out_->data() + start_ + offset;
    std::memmove(at + to, at + from, tail);
}

void TrackableModuleWriter::setName(std::string_view name) {
    if (name.size() != nameSize_) {
        if (end_ == start_ + headSize()) {
            // Nothing written after the head yet: only its length changes.
            if (name.size() > nameSize_)
                append(name.size() - nameSize_);
            else
                end_ -= nameSize_ - name.size();
        } else {
            // Sub-modules already follow the head, so they move to let the name's span take its
            // new length.
            resize(4, nameSize_, name.size());
        }
        nameSize_ = name.size();
    }
    // The name sits at byte 4 of the module, where finish() reads it back for the head.
    if (!name.empty())
        std::memcpy(out_->data() + start_ + 4, name.data(), name.size());
}

std::size_t TrackableModuleWriter::finish(std::uint32_t timeStamp) {
    if (timed_ != config_.outputTimeStamp) {
        // The time stamp's 4 bytes sit right after the name. A module begun untimed and finished
        // with "Time Stamp" on gets them inserted there (from 0 to 4); the reverse case removes
        // them.
        resize(4 + nameSize_, timed_ ? 4 : 0, timed_ ? 0 : 4);
        timed_ = !timed_;
    }
    const std::size_t size = end_ - start_;
    // A length over 65535 cannot go in the 16-bit size field, and a name over 255 bytes is refused
    // as well. A return of 0 tells both callers to drop the module.
    if (size > 0xFFFF || nameSize_ > 0xFF)
        return 0;
    std::uint8_t* at = out_->data() + start_;
    // The name is in place already: the head writes it over itself.
    const std::string_view name(reinterpret_cast<const char*>(at + 4), nameSize_);
    zelpo().putTrackableHead(at, type(), static_cast<std::uint16_t>(size), name, timeStamp, subModuleCount_);
    return size;
}

void TrackableModuleWriter::addCentroidPosition(const Eigen::Vector3d& position, std::uint16_t latency) {
    // append hands out room of exactly the sub-module's size. The ZelpoWriter fills it at once,
    // before any later append can move the buffer.
    zelpo().putCentroid(append(pontel::zelpoCentroidSize), latency, position);
    ++subModuleCount_;
}

void TrackableModuleWriter::addLedPosition(const Eigen::Vector3d& position, std::uint16_t latency,
                                           std::uint8_t ledIndex) {
    zelpo().putLed(append(pontel::zelpoLedSize), latency, position, ledIndex);
    ++subModuleCount_;
}

void TrackableModuleWriter::appendMotion(std::uint8_t type, std::size_t size, const Eigen::Vector3d& position,
                                         const Eigen::Vector3d& acceleration, const Eigen::Vector3d& velocity) {
    const MotionPacketProcessor& wire = processor_;
    // Screen axes: (x, y, z) is written as (x, z, -y).
    const bool screen = config_.screenCoordinates;
    const int second = screen ? 2 : 1;
    const int third = screen ? 1 : 2;
    // -y: the sign bit flipped (in the wire bits of -0), as negation does; a
    // multiplication by -1 would quiet a NaN and keep its sign.
    const std::uint64_t minus64 = screen ? wire.toWireDouble(-0.0) : 0;
    const std::uint32_t minus32 = screen ? wire.toWireFloat(-0.0f) : 0;
    // Every field is turned into its wire bits before any room is taken. The XOR with the wire
    // bits of -0 flips only the sign bit, in either byte order.
    const std::uint16_t sizeField = wire.toWire16(static_cast<std::uint16_t>(size));
    const std::uint64_t p[3] = {wire.toWireDouble(position[0]), wire.toWireDouble(position[second]),
                                wire.toWireDouble(position[third]) ^ minus64};
    const std::uint32_t a[3] = {wire.toWireFloat(static_cast<float>(acceleration[0])),
                                wire.toWireFloat(static_cast<float>(acceleration[second])),
                                wire.toWireFloat(static_cast<float>(acceleration[third])) ^ minus32};
    const std::uint32_t v[3] = {wire.toWireFloat(static_cast<float>(velocity[0])),
                                wire.toWireFloat(static_cast<float>(velocity[second])),
                                wire.toWireFloat(static_cast<float>(velocity[third])) ^ minus32};
    // Layout: type at 0, size at 1, three position doubles at 3, three acceleration floats at 27,
    // three velocity floats at 39, 51 bytes in all. With screen axes, the position (1, 2, 3) is
    // written as (1, 3, -2).
    std::uint8_t* at = append(size);
    at[0] = type;
    storeLittle(at + 1, sizeField);
    for (int i = 0; i < 3; ++i) {
        storeLittle(at + 3 + 8 * i, p[i]);
        storeLittle(at + 27 + 4 * i, a[i]);
        storeLittle(at + 39 + 4 * i, v[i]);
    }
    ++subModuleCount_;
}

void TrackableModuleWriter::addCentroidMotion(const Eigen::Vector3d& position, const Eigen::Vector3d& acceleration,
                                              const Eigen::Vector3d& velocity) {
    appendMotion(kCentroidMotionType, kCentroidMotionSize, position, acceleration, velocity);
}

void TrackableModuleWriter::addLedMotion(const Eigen::Vector3d& position, const Eigen::Vector3d& acceleration,
                                         const Eigen::Vector3d& velocity, std::uint8_t ledIndex) {
    appendMotion(kLedMotionType, kLedMotionSize, position, acceleration, velocity);
    // The LED motion module is one byte longer than the centroid one (52 against 51). appendMotion
    // leaves that last byte unwritten, and the LED index goes there.
    out_->data()[end_ - 1] = ledIndex;
}

void TrackableModuleWriter::addOrientation(double qw, double qx, double qy, double qz, std::uint16_t latency) {
    if (!config_.outputOrientation)
        return;
    const Eigen::Quaterniond q(qw, qx, qy, qz);
    if (config_.orientationAsQuaternion) {
        zelpo().putQuaternion(append(pontel::zelpoQuaternionSize), latency, q);
        ++subModuleCount_;
        return;
    }
    // Not normalised: the angles are those of the matrix the quaternion gives.
    // They are computed, so a NaN among them goes out as the fixed one.
    const Eigen::Vector3d angles = q.toRotationMatrix().eulerAngles(0, 1, 2).unaryExpr(&pontel::fixedNaN);
    if (std::isnan(angles[0]))
        return;
    zelpo().putEuler(append(pontel::zelpoEulerSize), kEulerLatency, angles);
    ++subModuleCount_;
}

const std::vector<std::uint8_t>& TrackableModuleWriter::build(std::uint32_t timeStamp) {
    const std::size_t size = finish(timeStamp);
    // A module written into a datagram is copied out here, so build() still returns a buffer of
    // its own.
    if (out_ != &module_) {
        module_.assign(out_->begin() + static_cast<std::ptrdiff_t>(start_),
                       out_->begin() + static_cast<std::ptrdiff_t>(start_ + size));
        return module_;
    }
    // In its own buffer the module starts at 0, so trimming to its length leaves exactly the
    // module. A refused module (size 0) leaves the buffer empty.
    module_.resize(size);
    return module_;
}

MotionPacketWriter::MotionPacketWriter(const SysConfig& config, const MotionPacketProcessor& processor)
    : config_(config), processor_(processor) {
    // Capacity for the largest datagram plus one room step, so modules written straight in usually
    // need no reallocation.
    datagram_.reserve(kMaxDatagramSize + kRoom);
    datagram_.resize(pontel::zelpoHeaderSize);
}

void MotionPacketWriter::reset() {
    context_ = -1;
    moduleCount_ = 0;
    size_ = pontel::zelpoHeaderSize;
}

bool MotionPacketWriter::addModule(const std::vector<std::uint8_t>& module) {
    // The 255 limit matches the one-byte module count that finish() writes.
    if (module.empty() || moduleCount_ >= 0xFF || size_ + module.size() > kMaxDatagramSize)
        return false;
    // Cuts off any module left half-written past size_ before the new bytes go in.
    datagram_.resize(size_);
    datagram_.insert(datagram_.end(), module.begin(), module.end());
    size_ += module.size();
    ++moduleCount_;
    return true;
}

bool MotionPacketWriter::addModule(TrackableModuleWriter& module, std::uint32_t timeStamp) {
    if (module.out_ != &datagram_ || module.start_ != size_)
        return false;  // not started in this packet, or overtaken by another module
    const std::size_t size = module.finish(timeStamp);
    // On refusal size_ stays where it was, so the module's bytes past it count for nothing and the
    // next module overwrites them.
    if (size == 0 || moduleCount_ >= 0xFF || size_ + size > kMaxDatagramSize)
        return false;
    size_ += size;
    ++moduleCount_;
    return true;
}

const std::vector<std::uint8_t>& MotionPacketWriter::finish() {
    // The counter is raised before the header is written, so the first packet carries counter 1.
    ++packetCounter_;
    // Drops any module begun but not added.
    datagram_.resize(size_);
    const pontel::ZelpoWriter zelpo({config_.integerBigEndian, config_.floatBigEndian, config_.screenCoordinates});
    zelpo.putHeader(datagram_.data(), packetCounter_, context_, static_cast<std::uint8_t>(moduleCount_),
                    static_cast<std::uint16_t>(size_));
    return datagram_;
}

}  // namespace relay
