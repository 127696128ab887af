// Feeds arbitrary hub datagrams through the parser and the real record
// handlers: beacon table, motion-sensor filter and the internal-output encoder.
#include "core/led/led_mapping_info.h"
#include "tracker/beacons/beacon_table.h"
#include "tracker/hub/hub_parser.h"
#include "tracker/hub/hub_records.h"
#include "tracker/settings/local_settings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace {

// Accepts every message and throws the bytes away.
class Sink : public pontel::MotionSender {
public:
    // Stands in for the internal output; ready() is always true, so record handlers never skip a
    // send.
    int seq = 0;
    bool ready() const override { return true; }
    int sequence() const override { return seq; }
    void setSequence(int s) override { seq = s; }
    void send(std::span<const std::uint8_t> datagram, int) override {
        // Traps so the fuzzer reports any attempt to send an empty datagram.
        if (datagram.empty())
            __builtin_trap();
    }
};

// Member order matters: ledSet and now must be built before table, whose constructor takes them.
struct Hub {
    LEDMappingInfo ledSet;
    std::int64_t now = 0;
    // The table's clock reads `now`, so time moves only when the entry point advances it.
    pontel::BeaconTable table{ledSet, {{}, {}, [this] { return now; }, {}}};
    LocalSettings settings;
    Sink internal;
    std::unique_ptr<pontel::HubRecords> records;
    std::unique_ptr<pontel::HubParser> parser;

    Hub() {
        ledSet.loadPatternSet(12);
        pontel::HubLog log{[](const std::string&) {}, [](const std::string&) {}, {}};
        records = std::make_unique<pontel::HubRecords>(
            table, settings, internal,
            pontel::HubRecords::Hooks{log, [this] { return now; }, {}, [this] { return now / 1e9; }});
        parser = std::make_unique<pontel::HubParser>(*records, pontel::HubParser::Hooks{log, {}, {}});
    }

    void reset(std::uint8_t flags) {
        // Rebuilds eight beacons, ids 0 to 7, with LED ids 3b+1 to 3b+3. For example, beacon 2
        // gets 7, 8 and 9. Each input therefore starts from the same table.
        table.resetBeacons();
        for (int b = 0; b < 8; ++b)
            table.createBeacon(static_cast<std::uint16_t>(b), {3 * b + 1, 3 * b + 2, 3 * b + 3}, 0);
        settings.dedicatedFrame = (flags & 1) != 0;
        // Bit 0 sets the dedicated-frame mode and the remaining bits pick list mode 0 to 2. For
        // example, flags 0x05 gives dedicated true and mode 2.
        settings.beaconListMode = (flags >> 1) % 3;
    }

    // Traps on a null table entry, an entry stored under another id, or a non-finite orientation.
    void check() const {
        for (const auto& [id, beacon] : table.beacons()) {
            if (!beacon || beacon->id != id)
                __builtin_trap();
            if (beacon->orientation && !beacon->orientation->coeffs().allFinite())
                __builtin_trap();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once; the parser's hub id and session and the per-beacon filter state carry over from
    // one input to the next.
    static Hub hub;
    if (size < 1 || size > 20481)
        return 0;
    // The first byte chooses "Dedicated Frame" and the beacon-list mode; the rest is the datagram.
    hub.reset(data[0]);
    // Each input advances the clock by 0.1 s, so double-click windows and last-seen times see time
    // passing.
    hub.now += 100'000'000;
    hub.parser->onHubPacket(std::span<const std::uint8_t>(data + 1, size - 1));
    hub.check();
    return 0;
}
