#pragma once

#include "tracker/beacons/beacon_detail.h"

#include <boost/shared_ptr.hpp>

#include <experimental/propagate_const>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class LEDMappingInfo;

namespace pontel {

// Where a camera marker of one LED id is filed.
struct LedAssignment {
    std::uint16_t beaconId = 0;
    int ledIndex = 0;  // 0, 1 or 2
};

// LED id -> beacon and LED index; a later entry for the same LED id wins.
using LedAssignmentTable = std::map<int, LedAssignment>;

// Beacon-list modes of the local settings.
enum BeaconListMode : int { NeverRemove = 0, AutoUpdate = 1, Lock = 2 };

// What a hub report does to the table (shared by every report that registers beacons).
enum class ReportAction {
    Ignore,  // unknown beacon in mode Lock: nothing changes
    Keep,    // known beacon, same LED ids (or mode Lock): the record stays
    Create,  // new beacon, or one whose LED ids changed: the caller creates the record
};

// The tracker's known beacons and the LED assignment table kept with them.
// GUI-free: every change is announced through the injected hooks.
class BeaconTable {
public:
    // The records by id. The pointer passes the map's constness on: through
    // a const Map (beacons()) a record reads as const.
    using Map = std::map<std::uint16_t, std::experimental::propagate_const<boost::shared_ptr<BeaconDetail>>>;

    struct Hooks {
        std::function<void()> refreshBeaconList;
        // Reports the beacon table to the show controller; wired once the device-settings report exists.
        std::function<void()> sendDeviceSettings;
        // Steady clock in nanoseconds.
        std::function<std::int64_t()> steadyNanoseconds;
        // A new motion-sensor decoder with its init already run; wired once the decoder exists.
        std::function<boost::shared_ptr<IMU>()> makeImu;
    };

    BeaconTable(const LEDMappingInfo& ledSet, Hooks hooks, PontelDialog* owner = nullptr);

    // Read-only access: none of it can change a record.
    const Map& beacons() const { return beacons_; }
    const LedAssignmentTable& ledAssignments() const { return assignments_; }
    // Changes whenever a record is created, replaced or removed, and so with
    // every change of the LED assignment table: tables derived from them (the
    // camera filing, the per-frame output's beacon records) follow it.
    std::uint64_t revision() const { return revision_; }
    // Lookup without reference-count traffic.
    const BeaconDetail* findDetail(std::uint16_t id) const;
    boost::shared_ptr<const BeaconDetail> find(std::uint16_t id) const;

    // The one part of a record that the per-frame road writes: the LED model
    // that the positioning learns for beacon `id`. Null when the id is unknown.
    LedModel* mutableLedModel(std::uint16_t id);
    // Writable access for the hub's reports, which update a record's battery,
    // buttons, orientation and motion-sensor decoder. Null when the id is unknown.
    boost::shared_ptr<BeaconDetail> findMutable(std::uint16_t id);

    // Creates (or replaces) a record and its LED assignment entries. No hooks are called.
    boost::shared_ptr<BeaconDetail> createBeacon(std::uint16_t id, const std::array<int, 3>& ledIds,
                                                 std::uint8_t battery);
    // Erases the entries of the record's LED ids (whoever owns them now), then the record.
    void removeBeacon(std::uint16_t id);

    // Decides what a report of `ledIds` for `id` does; a Create for a known
    // beacon has already removed the old record.
    ReportAction prepareReport(std::uint16_t id, const std::array<int, 3>& ledIds, int beaconListMode);

    // Registers or refreshes a beacon from a report of three short codes.
    void updateBeacon(std::uint16_t id, std::uint8_t shortCode0, std::uint8_t shortCode1, std::uint8_t shortCode2,
                      int beaconListMode);

    // "Reset": empties both tables and announces it, also when already empty.
    void resetBeacons();

    // List refresh, then device-settings report: follows every change of the
    // table. While announcements are held it is only noted.
    void announceChange();

    // A load or a packet that may change many entries holds the announcements
    // for its length: the last release announces once if anything changed, so
    // the list is rebuilt and the table reported once rather than per entry.
    void holdAnnouncements() { ++holds_; }
    void releaseAnnouncements();

    // Holds the announcements for its own lifetime.
    class AnnouncementHold {
    public:
        explicit AnnouncementHold(BeaconTable& table) : table_(table) { table_.holdAnnouncements(); }
        ~AnnouncementHold() { table_.releaseAnnouncements(); }
        AnnouncementHold(const AnnouncementHold&) = delete;
        AnnouncementHold& operator=(const AnnouncementHold&) = delete;

    private:
        BeaconTable& table_;
    };

    std::array<int, 3> ledIdsForShortCodes(std::uint8_t shortCode0, std::uint8_t shortCode1,
                                           std::uint8_t shortCode2) const;
    // Whole seconds of the monotonic clock.
    int wholeSeconds() const;

private:
    const LEDMappingInfo& ledSet_;
    Hooks hooks_;
    PontelDialog* owner_;
    Map beacons_;
    LedAssignmentTable assignments_;
    int holds_ = 0;
    bool changeHeld_ = false;
    std::uint64_t revision_ = 0;
};

// Columns of the beacon list view: title and width.
struct BeaconListColumn {
    const char* title;
    int width;
};
inline constexpr std::array<BeaconListColumn, 4> beaconListColumns{
    {{"Beacon", 65}, {"LED 1", 70}, {"LED 2", 70}, {"LED 3", 70}}};

// Texts of one row of the beacon list view: the id, then each LED as
// "%3d[%d]" (LED id, full code) or "%3d[---]" when the set has no such id.
std::array<std::string, 4> beaconListRow(const BeaconDetail& detail, const LEDMappingInfo& ledSet);
// All rows, in ascending beacon id.
std::vector<std::array<std::string, 4>> beaconListRows(const BeaconTable::Map& beacons, const LEDMappingInfo& ledSet);

}  // namespace pontel
