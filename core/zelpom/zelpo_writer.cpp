/*
 * Builds ZelpoM packets byte by byte in caller-owned vectors. Each append method grows the vector
 * by a sub-module's fixed size, and the matching inline put method from the header fills that
 * room. appendTrackable puts a trackable head in front of sub-module byte ranges that were built
 * earlier, and writePacket puts the 18-byte header in front of a finished payload. The byte order
 * of integers and of doubles comes from the writer's ZelpoFormat. Module and packet sizes are
 * 16-bit fields, so both checks against 0xFFFF run before anything is written.
 */
#include "core/zelpom/zelpo_writer.h"

#include <cstring>

namespace pontel {

namespace {
// Each signature goes out low byte first unless its network-order flag is set, so header bytes 0–1
// show a reader the integer order and bytes 2–3 show the float order.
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
    // Bytes 6–9 and 11–17 are left for putHeader to fill.
    header[10] = 0;  // packet format
}

// Goes straight to putDouble, so the bytes follow floatNetworkOrder but fixNaNs is not applied,
// unlike the sub-module writers that use putDoubles.
std::array<std::uint8_t, 8> ZelpoWriter::toFloatOrder(double value) const {
    std::array<std::uint8_t, 8> bytes;
    putDouble(bytes.data(), value);
    return bytes;
}

namespace {
// Room for one more field or sub-module at the end of `out`.
std::uint8_t* grow(std::vector<std::uint8_t>& out, std::size_t n) {
    // resize zero-fills the new bytes, and each put method then overwrites all of them. For
    // example, a centroid is a 5-byte head plus three 8-byte doubles, 29 bytes in all. The
    // returned pointer stays valid only until out reallocates.
    const std::size_t at = out.size();
    out.resize(at + n);
    return out.data() + at;
}
}  // namespace

void ZelpoWriter::appendCentroid(std::vector<std::uint8_t>& out, std::uint16_t latency,
                                 const Eigen::Vector3d& p) const {
    putCentroid(grow(out, zelpoCentroidSize), latency, p);
}

void ZelpoWriter::appendQuaternion(std::vector<std::uint8_t>& out, std::uint16_t latency,
                                   const Eigen::Quaterniond& q) const {
    putQuaternion(grow(out, zelpoQuaternionSize), latency, q);
}

void ZelpoWriter::appendEuler(std::vector<std::uint8_t>& out, std::uint16_t latency,
                              const Eigen::Vector3d& angles) const {
    putEuler(grow(out, zelpoEulerSize), latency, angles);
}

void ZelpoWriter::appendLed(std::vector<std::uint8_t>& out, std::uint16_t latency, const Eigen::Vector3d& p,
                            std::uint8_t ledIndex) const {
    putLed(grow(out, zelpoLedSize), latency, p, ledIndex);
}

bool ZelpoWriter::appendTrackable(std::vector<std::uint8_t>& out, std::uint8_t type, std::string_view name,
                                  std::uint32_t timeStamp, std::uint8_t subModuleCount,
                                  std::initializer_list<std::span<const std::uint8_t>> subModules) const {
    // The name's length is stored in one byte, so 255 characters is the most. The check runs
    // before out is touched, so a failure appends nothing.
    if (name.size() > 0xFF)
        return false;
    // The sum is 64-bit, so many part sizes cannot wrap before the 0xFFFF check. A timed trackable
    // named "B1" with one centroid has a head of 3+1+2+4+1 = 11 bytes, giving 40 in all.
    std::uint64_t size = trackableHeadSize(type, name.size());
    for (const auto& part : subModules)
        size += part.size();
    if (size > 0xFFFF)
        return false;
    std::uint8_t* at = grow(out, static_cast<std::size_t>(size));
    // subModuleCount is written as given and is not counted from subModules.
    at = putTrackableHead(at, type, static_cast<std::uint16_t>(size), name, timeStamp, subModuleCount);
    for (const auto& part : subModules) {
        // memcpy is skipped for an empty span, whose data() may be null; at then moves by zero.
        if (!part.empty())
            std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    return true;
}

void ZelpoWriter::putHeader(std::uint8_t* at, std::uint32_t packetId, std::int32_t context, std::uint8_t moduleCount,
                            std::uint16_t packetSize) const {
    // The layout is: 0–5 signatures and version, 6–9 packet ID, 10 format, 11–12 size, 13–16
    // context, 17 module count.
    initZelpoHeader(at, format_.integerNetworkOrder, format_.floatNetworkOrder);
    putU32(at + 6, packetId);
    putU16(at + 11, packetSize);
    // A negative context goes out as its two's-complement bits.
    putU32(at + 13, static_cast<std::uint32_t>(context));
    at[17] = moduleCount;
}

bool ZelpoWriter::writePacket(std::vector<std::uint8_t>& out, std::uint32_t packetId, std::int32_t context,
                              std::uint8_t moduleCount, std::span<const std::uint8_t> payload) const {
    // out is cleared first, so a false return leaves it empty.
    out.clear();
    // With the 18-byte header, a payload of 65517 bytes is the largest that passes.
    const std::uint64_t size = zelpoHeaderSize + static_cast<std::uint64_t>(payload.size());
    if (size > 0xFFFF)
        return false;
    // The header is laid into the first 18 bytes before the payload is appended after it.
    out.resize(zelpoHeaderSize);
    putHeader(out.data(), packetId, context, moduleCount, static_cast<std::uint16_t>(size));
    out.insert(out.end(), payload.begin(), payload.end());
    return true;
}

}  // namespace pontel
