/*
 * Turns each camera datagram into a per-frame map from beacon id to the markers of that beacon's
 * three LEDs, then passes the map to the owner's processing hook. onCameraFrame scans the datagram
 * layout first. It rebuilds the flat filing table whenever the LED code set's generation or the
 * beacon table's revision has changed. It then files each finite labeled marker through code → LED
 * id → slot and LED index. Last, it walks the seen-slot bit set, so FrameBeaconMap receives the
 * frame's beacons in ascending id through plain appends. FrameBeaconMap's own find and
 * findOrInsert keep that same ascending order by binary search.
 */
#include "tracker/beacons/camera_frame.h"

#include "core/led/led_mapping_info.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace pontel {

// Binary search over the ascending entries; returns null when the id is absent.
const OrgBeacon* FrameBeaconMap::find(std::uint16_t beaconId) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), beaconId,
                               [](const Entry& e, std::uint16_t id) { return e.beaconId < id; });
    return it != entries_.end() && it->beaconId == beaconId ? &it->beacon : nullptr;
}

// Keeps entries_ ascending. An id equal to or above the last one is handled at the end without a
// search; any other id goes to its lower_bound position. A duplicate id therefore returns the
// existing beacon and never adds a second entry.
OrgBeacon& FrameBeaconMap::findOrInsert(std::uint16_t beaconId) {
    // Beacons usually come in ascending order: try the end first.
    if (!entries_.empty() && entries_.back().beaconId == beaconId)
        return entries_.back().beacon;
    if (entries_.empty() || entries_.back().beaconId < beaconId)
        return entries_.emplace_back(Entry{beaconId, {}}).beacon;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), beaconId,
                               [](const Entry& e, std::uint16_t id) { return e.beaconId < id; });
    if (it != entries_.end() && it->beaconId == beaconId)
        return it->beacon;
    return entries_.insert(it, Entry{beaconId, {}})->beacon;
}

// malformed_ is built from hooks_'s members after hooks_ has taken the moved Hooks, which relies
// on hooks_ being declared before malformed_.
CameraFrameIntake::CameraFrameIntake(const LEDMappingInfo& ledSet, const BeaconTable& table, Hooks hooks)
    : ledSet_(ledSet),
      table_(table),
      hooks_(std::move(hooks)),
      malformed_("Malformed camera frame", hooks_.log, hooks_.logScheduler) {}

// Records the generation and revision first, so onCameraFrame's comparison treats this build as
// current.
void CameraFrameIntake::refreshFilingTable() {
    filingBuilt_ = true;
    filingGeneration_ = ledSet_.generation();
    filingRevision_ = table_.revision();
    const LedAssignmentTable& assignments = table_.ledAssignments();

    // Beacons that own an LED, ascending: their slots.
    slotBeacon_.clear();
    for (const auto& [ledId, assignment] : assignments)
        slotBeacon_.push_back(assignment.beaconId);
    // Sort and unique give each owning beacon exactly one slot, numbered in ascending id: owners
    // {7, 2, 7} become slot 0 → 2 and slot 1 → 7.
    std::sort(slotBeacon_.begin(), slotBeacon_.end());
    slotBeacon_.erase(std::unique(slotBeacon_.begin(), slotBeacon_.end()), slotBeacon_.end());
    slotLeds_.assign(slotBeacon_.size(), OrgBeacon{});
    // One bit per slot, rounded up to whole words: 65 slots need 2 words.
    slotsSeen_.assign((slotBeacon_.size() + 63) / 64, 0);

    const auto& codes = ledSet_.codeMap();
    // Sized one past the key at codes.rbegin(), so a code can index it directly. An empty code set
    // leaves it empty, and the range check then drops every marker.
    ledIdOfCode_.assign(codes.empty() ? 0 : static_cast<std::size_t>(codes.rbegin()->first) + 1, 0);
    // Indexed by LED id directly. Entry 0 is never written, so it stays unfiled and serves as the
    // target of every code that has no LED id.
    targetOfLed_.assign(static_cast<std::size_t>(LEDMappingInfo::maxEntries) + 1, LedTarget{});
    for (const auto& [code, info] : codes) {
        // Codes and ids of a built set are positive and ids at most maxEntries.
        if (code < 0 || info->id <= 0 || info->id > LEDMappingInfo::maxEntries)
            continue;
        ledIdOfCode_[static_cast<std::size_t>(code)] = static_cast<std::uint16_t>(info->id);
        const auto it = assignments.find(info->id);
        if (it == assignments.end() || it->second.ledIndex < 0 || it->second.ledIndex > 2)
            continue;
        // The beacon is always found, since slotBeacon_ was built from these same assignments.
        const auto slot = std::lower_bound(slotBeacon_.begin(), slotBeacon_.end(), it->second.beaconId);
        targetOfLed_[static_cast<std::size_t>(info->id)] =
            LedTarget{static_cast<std::uint16_t>(slot - slotBeacon_.begin()),
                      static_cast<std::uint8_t>(it->second.ledIndex), true};
    }
}

void CameraFrameIntake::addCameraMarker(std::int32_t markerId, float x, float y, float z, float size) {
    if (markerId < 0 || static_cast<std::size_t>(markerId) >= ledIdOfCode_.size())
        return;
    const std::uint16_t ledId = ledIdOfCode_[static_cast<std::size_t>(markerId)];
    // ledIdOfCode_ holds only 0 or ids up to maxEntries, so this index stays inside targetOfLed_.
    const LedTarget target = targetOfLed_[ledId];  // entry 0 is never filed
    if (!target.filed)
        return;
    std::uint64_t& seen = slotsSeen_[target.slot / 64];
    const std::uint64_t bit = std::uint64_t{1} << (target.slot % 64);
    OrgBeacon& beacon = slotLeds_[target.slot];
    // Slots are reset lazily. The first marker of a slot in a frame clears whatever the previous
    // frame left there, so slots that are not seen cost nothing.
    if (!(seen & bit)) {
        seen |= bit;
        beacon = OrgBeacon{};
    }
    // A second marker for the same LED index in one frame replaces the first.
    beacon.leds[target.ledIndex] = OrgLED{ledId, x, -z, y, size};
}

void CameraFrameIntake::collectFiledBeacons() {
    for (std::size_t word = 0; word < slotsSeen_.size(); ++word) {
        // bits &= bits - 1 clears the lowest set bit and countr_zero gives its position, so a word
        // of 0b1010 yields slots 1 then 3.
        for (std::uint64_t bits = slotsSeen_[word]; bits != 0; bits &= bits - 1) {
            const std::size_t slot = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            map_.append(slotBeacon_[slot], slotLeds_[slot]);  // slots ascend with the ids
        }
        // Clearing the word here means no slot starts the next frame marked as seen.
        slotsSeen_[word] = 0;
    }
}

void CameraFrameIntake::onCameraFrame(std::span<const std::uint8_t> datagram) {
    // Recording happens before any parsing, so malformed datagrams and non-frames are recorded
    // too.
    if (hooks_.recordDatagram)
        hooks_.recordDatagram(datagram);
    map_.clear();
    const CameraFrameLayout layout = scanCameraFrame(datagram);
    // The frame number is taken whenever the scan read one, even from a frame that is then
    // rejected as malformed.
    if (layout.frameNumber)
        frameNumber_ = *layout.frameNumber;
    // Datagrams that are not frames are dropped without being counted or logged.
    if (layout.status == CameraFrameLayout::Status::NotAFrame)
        return;
    if (layout.status == CameraFrameLayout::Status::Malformed) {
        malformed_.count();
        return;
    }
    if (!filingBuilt_ || filingGeneration_ != ledSet_.generation() || filingRevision_ != table_.revision())
        refreshFilingTable();
    const std::uint8_t* record = datagram.data() + layout.labeledOffset;
    for (std::size_t i = 0; i < layout.labeledCount; ++i, record += labeledMarkerBytes) {
        // Each record holds its code at offset 0 and x, y, z at offsets 4, 8 and 12. Its size is
        // not read; every filed marker gets filedMarkerSize instead.
        const float x = readF32LE(record + 4);
        const float y = readF32LE(record + 8);
        const float z = readF32LE(record + 12);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            continue;
        addCameraMarker(readI32LE(record), x, y, z, filedMarkerSize);
    }
    collectFiledBeacons();
    // heartbeat is asked only when nothing was filed. With heartbeat on, an empty map still runs
    // processFrame.
    const bool run = !map_.empty() || (hooks_.heartbeat && hooks_.heartbeat());
    if (run && hooks_.processFrame)
        hooks_.processFrame(map_);
    // Cleared again so the map holds nothing between frames.
    map_.clear();
}

}  // namespace pontel
