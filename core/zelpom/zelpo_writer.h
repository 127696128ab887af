#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace pontel {

// The one quiet NaN written where arithmetic made a NaN: the sign and payload
// of such a NaN are the compiler's choice (the order of an operation's
// operands), and a peer must get the same bytes for one input from every build.
inline constexpr std::uint64_t fixedNaNBits = 0x7FF8000000000000;
inline double fixedNaN(double v) { return v != v ? std::bit_cast<double>(fixedNaNBits) : v; }
// Whether a group of values may hold a NaN, by one test of their sum: a NaN
// among them makes it one (so do opposite infinities; fixing each value then
// leaves them as they are).
template <class... Doubles>
bool anyNaN(Doubles... values) {
    return std::isnan((values + ...));
}

// How a ZelpoM writer lays out numbers and positions.
struct ZelpoFormat {
    bool integerNetworkOrder = false;  // 16- and 32-bit fields big-endian
    bool floatNetworkOrder = false;    // doubles big-endian
    bool screenPosition = false;       // positions written as (x, z, -y)
    // Every NaN written as the fixed one: for a writer whose values are all
    // computed. A writer that copies values keeps their NaNs as they came.
    bool fixNaNs = false;
};

inline constexpr std::size_t zelpoHeaderSize = 18;
inline constexpr int zelpoMaxModules = 254;  // a frame with more trackables sends no packet

enum ZelpoModuleType : std::uint8_t {
    zelpoTrackable = 0x01,
    zelpoTimedTrackable = 0x51,  // carries a time stamp
};

enum ZelpoSubModuleType : std::uint8_t {
    zelpoCentroid = 0x02,
    zelpoQuaternion = 0x03,
    zelpoEuler = 0x04,
    zelpoLed = 0x06,
};

inline constexpr std::size_t zelpoCentroidSize = 29;
inline constexpr std::size_t zelpoQuaternionSize = 37;
inline constexpr std::size_t zelpoEulerSize = 31;
inline constexpr std::size_t zelpoLedSize = 30;
inline constexpr std::uint16_t zelpoEulerOrder = 0x0123;

// Writes the signatures, the version and the packet format of an 18-byte header;
// the caller fills packet ID, size, context and module count.
void initZelpoHeader(std::uint8_t* header, bool integerNetworkOrder, bool floatNetworkOrder);

// Writes ZelpoM sub-modules, trackable modules and packets into caller-owned
// buffers, so a warm per-frame road appends without allocating.
class ZelpoWriter {
public:
    explicit ZelpoWriter(ZelpoFormat format) : format_(format) {}

    // A 16-bit value whose little-endian bytes are its bytes in the integer order.
    std::uint16_t toIntegerOrder(std::uint16_t value) const {
        return format_.integerNetworkOrder ? static_cast<std::uint16_t>(value << 8 | value >> 8) : value;
    }
    // The eight bytes of a double in the float order.
    std::array<std::uint8_t, 8> toFloatOrder(double value) const;

    void appendCentroid(std::vector<std::uint8_t>& out, std::uint16_t latency, const Eigen::Vector3d& p) const;
    void appendQuaternion(std::vector<std::uint8_t>& out, std::uint16_t latency, const Eigen::Quaterniond& q) const;
    void appendEuler(std::vector<std::uint8_t>& out, std::uint16_t latency, const Eigen::Vector3d& angles) const;
    void appendLed(std::vector<std::uint8_t>& out, std::uint16_t latency, const Eigen::Vector3d& p,
                   std::uint8_t ledIndex) const;

    // A trackable module: its head, then the sub-module byte ranges in the order
    // given. The time stamp is written only for zelpoTimedTrackable. Appends
    // nothing and returns false when the name or the module does not fit its field.
    bool appendTrackable(std::vector<std::uint8_t>& out, std::uint8_t type, std::string_view name,
                         std::uint32_t timeStamp, std::uint8_t subModuleCount,
                         std::initializer_list<std::span<const std::uint8_t>> subModules) const;

    // Header and payload as one datagram into `out` (replacing its contents).
    // Returns false, leaving `out` empty, when the packet size does not fit 16 bits.
    bool writePacket(std::vector<std::uint8_t>& out, std::uint32_t packetId, std::int32_t context,
                     std::uint8_t moduleCount, std::span<const std::uint8_t> payload) const;

    // In-place forms, for a writer that lays a whole packet out in one buffer
    // with room made beforehand: each writes at `at` and returns the byte
    // after what it wrote. Inline, as they run several times per trackable.
    std::uint8_t* putCentroid(std::uint8_t* at, std::uint16_t latency, const Eigen::Vector3d& p) const {
        putPosition(putSubModuleHead(at, zelpoCentroid, zelpoCentroidSize, latency), p);
        return at + zelpoCentroidSize;
    }
    std::uint8_t* putQuaternion(std::uint8_t* at, std::uint16_t latency, const Eigen::Quaterniond& q) const {
        putDoubles(putSubModuleHead(at, zelpoQuaternion, zelpoQuaternionSize, latency), q.x(), q.y(), q.z(), q.w());
        return at + zelpoQuaternionSize;
    }
    std::uint8_t* putEuler(std::uint8_t* at, std::uint16_t latency, const Eigen::Vector3d& angles) const {
        std::uint8_t* field = putSubModuleHead(at, zelpoEuler, zelpoEulerSize, latency);
        putU16(field, zelpoEulerOrder);
        putDoubles(field + 2, angles.x(), angles.y(), angles.z());
        return at + zelpoEulerSize;
    }
    std::uint8_t* putLed(std::uint8_t* at, std::uint16_t latency, const Eigen::Vector3d& p,
                         std::uint8_t ledIndex) const {
        putPosition(putSubModuleHead(at, zelpoLed, zelpoLedSize, latency), p);
        at[zelpoLedSize - 1] = ledIndex;
        return at + zelpoLedSize;
    }
    // Bytes of a trackable module before its sub-modules.
    static constexpr std::size_t trackableHeadSize(std::uint8_t type, std::size_t nameLength) {
        return 3 + 1 + nameLength + (type == zelpoTimedTrackable ? 4 : 0) + 1;
    }
    // A trackable module's head; `moduleSize` counts the whole module. The
    // name must fit its one-byte length.
    std::uint8_t* putTrackableHead(std::uint8_t* at, std::uint8_t type, std::uint16_t moduleSize, std::string_view name,
                                   std::uint32_t timeStamp, std::uint8_t subModuleCount) const {
        *at++ = type;
        putU16(at, moduleSize);
        at += 2;
        *at++ = static_cast<std::uint8_t>(name.size());
        for (const char c : name)  // a few characters: no library call
            *at++ = static_cast<std::uint8_t>(c);
        if (type == zelpoTimedTrackable) {
            putU32(at, timeStamp);
            at += 4;
        }
        *at++ = subModuleCount;
        return at;
    }
    // The 18-byte header of a packet of `packetSize` bytes.
    void putHeader(std::uint8_t* at, std::uint32_t packetId, std::int32_t context, std::uint8_t moduleCount,
                   std::uint16_t packetSize) const;

private:
    // Fields are stored byte by byte, so the output does not depend on the
    // host's order; the compiler merges these into single stores.
    void putU16(std::uint8_t* at, std::uint16_t v) const {
        const std::uint16_t wire = toIntegerOrder(v);
        at[0] = static_cast<std::uint8_t>(wire);
        at[1] = static_cast<std::uint8_t>(wire >> 8);
    }
    void putU32(std::uint8_t* at, std::uint32_t v) const {
        if (format_.integerNetworkOrder) {
            for (int i = 0; i < 4; ++i)
                at[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
        } else {
            for (int i = 0; i < 4; ++i)
                at[i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
    void putDouble(std::uint8_t* at, double v) const {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        if (format_.floatNetworkOrder) {
            for (int i = 0; i < 8; ++i)
                at[i] = static_cast<std::uint8_t>(bits >> (8 * (7 - i)));
        } else {
            for (int i = 0; i < 8; ++i)
                at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
    }
    // Doubles back to back; with fixNaNs a NaN among them goes out as the
    // fixed one.
    template <class... Doubles>
    void putDoubles(std::uint8_t* at, Doubles... values) const {
        if (format_.fixNaNs && anyNaN(values...)) [[unlikely]]
            ((values = fixedNaN(values)), ...);
        (putDouble(std::exchange(at, at + 8), values), ...);
    }
    void putPosition(std::uint8_t* at, const Eigen::Vector3d& p) const {
        if (format_.screenPosition)
            putDoubles(at, p.x(), p.z(), -p.y());
        else
            putDoubles(at, p.x(), p.y(), p.z());
    }
    // Type, size and latency of a sub-module; returns its first field after them.
    std::uint8_t* putSubModuleHead(std::uint8_t* at, std::uint8_t type, std::size_t size, std::uint16_t latency) const {
        at[0] = type;
        putU16(at + 1, static_cast<std::uint16_t>(size));
        putU16(at + 3, latency);
        return at + 5;
    }

    ZelpoFormat format_;
};

}  // namespace pontel
