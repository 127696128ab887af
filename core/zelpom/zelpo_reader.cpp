/*
 * Parses a ZelpoM datagram into views that point into it instead of copying module bytes.
 * readZelpoPacket reads the two signature pairs to choose integer and float byte order, decodes
 * the 18-byte header, then walks the modules by their size fields; readModule walks a trackable's
 * sub-modules the same way through readSubModule. Each size is checked against the bytes left
 * before it is read, and any failure at any level rejects the whole packet. Orders carries the
 * chosen byte orders down to every level.
 */
#include "core/zelpom/zelpo_reader.h"

#include "core/zelpom/zelpo_writer.h"

#include <cstring>

namespace pontel {

namespace {

struct Orders {
    bool integerBig;
    bool floatBig;

    // Bytes 1d 00 read as 0x001d in little order and 0x1d00 in big order.
    std::uint16_t u16(const std::uint8_t* p) const {
        return integerBig ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    }
    std::uint32_t u32(const std::uint8_t* p) const {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(p[integerBig ? i : 3 - i]) << (8 * (3 - i));
        return v;
    }
    double f64(const std::uint8_t* p) const {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<std::uint64_t>(p[floatBig ? i : 7 - i]) << (8 * (7 - i));
        double d;
        // memcpy reinterprets the assembled bits, so negative zero and NaN patterns survive
        // unchanged.
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};

// Zero marks a type with no fixed size, which the reader keeps as raw bytes.
std::size_t fixedSize(std::uint8_t type) {
    switch (type) {
        case zelpoCentroid:
            return zelpoCentroidSize;
        case zelpoQuaternion:
            return zelpoQuaternionSize;
        case zelpoEuler:
            return zelpoEulerSize;
        case zelpoLed:
            return zelpoLedSize;
        default:
            return 0;
    }
}

bool readSubModule(const Orders& o, std::span<const std::uint8_t> bytes, ZelpoSubModuleView& sub) {
    const std::uint8_t* p = bytes.data();
    sub.type = p[0];
    // The caller has cut the span to the size field's value and checked it is at least 3, so p[0]
    // exists and the size fits 16 bits.
    sub.size = static_cast<std::uint16_t>(bytes.size());
    sub.bytes = bytes;
    const std::size_t expected = fixedSize(sub.type);
    if (expected == 0)
        return true;  // another writer's sub-module: kept as bytes
    if (bytes.size() != expected)
        return false;
    // Layout: type at 0, size at 1 and 2, latency at 3 and 4, values from 5; an Euler sub-module
    // has a 2-byte field at 5, so its angles start at 7, and an LED's index follows its three
    // doubles at 5 + 24 = 29.
    sub.latency = o.u16(p + 3);
    switch (sub.type) {
        case zelpoCentroid:
        case zelpoLed:
            for (int i = 0; i < 3; ++i)
                sub.values[static_cast<std::size_t>(i)] = o.f64(p + 5 + 8 * i);
            if (sub.type == zelpoLed)
                sub.ledIndex = p[29];
            break;
        case zelpoQuaternion:
            for (int i = 0; i < 4; ++i)
                sub.values[static_cast<std::size_t>(i)] = o.f64(p + 5 + 8 * i);
            break;
        case zelpoEuler:
            sub.rotationOrder = o.u16(p + 5);
            for (int i = 0; i < 3; ++i)
                sub.values[static_cast<std::size_t>(i)] = o.f64(p + 7 + 8 * i);
            break;
    }
    return true;
}

bool readModule(const Orders& o, std::span<const std::uint8_t> bytes, ZelpoModuleView& module) {
    const std::uint8_t* p = bytes.data();
    module.type = p[0];
    module.size = static_cast<std::uint16_t>(bytes.size());
    module.bytes = bytes;
    // Returns before any name is read, so other module types need only their 3-byte head.
    if (module.type != zelpoTrackable && module.type != zelpoTimedTrackable)
        return true;  // not a trackable: kept as bytes
    std::size_t pos = 3;
    if (pos + 1 > bytes.size())
        return false;
    const std::size_t nameLength = p[pos++];
    const std::size_t stamp = module.type == zelpoTimedTrackable ? 4 : 0;
    // The name, the stamp when present, and the count byte must all lie inside the module before
    // any of them is read.
    if (pos + nameLength + stamp + 1 > bytes.size())
        return false;
    module.name.assign(reinterpret_cast<const char*>(p + pos), nameLength);
    pos += nameLength;
    if (stamp) {
        module.timeStamp = o.u32(p + pos);
        pos += stamp;
    }
    const int count = p[pos++];
    module.subModules.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // pos never exceeds the module size, so this subtraction cannot wrap; 3 bytes are needed
        // to read a type and a size.
        if (bytes.size() - pos < 3)
            return false;
        const std::size_t size = o.u16(p + pos + 1);
        if (size < 3 || size > bytes.size() - pos)
            return false;
        ZelpoSubModuleView sub;
        if (!readSubModule(o, bytes.subspan(pos, size), sub))
            return false;
        module.subModules.push_back(sub);
        pos += size;
    }
    // Sub-modules must end exactly at the module's end; leftover bytes reject it.
    return pos == bytes.size();
}

}  // namespace

std::optional<ZelpoPacketView> readZelpoPacket(std::span<const std::uint8_t> datagram) {
    // Guarantees the 18 header bytes read below exist.
    if (datagram.size() < zelpoHeaderSize)
        return std::nullopt;
    const std::uint8_t* p = datagram.data();
    Orders o{};
    if (p[0] == 0x54 && p[1] == 0x41)
        o.integerBig = false;
    else if (p[0] == 0x41 && p[1] == 0x54)
        o.integerBig = true;
    else
        return std::nullopt;
    if (p[2] == 0x34 && p[3] == 0x43)
        o.floatBig = false;
    else if (p[2] == 0x43 && p[3] == 0x34)
        o.floatBig = true;
    else
        return std::nullopt;

    ZelpoPacketView packet;
    packet.integerNetworkOrder = o.integerBig;
    packet.floatNetworkOrder = o.floatBig;
    packet.version = {p[4], p[5]};
    packet.packetId = o.u32(p + 6);
    packet.packetFormat = p[10];
    packet.packetSize = o.u16(p + 11);
    packet.context = static_cast<std::int32_t>(o.u32(p + 13));
    packet.moduleCount = p[17];
    // Bytes after packetSize are allowed and ignored, since only the first packetSize bytes are
    // parsed.
    if (packet.packetSize < zelpoHeaderSize || packet.packetSize > datagram.size())
        return std::nullopt;

    const auto body = datagram.first(packet.packetSize);
    std::size_t pos = zelpoHeaderSize;
    packet.modules.reserve(packet.moduleCount);
    for (int i = 0; i < packet.moduleCount; ++i) {
        // As in readModule, pos stays at or below the body size, so the check cannot wrap.
        if (body.size() - pos < 3)
            return std::nullopt;
        const std::size_t size = o.u16(body.data() + pos + 1);
        if (size < 3 || size > body.size() - pos)
            return std::nullopt;
        ZelpoModuleView module;
        if (!readModule(o, body.subspan(pos, size), module))
            return std::nullopt;
        packet.modules.push_back(std::move(module));
        pos += size;
    }
    // The counted modules must fill the packet exactly; a count of 0 with bytes left over is
    // rejected here.
    if (pos != body.size())
        return std::nullopt;
    return packet;
}

}  // namespace pontel
