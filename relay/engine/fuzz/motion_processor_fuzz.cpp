// The relay's packet processor on any datagram: never reads outside it, sends
// at most one packet, never one above the largest UDP datagram, and with the
// filtered position written never a motion sub-module with a non-finite number.

#include "core/zelpom/zelpo_reader.h"
#include "relay/engine/motion_packet_processor.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

template <class T>
T readValue(const std::uint8_t* at, bool bigEndian) {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits |= static_cast<Bits>(at[bigEndian ? sizeof(T) - 1 - i : i]) << (8 * i);
    return std::bit_cast<T>(bits);
}

// Position (3 doubles), acceleration and velocity (3 floats each) of every motion sub-module.
bool motionFinite(const std::vector<unsigned char>& d, bool floatBigEndian) {
    const auto packet = pontel::readZelpoPacket(d);
    if (!packet)
        return false;
    for (const auto& module : packet->modules)
        for (const auto& sub : module.subModules) {
            if (sub.type != 0x20 && sub.type != 0x21)
                continue;
            for (int i = 0; i < 3; ++i)
                if (!std::isfinite(readValue<double>(sub.bytes.data() + 3 + 8 * i, floatBigEndian)))
                    return false;
            for (int i = 0; i < 6; ++i)
                if (!std::isfinite(readValue<float>(sub.bytes.data() + 27 + 4 * i, floatBigEndian)))
                    return false;
        }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    relay::SysConfig config;
    // The first byte picks the options, so every branch gets fuzzed.
    if (size > 0) {
        const std::uint8_t o = data[0];
        config.outputAccelerationVelocity = o & 1;
        config.orientationAsQuaternion = o & 2;
        config.outputTimeStamp = o & 4;
        config.outputRawPosition = o & 8;
        config.integerBigEndian = o & 16;
        config.floatBigEndian = o & 32;
        config.trackableConfig.mode = (o >> 6) % 3;
    }
    relay::TrackablesList list;
    list.add("1").active = false;
    int sends = 0;
    std::int64_t now = 0;
    relay::MotionPacketProcessor processor(
        config, list,
        [&](const std::vector<unsigned char>& d) {
            ++sends;
            if (d.size() > relay::kMaxDatagramSize || d.size() < 18)
                std::abort();
            if (!config.outputRawPosition && !motionFinite(d, config.floatBigEndian))
                std::abort();
        },
        {}, [&] { return now += 1000; });
    processor.createWriters();
    const std::span<const std::uint8_t> rest(data + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    // Twice, so the second pass meets filters and trackables in use.
    processor.processPacket(rest);
    processor.processPacket(rest);
    if (sends > 2)
        std::abort();
    return 0;
}
