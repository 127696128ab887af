// "motion_sorvint.cfg" of any content: loading never fails hard and leaves
// settings the form accepts, what was loaded saves to a file that loads back
// the same, and the senders run over the loaded beacons.

#include "cmake/fuzz_scratch_file.h"
#include "core/led/led_mapping_info.h"
#include "core/messaging/udp_limits.h"
#include "emulator/engine/sim_beacon.h"
#include "emulator/engine/traffic.h"
#include "platform/services.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A fixed clock and draws of 1, so every beacon reports on the first report tick.
class Services : public platform::RealSystemServices {
public:
    std::int64_t monotonicNanoseconds() override { return 90'000'000'000; }
    int random() override { return 1; }
};

class Host : public sorvint::TrafficHost {
public:
    bool cameraSenderOpen() const override { return true; }
    bool hubSenderOpen() const override { return true; }
    void sendCamera(std::vector<unsigned char> datagram) override { check(datagram); }
    void sendHub(std::vector<unsigned char> datagram) override { check(datagram); }
    int routerType() const override { return 1; }
    void log(const std::string&) override {}
    void logData(const std::string&) override {}

private:
    static void check(const std::vector<unsigned char>& datagram) {
        if (datagram.empty() || datagram.size() > udp_comm::kMaxDatagramBytes)
            std::abort();
    }
};

bool inRange(const sorvint::PersistentSet& set) {
    auto port = [](int p) { return p >= 0 && p <= 65535; };
    return port(set.cameraSenderPort) && port(set.hubListenerPort) && port(set.hubSenderPort) &&
           set.ledBitsIndex >= 0 && set.ledBitsIndex <= 3 && set.routerType >= 0 && set.routerType <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_scratch::File input(sorvint::kConfigFileName);
    static const fuzz_scratch::File first(std::string("out1_") + sorvint::kConfigFileName);
    static const fuzz_scratch::File second(std::string("out2_") + sorvint::kConfigFileName);
    static Services services;
    input.write(data, size);

    sorvint::PersistentSet set;
    sorvint::loadConfig(input.path(), set, services, {});
    if (!inRange(set))
        std::abort();

    int lines = 0;
    const sorvint::LogSink count = [&](const std::string&) { ++lines; };
    if (!sorvint::saveConfig(first.path(), set, count))
        std::abort();
    sorvint::PersistentSet reread;
    if (!sorvint::loadConfig(first.path(), reread, services, count) || lines != 0 ||
        !sorvint::saveConfig(second.path(), reread, count) || first.read() != second.read())
        std::abort();

    // Loading a code set is costly: one per LED width, kept.
    static std::array<std::unique_ptr<LEDMappingInfo>, 4> ledSets;
    auto& ledSet = ledSets[static_cast<std::size_t>(set.ledBitsIndex)];
    if (!ledSet) {
        ledSet = std::make_unique<LEDMappingInfo>();
        ledSet->loadPatternSet(sorvint::ledBitsForIndex(set.ledBitsIndex));
    }
    Host host;
    sorvint::SimTraffic traffic(set.beacons, *ledSet, services, host);
    traffic.sendBeaconReports();
    traffic.sendBeaconTable();
    traffic.sendCameraFrame();
    traffic.sendOrientationData();
    return 0;
}
