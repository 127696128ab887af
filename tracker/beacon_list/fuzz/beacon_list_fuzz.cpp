// "beacon_list.conf" of any content through "Load List" into a real beacon
// table: the table stays consistent with its LED assignments, the list view
// can show it, and saving it gives a file that loads back to the same table.

#include "cmake/fuzz_scratch_file.h"
#include "core/led/led_mapping_info.h"
#include "tracker/beacon_list/beacon_list_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkConsistent(const pontel::BeaconTable& table) {
    for (const auto& [led, where] : table.ledAssignments()) {
        const pontel::BeaconDetail* detail = table.findDetail(where.beaconId);
        if (!detail || where.ledIndex < 0 || where.ledIndex > 2 || detail->ledIds[where.ledIndex] != led)
            std::abort();
    }
    for (const auto& [id, detail] : table.beacons()) {
        if (!detail || detail->id != id)
            std::abort();
    }
}

struct Tracker {
    LEDMappingInfo ledSet;
    pontel::BeaconTable table{ledSet, {{}, {}, [] { return std::int64_t{0}; }, {}}};
    Tracker() { ledSet.loadPatternSet(12); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz_scratch::File file(pontel::kBeaconListFileName);
    static Tracker tracker;
    tracker.table.resetBeacons();
    tracker.table.createBeacon(1, {1, 2, 3}, 200);
    file.write(data, size);

    pontel::BeaconListFile list(
        tracker.table, [](const std::string&) {}, file.path());
    list.loadBeaconList();
    checkConsistent(tracker.table);
    pontel::beaconListRows(tracker.table.beacons(), tracker.ledSet);

    const std::string saved = pontel::beaconListText(tracker.table.beacons());
    file.write(saved.data(), saved.size());
    list.loadBeaconList();
    checkConsistent(tracker.table);
    if (pontel::beaconListText(tracker.table.beacons()) != saved)
        std::abort();

    list.deleteBeacons({0, 2});
    list.dropStaleBeacons();
    checkConsistent(tracker.table);
    return 0;
}
