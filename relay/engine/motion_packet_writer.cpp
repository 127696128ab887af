#include "relay/engine/motion_packet_writer.h"

#include "relay/engine/motion_packet_processor.h"

#include <Eigen/Geometry>

#include <cmath>
#include <cstring>

namespace relay {

namespace {

// Host (little-endian) bytes of a value already in its wire form.
template <class U>
void storeLittle(std::uint8_t* at, U value) {
    for (std::size_t i = 0; i < sizeof(U); ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TrackableModuleWriter::TrackableModuleWriter(const SysConfig& config, const MotionPacketProcessor& processor)
    : config_(config), processor_(processor) {}

pontel::ZelpoWriter TrackableModuleWriter::zelpo() const {
    return pontel::ZelpoWriter({config_.integerBigEndian, config_.floatBigEndian, config_.screenCoordinates});
}

void TrackableModuleWriter::reset() {
    name_.clear();
    subModuleCount_ = 0;
    subModules_.clear();
}

void TrackableModuleWriter::setName(std::string_view name) { name_.assign(name.begin(), name.end()); }

void TrackableModuleWriter::addCentroidPosition(const Eigen::Vector3d& position, std::uint16_t latency) {
    zelpo().appendCentroid(subModules_, latency, position);
    ++subModuleCount_;
}

void TrackableModuleWriter::addLedPosition(const Eigen::Vector3d& position, std::uint16_t latency,
                                           std::uint8_t ledIndex) {
    zelpo().appendLed(subModules_, latency, position, ledIndex);
    ++subModuleCount_;
}

void TrackableModuleWriter::appendMotion(std::uint8_t type, std::size_t size, const Eigen::Vector3d& position,
                                         const Eigen::Vector3d& acceleration, const Eigen::Vector3d& velocity) {
    const std::size_t start = subModules_.size();
    subModules_.resize(start + size);
    std::uint8_t* at = subModules_.data() + start;
    at[0] = type;
    storeLittle(at + 1, processor_.toWire16(static_cast<std::uint16_t>(size)));
    // Screen axes: (x, y, z) is written as (x, z, -y).
    const bool screen = config_.screenCoordinates;
    auto mapped = [screen](const Eigen::Vector3d& v) { return screen ? Eigen::Vector3d(v.x(), v.z(), -v.y()) : v; };
    const Eigen::Vector3d p = mapped(position);
    const Eigen::Vector3d a = mapped(acceleration);
    const Eigen::Vector3d v = mapped(velocity);
    for (int i = 0; i < 3; ++i) {
        storeLittle(at + 3 + 8 * i, processor_.toWireDouble(p[i]));
        storeLittle(at + 27 + 4 * i, processor_.toWireFloat(static_cast<float>(a[i])));
        storeLittle(at + 39 + 4 * i, processor_.toWireFloat(static_cast<float>(v[i])));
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
    subModules_.back() = ledIndex;
}

void TrackableModuleWriter::addOrientation(double qw, double qx, double qy, double qz, std::uint16_t latency) {
    if (!config_.outputOrientation)
        return;
    const Eigen::Quaterniond q(qw, qx, qy, qz);
    if (config_.orientationAsQuaternion) {
        zelpo().appendQuaternion(subModules_, latency, q);
        ++subModuleCount_;
        return;
    }
    // Not normalised: the angles are those of the matrix the quaternion gives.
    const Eigen::Vector3d angles = q.toRotationMatrix().eulerAngles(0, 1, 2);
    if (std::isnan(angles[0]))
        return;
    zelpo().appendEuler(subModules_, kEulerLatency, angles);
    ++subModuleCount_;
}

const std::vector<std::uint8_t>& TrackableModuleWriter::build(std::uint32_t timeStamp) {
    module_.clear();
    const std::uint8_t type = config_.outputTimeStamp ? pontel::zelpoTimedTrackable : pontel::zelpoTrackable;
    const std::string_view name(reinterpret_cast<const char*>(name_.data()), name_.size());
    zelpo().appendTrackable(module_, type, name, timeStamp, subModuleCount_, {subModules_});
    return module_;
}

MotionPacketWriter::MotionPacketWriter(const SysConfig& config, const MotionPacketProcessor& processor)
    : config_(config), processor_(processor) {}

void MotionPacketWriter::reset() {
    context_ = -1;
    moduleCount_ = 0;
    payload_.clear();
}

bool MotionPacketWriter::addModule(const std::vector<std::uint8_t>& module) {
    if (module.empty() || moduleCount_ >= 0xFF ||
        pontel::zelpoHeaderSize + payload_.size() + module.size() > kMaxDatagramSize)
        return false;
    payload_.insert(payload_.end(), module.begin(), module.end());
    ++moduleCount_;
    return true;
}

void MotionPacketWriter::build(std::vector<std::uint8_t>& out) {
    ++packetCounter_;
    const pontel::ZelpoWriter zelpo({config_.integerBigEndian, config_.floatBigEndian, config_.screenCoordinates});
    zelpo.writePacket(out, packetCounter_, context_, static_cast<std::uint8_t>(moduleCount_), payload_);
}

}  // namespace relay
