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
    for (std::size_t i = 0; i < sizeof(U); ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TrackableModuleWriter::TrackableModuleWriter(const SysConfig& config, const MotionPacketProcessor& processor)
    : config_(config), processor_(processor), out_(&module_) {
    start(module_, 0);
}

void TrackableModuleWriter::start(std::vector<std::uint8_t>& out, std::size_t at) {
    out_ = &out;
    start_ = end_ = at;
    nameSize_ = 0;
    timed_ = config_.outputTimeStamp;
    subModuleCount_ = 0;
    append(headSize());  // filled in by setName and finish
}

void TrackableModuleWriter::reset() { start(module_, 0); }

void TrackableModuleWriter::reset(MotionPacketWriter& packet) { start(packet.datagram_, packet.size_); }

void TrackableModuleWriter::grow(std::size_t n) { out_->resize(end_ + n + kRoom); }

void TrackableModuleWriter::resize(std::size_t offset, std::size_t from, std::size_t to) {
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
            resize(4, nameSize_, name.size());
        }
        nameSize_ = name.size();
    }
    if (!name.empty())
        std::memcpy(out_->data() + start_ + 4, name.data(), name.size());
}

std::size_t TrackableModuleWriter::finish(std::uint32_t timeStamp) {
    if (timed_ != config_.outputTimeStamp) {
        resize(4 + nameSize_, timed_ ? 4 : 0, timed_ ? 0 : 4);
        timed_ = !timed_;
    }
    const std::size_t size = end_ - start_;
    if (size > 0xFFFF || nameSize_ > 0xFF)
        return 0;
    std::uint8_t* at = out_->data() + start_;
    at[0] = timed_ ? pontel::zelpoTimedTrackable : pontel::zelpoTrackable;
    storeLittle(at + 1, processor_.toWire16(static_cast<std::uint16_t>(size)));
    at[3] = static_cast<std::uint8_t>(nameSize_);
    at += 4 + nameSize_;
    if (timed_) {
        storeLittle(at, processor_.toWire32(timeStamp));
        at += 4;
    }
    *at = subModuleCount_;
    return size;
}

void TrackableModuleWriter::appendPosition(std::uint8_t type, std::size_t size, const Eigen::Vector3d& position,
                                           std::uint16_t latency) {
    const MotionPacketProcessor& wire = processor_;
    // Screen axes: (x, y, z) is written as (x, z, -y).
    const bool screen = config_.screenCoordinates;
    const std::uint16_t sizeField = wire.toWire16(static_cast<std::uint16_t>(size));
    const std::uint16_t latencyField = wire.toWire16(latency);
    const std::uint64_t x = wire.toWireDouble(position.x());
    const std::uint64_t y = wire.toWireDouble(screen ? position.z() : position.y());
    const std::uint64_t z = wire.toWireDouble(screen ? -position.y() : position.z());
    std::uint8_t* at = append(size);
    at[0] = type;
    storeLittle(at + 1, sizeField);
    storeLittle(at + 3, latencyField);
    storeLittle(at + 5, x);
    storeLittle(at + 13, y);
    storeLittle(at + 21, z);
    ++subModuleCount_;
}

void TrackableModuleWriter::addCentroidPosition(const Eigen::Vector3d& position, std::uint16_t latency) {
    appendPosition(pontel::zelpoCentroid, pontel::zelpoCentroidSize, position, latency);
}

void TrackableModuleWriter::addLedPosition(const Eigen::Vector3d& position, std::uint16_t latency,
                                           std::uint8_t ledIndex) {
    appendPosition(pontel::zelpoLed, pontel::zelpoLedSize, position, latency);
    out_->data()[end_ - 1] = ledIndex;
}

void TrackableModuleWriter::appendMotion(std::uint8_t type, std::size_t size, const Eigen::Vector3d& position,
                                         const Eigen::Vector3d& acceleration, const Eigen::Vector3d& velocity) {
    const MotionPacketProcessor& wire = processor_;
    // Screen axes: (x, y, z) is written as (x, z, -y).
    const bool screen = config_.screenCoordinates;
    const int second = screen ? 2 : 1;
    const int third = screen ? 1 : 2;
    const double sign = screen ? -1.0 : 1.0;
    const std::uint16_t sizeField = wire.toWire16(static_cast<std::uint16_t>(size));
    const std::uint64_t p[3] = {wire.toWireDouble(position[0]), wire.toWireDouble(position[second]),
                                wire.toWireDouble(sign * position[third])};
    const std::uint32_t a[3] = {wire.toWireFloat(static_cast<float>(acceleration[0])),
                                wire.toWireFloat(static_cast<float>(acceleration[second])),
                                wire.toWireFloat(static_cast<float>(sign * acceleration[third]))};
    const std::uint32_t v[3] = {wire.toWireFloat(static_cast<float>(velocity[0])),
                                wire.toWireFloat(static_cast<float>(velocity[second])),
                                wire.toWireFloat(static_cast<float>(sign * velocity[third]))};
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
    out_->data()[end_ - 1] = ledIndex;
}

void TrackableModuleWriter::addOrientation(double qw, double qx, double qy, double qz, std::uint16_t latency) {
    if (!config_.outputOrientation)
        return;
    const MotionPacketProcessor& wire = processor_;
    if (config_.orientationAsQuaternion) {
        const std::uint16_t sizeField = wire.toWire16(static_cast<std::uint16_t>(pontel::zelpoQuaternionSize));
        const std::uint16_t latencyField = wire.toWire16(latency);
        const std::uint64_t q[4] = {wire.toWireDouble(qx), wire.toWireDouble(qy), wire.toWireDouble(qz),
                                    wire.toWireDouble(qw)};
        std::uint8_t* at = append(pontel::zelpoQuaternionSize);
        at[0] = pontel::zelpoQuaternion;
        storeLittle(at + 1, sizeField);
        storeLittle(at + 3, latencyField);
        for (int i = 0; i < 4; ++i)
            storeLittle(at + 5 + 8 * i, q[i]);
        ++subModuleCount_;
        return;
    }
    // Not normalised: the angles are those of the matrix the quaternion gives.
    const Eigen::Vector3d angles = Eigen::Quaterniond(qw, qx, qy, qz).toRotationMatrix().eulerAngles(0, 1, 2);
    if (std::isnan(angles[0]))
        return;
    const std::uint16_t sizeField = wire.toWire16(static_cast<std::uint16_t>(pontel::zelpoEulerSize));
    const std::uint16_t latencyField = wire.toWire16(kEulerLatency);
    const std::uint16_t orderField = wire.toWire16(pontel::zelpoEulerOrder);
    std::uint8_t* at = append(pontel::zelpoEulerSize);
    at[0] = pontel::zelpoEuler;
    storeLittle(at + 1, sizeField);
    storeLittle(at + 3, latencyField);
    storeLittle(at + 5, orderField);
    for (int i = 0; i < 3; ++i)
        storeLittle(at + 7 + 8 * i, wire.toWireDouble(angles[i]));
    ++subModuleCount_;
}

const std::vector<std::uint8_t>& TrackableModuleWriter::build(std::uint32_t timeStamp) {
    const std::size_t size = finish(timeStamp);
    if (out_ != &module_) {
        module_.assign(out_->begin() + static_cast<std::ptrdiff_t>(start_),
                       out_->begin() + static_cast<std::ptrdiff_t>(start_ + size));
        return module_;
    }
    module_.resize(size);
    return module_;
}

MotionPacketWriter::MotionPacketWriter(const SysConfig& config, const MotionPacketProcessor& processor)
    : config_(config), processor_(processor) {
    datagram_.reserve(kMaxDatagramSize + kRoom);
    datagram_.resize(pontel::zelpoHeaderSize);
}

void MotionPacketWriter::reset() {
    context_ = -1;
    moduleCount_ = 0;
    size_ = pontel::zelpoHeaderSize;
}

bool MotionPacketWriter::addModule(const std::vector<std::uint8_t>& module) {
    if (module.empty() || moduleCount_ >= 0xFF || size_ + module.size() > kMaxDatagramSize)
        return false;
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
    if (size == 0 || moduleCount_ >= 0xFF || size_ + size > kMaxDatagramSize)
        return false;
    size_ += size;
    ++moduleCount_;
    return true;
}

const std::vector<std::uint8_t>& MotionPacketWriter::finish() {
    ++packetCounter_;
    datagram_.resize(size_);
    std::uint8_t* at = datagram_.data();
    pontel::initZelpoHeader(at, config_.integerBigEndian, config_.floatBigEndian);
    storeLittle(at + 6, processor_.toWire32(packetCounter_));
    storeLittle(at + 11, processor_.toWire16(static_cast<std::uint16_t>(size_)));
    storeLittle(at + 13, processor_.toWire32(static_cast<std::uint32_t>(context_)));
    at[17] = static_cast<std::uint8_t>(moduleCount_);
    return datagram_;
}

}  // namespace relay
