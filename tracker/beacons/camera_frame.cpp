#include "tracker/beacons/camera_frame.h"

#include "core/led/led_mapping_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pontel {

const OrgBeacon* FrameBeaconMap::find(std::uint16_t beaconId) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), beaconId,
                               [](const Entry& e, std::uint16_t id) { return e.beaconId < id; });
    return it != entries_.end() && it->beaconId == beaconId ? &it->beacon : nullptr;
}

OrgBeacon& FrameBeaconMap::findOrInsert(std::uint16_t beaconId) {
    // Markers usually arrive grouped by beacon in ascending order: try the end first.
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

void addCameraMarker(const LEDMappingInfo& ledSet, const LedAssignmentTable& assignments, int markerId, float x,
                     float y, float z, float size, FrameBeaconMap& map) {
    const int ledId = ledIdForCode(ledSet, markerId);
    if (ledId == -1)  // never a key worth finding: unknown short codes are entered under -1
        return;
    auto it = assignments.find(ledId);
    if (it == assignments.end())
        return;
    const int index = it->second.ledIndex;
    if (index < 0 || index > 2)
        return;
    OrgBeacon& beacon = map.findOrInsert(it->second.beaconId);
    beacon.leds[static_cast<std::size_t>(index)] = OrgLED{ledId, x, -z, y, size};
}

CameraFrameIntake::CameraFrameIntake(const LEDMappingInfo& ledSet, const BeaconTable& table, Hooks hooks)
    : ledSet_(ledSet),
      table_(table),
      hooks_(std::move(hooks)),
      malformed_("Malformed camera frame", hooks_.log, hooks_.logScheduler) {}

void CameraFrameIntake::onCameraFrame(std::span<const std::uint8_t> datagram) {
    if (hooks_.recordDatagram)
        hooks_.recordDatagram(datagram);
    map_.clear();
    const CameraFrameLayout layout = scanCameraFrame(datagram);
    if (layout.frameNumber)
        frameNumber_ = *layout.frameNumber;
    if (layout.status == CameraFrameLayout::Status::NotAFrame)
        return;
    if (layout.status == CameraFrameLayout::Status::Malformed) {
        malformed_.count();
        return;
    }
    const std::uint8_t* record = datagram.data() + layout.labeledOffset;
    for (std::size_t i = 0; i < layout.labeledCount; ++i, record += labeledMarkerBytes) {
        const float x = readF32LE(record + 4);
        const float y = readF32LE(record + 8);
        const float z = readF32LE(record + 12);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            continue;
        addCameraMarker(ledSet_, table_.ledAssignments(), readI32LE(record), x, y, z, filedMarkerSize, map_);
    }
    const bool run = !map_.empty() || (hooks_.heartbeat && hooks_.heartbeat());
    if (run && hooks_.processFrame)
        hooks_.processFrame(map_);
    map_.clear();
}

}  // namespace pontel
