/*
 * Keeps the beacon records by id, together with the table that maps each LED id to a beacon and an
 * LED slot. createBeacon and removeBeacon change both tables and bump the revision, but call no
 * hook. Callers announce afterwards through announceChange, which runs the list refresh and then
 * the device-settings report, or only notes the change while a hold is open. prepareReport makes
 * the decision for each report, and updateBeacon applies it. The free functions render the records
 * as list rows.
 */
#include "tracker/beacons/beacon_table.h"

#include "core/led/led_mapping_info.h"

#include <Eigen/Core>
#include <boost/make_shared.hpp>

#include <cstdio>

namespace pontel {

BeaconTable::BeaconTable(const LEDMappingInfo& ledSet, Hooks hooks, PontelDialog* owner)
    : ledSet_(ledSet), hooks_(std::move(hooks)), owner_(owner) {}

const BeaconDetail* BeaconTable::findDetail(std::uint16_t id) const {
    auto it = beacons_.find(id);
    // Returns a raw, non-owning pointer, so the lookup causes no reference-count change.
    return it == beacons_.end() ? nullptr : it->second.get();
}

boost::shared_ptr<const BeaconDetail> BeaconTable::find(std::uint16_t id) const {
    auto it = beacons_.find(id);
    // get_underlying unwraps the propagate_const to get the shared pointer, which converts here to
    // a pointer to const.
    return it == beacons_.end() ? nullptr : std::experimental::get_underlying(it->second);
}

LedModel* BeaconTable::mutableLedModel(std::uint16_t id) {
    auto it = beacons_.find(id);
    return it == beacons_.end() ? nullptr : &it->second->ledModel;
}

boost::shared_ptr<BeaconDetail> BeaconTable::findMutable(std::uint16_t id) {
    auto it = beacons_.find(id);
    return it == beacons_.end() ? nullptr : std::experimental::get_underlying(it->second);
}

boost::shared_ptr<BeaconDetail> BeaconTable::createBeacon(std::uint16_t id, const std::array<int, 3>& ledIds,
                                                          std::uint8_t battery) {
    // The aligned allocator gives the 16-byte aligned storage that the quaternions in BeaconDetail
    // need.
    auto detail = boost::allocate_shared<BeaconDetail>(Eigen::aligned_allocator<BeaconDetail>());
    detail->id = id;
    detail->owner = owner_;
    if (hooks_.makeImu)
        detail->imu = hooks_.makeImu();
    ++revision_;
    beacons_[id] = detail;
    detail->secondId = id;
    detail->ledIds = ledIds;
    detail->battery = battery;
    // The slots are written in the order 0, 2, 1, so when two LED ids are equal the later write
    // wins: {-1, -1, 7} files -1 under slot 1. An LED id that another beacon holds is taken over.
    assignments_[ledIds[0]] = LedAssignment{id, 0};
    assignments_[ledIds[2]] = LedAssignment{id, 2};
    assignments_[ledIds[1]] = LedAssignment{id, 1};
    return detail;
}

void BeaconTable::removeBeacon(std::uint16_t id) {
    auto it = beacons_.find(id);
    // An unknown id changes nothing, not even the revision.
    if (it == beacons_.end())
        return;
    ++revision_;
    // Entries are erased by LED id alone, so an entry that another beacon now holds for the same
    // LED id is erased too.
    for (int ledId : it->second->ledIds)
        assignments_.erase(ledId);
    beacons_.erase(it);
}

ReportAction BeaconTable::prepareReport(std::uint16_t id, const std::array<int, 3>& ledIds, int beaconListMode) {
    const bool lock = beaconListMode == Lock;
    const BeaconDetail* detail = findDetail(id);
    if (!detail)
        return lock ? ReportAction::Ignore : ReportAction::Create;
    if (lock || detail->ledIds == ledIds)
        return ReportAction::Keep;
    removeBeacon(id);
    return ReportAction::Create;
}

void BeaconTable::updateBeacon(std::uint16_t id, std::uint8_t shortCode0, std::uint8_t shortCode1,
                               std::uint8_t shortCode2, int beaconListMode) {
    const auto ledIds = ledIdsForShortCodes(shortCode0, shortCode1, shortCode2);
    switch (prepareReport(id, ledIds, beaconListMode)) {
        case ReportAction::Ignore:
            return;
        case ReportAction::Create:
            // A new record starts with battery 0 and is announced at once, or only noted while a
            // hold is open.
            createBeacon(id, ledIds, 0);
            announceChange();
            break;
        case ReportAction::Keep:
            break;
    }
    // Keep and Create both arrive here with the record in the map, so at() finds it.
    // dropStaleBeacons compares against this stamp.
    beacons_.at(id)->lastSeen = wholeSeconds();
}

void BeaconTable::resetBeacons() {
    ++revision_;
    beacons_.clear();
    assignments_.clear();
    // Announces even when the table was already empty.
    announceChange();
}

void BeaconTable::announceChange() {
    // While a hold is open, only the flag is set, and releaseAnnouncements later announces once
    // for all the noted changes.
    if (holds_ > 0) {
        changeHeld_ = true;
        return;
    }
    if (hooks_.refreshBeaconList)
        hooks_.refreshBeaconList();
    if (hooks_.sendDeviceSettings)
        hooks_.sendDeviceSettings();
}

void BeaconTable::releaseAnnouncements() {
    // A release without a hold is ignored. With two holds, the first release only lowers the count
    // to 1; the second reaches 0 and announces once if any change was noted.
    if (holds_ == 0 || --holds_ > 0 || !changeHeld_)
        return;
    changeHeld_ = false;
    announceChange();
}

std::array<int, 3> BeaconTable::ledIdsForShortCodes(std::uint8_t shortCode0, std::uint8_t shortCode1,
                                                    std::uint8_t shortCode2) const {
    return {ledIdForShortCode(ledSet_, shortCode0), ledIdForShortCode(ledSet_, shortCode1),
            ledIdForShortCode(ledSet_, shortCode2)};
}

int BeaconTable::wholeSeconds() const {
    // Without a clock, every beacon reads as seen at second 0.
    if (!hooks_.steadyNanoseconds)
        return 0;
    // The conversion truncates, so 115'999'999'999 ns gives 115.
    return static_cast<int>(static_cast<double>(hooks_.steadyNanoseconds()) / 1e9);
}

std::array<std::string, 4> beaconListRow(const BeaconDetail& detail, const LEDMappingInfo& ledSet) {
    std::array<std::string, 4> row;
    char text[48];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(detail.id));
    row[0] = text;
    for (int led = 0; led < 3; ++led) {
        const int ledId = detail.ledIds[static_cast<std::size_t>(led)];
        if (auto info = ledSet.findById(ledId))
            std::snprintf(text, sizeof text, "%3d[%d]", ledId, info->code);
        else
            std::snprintf(text, sizeof text, "%3d[---]", ledId);
        row[static_cast<std::size_t>(led) + 1] = text;
    }
    return row;
}

std::vector<std::array<std::string, 4>> beaconListRows(const BeaconTable::Map& beacons, const LEDMappingInfo& ledSet) {
    std::vector<std::array<std::string, 4>> rows;
    rows.reserve(beacons.size());
    // Rows come in map order, so row n is the beacon with the n-th smallest id, the same indexing
    // that deleteBeacons uses.
    for (const auto& [id, detail] : beacons)
        rows.push_back(beaconListRow(*detail, ledSet));
    return rows;
}

}  // namespace pontel
