// "quorvane.conf" of any content: loading never fails hard, leaves a tuner the
// filters can take, saves to a file that loads back to the same settings, and
// the packet processor runs on whatever was loaded.

#include "cmake/fuzz_scratch_file.h"
#include "relay/engine/fuzz/relay_fuzz_support.h"
#include "relay/engine/motion_packet_processor.h"
#include "relay/engine/sys_config.h"
#include "relay/engine/trackables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_scratch::File input(relay::kSystemConfigFileName);
    static const fuzz_scratch::File output(std::string("out_") + relay::kSystemConfigFileName);
    input.write(data, size);

    relay::SysConfig config;
    relay::loadSystemConfig(config, {}, input.path());
    if (!(config.tuner >= relay::kTunerMin && config.tuner <= relay::kTunerMax))
        std::abort();

    if (!relay::saveSystemConfig(config, output.path()))
        std::abort();
    relay::SysConfig reread;
    int errors = 0;
    relay::loadSystemConfig(
        reread, [&](const std::string&, relay::LogLevel level) { errors += level != relay::LogLevel::Information; },
        output.path());
    if (errors != 0 || relay::systemConfigText(reread) != relay::systemConfigText(config))
        std::abort();

    relay::TrackablesList list;
    int sends = 0;
    std::int64_t now = 0;
    relay::MotionPacketProcessor processor(
        config, list, [&](const std::vector<unsigned char>&) { ++sends; }, {}, [&] { return now += 4'000'000; });
    processor.createWriters();
    for (std::uint32_t frame = 1; frame <= 3; ++frame)
        processor.processPacket(relay_fuzz::packetFor({"5", "12"}, frame));
    processor.frameTimeSeconds(7);
    if (sends > 3)
        std::abort();
    return 0;
}
