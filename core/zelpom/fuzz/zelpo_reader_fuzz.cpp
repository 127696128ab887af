// Feeds arbitrary datagrams to the ZelpoM reader; whatever it accepts must be
// consistent with the bytes it came from.
#include "core/zelpom/zelpo_reader.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto packet = pontel::readZelpoPacket(std::span<const std::uint8_t>(data, size));
    if (!packet)
        return 0;
    if (packet->modules.size() != packet->moduleCount || packet->packetSize > size)
        __builtin_trap();
    std::size_t total = 18;
    for (const auto& module : packet->modules) {
        total += module.bytes.size();
        std::size_t subs = 0;
        for (const auto& sub : module.subModules)
            subs += sub.bytes.size();
        if (subs > module.bytes.size())
            __builtin_trap();
    }
    if (total != packet->packetSize)
        __builtin_trap();
    return 0;
}
