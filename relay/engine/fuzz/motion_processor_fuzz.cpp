// The relay's packet processor on any datagram: never reads outside it, sends
// at most one packet, never one above the largest UDP datagram.

#include "relay/engine/motion_packet_processor.h"

#include <cstdint>
#include <cstdlib>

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
