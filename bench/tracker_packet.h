#pragma once

#include "core/zelpom/zelpo_writer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// The tracker's packet as the relay receives it: little-endian, `n` timed
// trackable modules named first, first + 1, ..., each with a centroid, a
// quaternion and three LEDs that move with `frame`. Empty when the modules do
// not fit one packet.
std::vector<std::uint8_t> trackerPacket(int n, int first, std::uint32_t frame);

// Stamps every module of a little-endian tracker packet with `frame`, in place.
// Inline: benchmarks do it between packets inside the timed loop.
inline void patchTimeStamps(std::vector<std::uint8_t>& packet, std::uint32_t frame) {
    const unsigned modules = packet[17];
    std::size_t p = pontel::zelpoHeaderSize;
    for (unsigned i = 0; i < modules; ++i) {
        std::uint8_t* at = packet.data() + p + 4 + packet[p + 3];
        for (int b = 0; b < 4; ++b)
            at[b] = std::uint8_t(frame >> (8 * b));
        p += std::size_t(packet[p + 1] | packet[p + 2] << 8);
    }
}

}  // namespace bench
