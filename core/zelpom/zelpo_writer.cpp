#include "core/zelpom/zelpo_writer.h"

#include <cstring>

namespace pontel {

namespace {
constexpr std::uint16_t integerSignature = 0x4154;
constexpr std::uint16_t floatSignature = 0x4334;
}  // namespace

void initZelpoHeader(std::uint8_t* header, bool integerNetworkOrder, bool floatNetworkOrder) {
    header[0] = static_cast<std::uint8_t>(integerNetworkOrder ? integerSignature >> 8 : integerSignature);
    header[1] = static_cast<std::uint8_t>(integerNetworkOrder ? integerSignature : integerSignature >> 8);
    header[2] = static_cast<std::uint8_t>(floatNetworkOrder ? floatSignature >> 8 : floatSignature);
    header[3] = static_cast<std::uint8_t>(floatNetworkOrder ? floatSignature : floatSignature >> 8);
    header[4] = 0x00;  // the version reads 00 02 in either order
    header[5] = 0x02;
    header[10] = 0;  // packet format
}

std::uint16_t ZelpoWriter::toIntegerOrder(std::uint16_t value) const {
    return format_.integerNetworkOrder ? static_cast<std::uint16_t>(value << 8 | value >> 8) : value;
}

std::array<std::uint8_t, 8> ZelpoWriter::toFloatOrder(double value) const {
    std::array<std::uint8_t, 8> bytes;
    storeDouble(bytes.data(), value);
    return bytes;
}

// Fields are stored byte by byte, so the output does not depend on the host's
// order; the compiler merges these into single stores.
void ZelpoWriter::storeU16(std::uint8_t* at, std::uint16_t v) const {
    const std::uint16_t wire = toIntegerOrder(v);
    at[0] = static_cast<std::uint8_t>(wire);
    at[1] = static_cast<std::uint8_t>(wire >> 8);
}

void ZelpoWriter::storeU32(std::uint8_t* at, std::uint32_t v) const {
    for (int i = 0; i < 4; ++i) {
        const int shift = format_.integerNetworkOrder ? 8 * (3 - i) : 8 * i;
        at[i] = static_cast<std::uint8_t>(v >> shift);
    }
}

void ZelpoWriter::storeDouble(std::uint8_t* at, double v) const {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (format_.floatNetworkOrder) {
        for (int i = 0; i < 8; ++i)
            at[i] = static_cast<std::uint8_t>(bits >> (8 * (7 - i)));
    } else {
        for (int i = 0; i < 8; ++i)
            at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

void ZelpoWriter::storePosition(std::uint8_t* at, const Eigen::Vector3d& p) const {
    storeDouble(at, p.x());
    if (format_.screenPosition) {
        storeDouble(at + 8, p.z());
        storeDouble(at + 16, -p.y());
    } else {
        storeDouble(at + 8, p.y());
        storeDouble(at + 16, p.z());
    }
}

namespace {
// Room for one more field or sub-module at the end of `out`.
std::uint8_t* grow(std::vector<std::uint8_t>& out, std::size_t n) {
    const std::size_t at = out.size();
    out.resize(at + n);
    return out.data() + at;
}
}  // namespace

std::uint8_t* ZelpoWriter::appendSubModuleHead(std::vector<std::uint8_t>& out, std::uint8_t type, std::size_t size,
                                               std::uint16_t latency) const {
    std::uint8_t* at = grow(out, size);
    at[0] = type;
    storeU16(at + 1, static_cast<std::uint16_t>(size));
    storeU16(at + 3, latency);
    return at;
}

void ZelpoWriter::appendCentroid(std::vector<std::uint8_t>& out, std::uint16_t latency,
                                 const Eigen::Vector3d& p) const {
    std::uint8_t* at = appendSubModuleHead(out, zelpoCentroid, zelpoCentroidSize, latency);
    storePosition(at + 5, p);
}

void ZelpoWriter::appendQuaternion(std::vector<std::uint8_t>& out, std::uint16_t latency,
                                   const Eigen::Quaterniond& q) const {
    std::uint8_t* at = appendSubModuleHead(out, zelpoQuaternion, zelpoQuaternionSize, latency);
    storeDouble(at + 5, q.x());
    storeDouble(at + 13, q.y());
    storeDouble(at + 21, q.z());
    storeDouble(at + 29, q.w());
}

void ZelpoWriter::appendEuler(std::vector<std::uint8_t>& out, std::uint16_t latency,
                              const Eigen::Vector3d& angles) const {
    std::uint8_t* at = appendSubModuleHead(out, zelpoEuler, zelpoEulerSize, latency);
    storeU16(at + 5, zelpoEulerOrder);
    storeDouble(at + 7, angles.x());
    storeDouble(at + 15, angles.y());
    storeDouble(at + 23, angles.z());
}

void ZelpoWriter::appendLed(std::vector<std::uint8_t>& out, std::uint16_t latency, const Eigen::Vector3d& p,
                            std::uint8_t ledIndex) const {
    std::uint8_t* at = appendSubModuleHead(out, zelpoLed, zelpoLedSize, latency);
    storePosition(at + 5, p);
    at[29] = ledIndex;
}

bool ZelpoWriter::appendTrackable(std::vector<std::uint8_t>& out, std::uint8_t type, std::string_view name,
                                  std::uint32_t timeStamp, std::uint8_t subModuleCount,
                                  std::initializer_list<std::span<const std::uint8_t>> subModules) const {
    if (name.size() > 0xFF)
        return false;
    std::uint64_t size = 3 + 1 + name.size() + (type == zelpoTimedTrackable ? 4 : 0) + 1;
    for (const auto& part : subModules)
        size += part.size();
    if (size > 0xFFFF)
        return false;
    std::uint8_t* at = grow(out, static_cast<std::size_t>(size));
    *at++ = type;
    storeU16(at, static_cast<std::uint16_t>(size));
    at += 2;
    *at++ = static_cast<std::uint8_t>(name.size());
    if (!name.empty())
        std::memcpy(at, name.data(), name.size());
    at += name.size();
    if (type == zelpoTimedTrackable) {
        storeU32(at, timeStamp);
        at += 4;
    }
    *at++ = subModuleCount;
    for (const auto& part : subModules) {
        if (!part.empty())
            std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    return true;
}

bool ZelpoWriter::writePacket(std::vector<std::uint8_t>& out, std::uint32_t packetId, std::int32_t context,
                              std::uint8_t moduleCount, std::span<const std::uint8_t> payload) const {
    out.clear();
    const std::uint64_t size = zelpoHeaderSize + static_cast<std::uint64_t>(payload.size());
    if (size > 0xFFFF)
        return false;
    out.resize(zelpoHeaderSize);
    initZelpoHeader(out.data(), format_.integerNetworkOrder, format_.floatNetworkOrder);
    storeU32(out.data() + 6, packetId);
    storeU16(out.data() + 11, static_cast<std::uint16_t>(size));
    storeU32(out.data() + 13, static_cast<std::uint32_t>(context));
    out[17] = moduleCount;
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}

}  // namespace pontel
