#pragma once
// "beacon_list.conf": the technician's saved beacon table, and the list
// operations that change the table (load, delete, stale drop).

#include "core/protocol/archive/export.h"
#include "tracker/beacons/beacon_table.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pontel {

inline constexpr const char* kBeaconListFileName = "beacon_list.conf";
inline constexpr const char* kBeaconListVersion = "1.0";
// A beacon not heard of for longer than this is dropped in mode "Auto Update".
inline constexpr int kStaleBeaconSeconds = 15;

// One beacon in the file; LED id -1 is stored as 4294967295.
struct BeaconIO {
    std::uint16_t id = 0;
    std::uint16_t secondId = 0;
    std::uint32_t led0 = 0;
    std::uint32_t led1 = 0;
    std::uint32_t led2 = 0;
    std::uint8_t battery = 0;

    template <class Archive>
    void serialize(Archive& ar, unsigned int /*version*/) {
        std::uint16_t wideBattery = battery;
        ar& id& secondId& led0& led1& led2& wideBattery;
        battery = static_cast<std::uint8_t>(wideBattery);
    }
};

using BeaconList = std::map<std::uint16_t, BeaconIO>;

// The file's text: version, '$', text archive of the list.
std::string beaconListText(const BeaconTable::Map& beacons);

class BeaconListFile {
public:
    using Print = std::function<void(const std::string&)>;

    BeaconListFile(BeaconTable& table, Print print, std::filesystem::path path = kBeaconListFileName);

    // "Save List".
    void saveBeaconList();
    // "Load List", and the start in mode Lock.
    void loadBeaconList();
    // "Delete": rows of the list view, which shows the table in ascending id order.
    void deleteBeacons(std::vector<int> selectedRows);
    // Timer of mode "Auto Update".
    void dropStaleBeacons();

private:
    BeaconTable& table_;
    Print print_;
    std::filesystem::path path_;
};

}  // namespace pontel

VEXMARK_SERIAL_CLASS(pontel::BeaconIO, 0, track_never)
