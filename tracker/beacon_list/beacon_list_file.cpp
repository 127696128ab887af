/*
 * Converts the beacon table to and from the text of the beacon list file, and applies the list
 * view's delete and the stale drop to the table. beaconListText builds the text that
 * saveBeaconList writes, and loadBeaconList rebuilds the table from that text. Each outcome is
 * reported through the print callback. The methods that change the table call announceChange once
 * at their end, not once per record.
 */
#include "tracker/beacon_list/beacon_list_file.h"

#include "core/settings_file/settings_file.h"

#include <boost/serialization/map.hpp>
#include <boost/serialization/utility.hpp>

#include <algorithm>
#include <sstream>

namespace pontel {

std::string beaconListText(const BeaconTable::Map& beacons) {
    BeaconList list;
    for (const auto& [id, detail] : beacons) {
        BeaconIO& io = list[id];
        io.id = detail->id;
        io.secondId = detail->secondId;
        // The cast stores LED id -1 as 4294967295, and loadBeaconList casts it back to int.
        io.led0 = static_cast<std::uint32_t>(detail->ledIds[0]);
        io.led1 = static_cast<std::uint32_t>(detail->ledIds[1]);
        io.led2 = static_cast<std::uint32_t>(detail->ledIds[2]);
        io.battery = detail->battery;
    }
    std::ostringstream out;
    out << kBeaconListVersion << '$';
    {
        // The archive has its own block so that it is destroyed, and has finished writing, before
        // the text is taken.
        vexmark::archive::TextOArchive archive(out);
        archive << list;
    }
    return std::move(out).str();
}

BeaconListFile::BeaconListFile(BeaconTable& table, Print print, std::filesystem::path path)
    : table_(table), print_(std::move(print)), path_(std::move(path)) {}

void BeaconListFile::saveBeaconList() {
    std::string text;
    try {
        text = beaconListText(table_.beacons());
    } catch (...) {
        print_("Error saving beacon list");
        return;
    }
    if (!settings_file::writeAtomically(path_, text)) {
        print_("Error saving beacon list");
        return;
    }
    print_("Beacon list saved");
}

void BeaconListFile::loadBeaconList() {
    BeaconList list;
    settings_file::InputFile in(path_);
    // A missing file is not a failure. The list stays empty, so the code below empties the table,
    // announces it and also prints "Read beacon list".
    if (!in.is_open()) {
        print_("Beacon list not found");
    } else {
        const auto version = settings_file::readVersion(in);
        // A bad version, or an archive that throws, returns before the table is touched, so the
        // old beacons stay and nothing is announced.
        if (!version || *version != kBeaconListVersion) {
            print_("Incorrect beacon list version");
            return;
        }
        try {
            vexmark::archive::TextIArchive archive(in);
            archive >> list;
        } catch (...) {
            print_("Error reading beacon list");
            return;
        }
    }
    // Every assignment entry comes from some beacon's LED ids, so this empties both tables.
    while (!table_.beacons().empty())
        table_.removeBeacon(table_.beacons().begin()->first);
    // The map key becomes the beacon id, not the stored id or second id, and createBeacon sets the
    // second id to the key as well. lastSeen starts at 0.
    for (const auto& [key, io] : list) {
        table_.createBeacon(key, {static_cast<int>(io.led0), static_cast<int>(io.led1), static_cast<int>(io.led2)},
                            io.battery);
    }
    table_.announceChange();
    print_("Read beacon list");
}

void BeaconListFile::deleteBeacons(std::vector<int> selectedRows) {
    if (selectedRows.empty()) {
        print_("Select an row for deleting");
        return;
    }
    // Ids first: removing a row moves the rows after it.
    std::vector<std::uint16_t> ids;
    // Ids are taken in ascending map order, which is also the order of the view's rows. For
    // beacons 3, 5, 8 and 9, row 1 is beacon 5.
    ids.reserve(table_.beacons().size());
    for (const auto& [id, detail] : table_.beacons())
        ids.push_back(id);
    // After the sort, duplicate rows are next to each other and are dropped. Rows outside the list
    // are skipped, and the change is announced even if no row matched.
    std::sort(selectedRows.begin(), selectedRows.end(), std::greater<>());
    selectedRows.erase(std::unique(selectedRows.begin(), selectedRows.end()), selectedRows.end());
    for (int row : selectedRows) {
        if (row >= 0 && static_cast<std::size_t>(row) < ids.size())
            table_.removeBeacon(ids[static_cast<std::size_t>(row)]);
    }
    table_.announceChange();
}

void BeaconListFile::dropStaleBeacons() {
    const int now = table_.wholeSeconds();
    bool removed = false;
    // The search starts again after each removal, because removeBeacon erases the entry the
    // iterator points at.
    for (;;) {
        const auto& beacons = table_.beacons();
        auto stale = std::find_if(beacons.begin(), beacons.end(), [now](const auto& entry) {
            // A beacon is stale only when it is strictly older than the limit: with now at 115,
            // lastSeen 99 goes (114 < 115) but lastSeen 100 stays.
            return entry.second->lastSeen + kStaleBeaconSeconds < now;
        });
        if (stale == beacons.end())
            break;
        table_.removeBeacon(stale->first);
        removed = true;
    }
    if (removed)
        table_.announceChange();
}

}  // namespace pontel
