#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace pontel {

// How a ZelpoM writer lays out numbers and positions.
struct ZelpoFormat {
    bool integerNetworkOrder = false;  // 16- and 32-bit fields big-endian
    bool floatNetworkOrder = false;    // doubles big-endian
    bool screenPosition = false;       // positions written as (x, z, -y)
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
    std::uint16_t toIntegerOrder(std::uint16_t value) const;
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

private:
    void storeU16(std::uint8_t* at, std::uint16_t v) const;
    void storeU32(std::uint8_t* at, std::uint32_t v) const;
    void storeDouble(std::uint8_t* at, double v) const;
    void storePosition(std::uint8_t* at, const Eigen::Vector3d& p) const;
    // Room for a whole sub-module at the end of `out`, its type, size and
    // latency filled in; returns the sub-module's first byte.
    std::uint8_t* appendSubModuleHead(std::vector<std::uint8_t>& out, std::uint8_t type, std::size_t size,
                                      std::uint16_t latency) const;

    ZelpoFormat format_;
};

}  // namespace pontel
