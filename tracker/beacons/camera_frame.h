#pragma once

#include "core/camera/camera_frame_layout.h"
#include "core/log/rate_limited_log.h"
#include "tracker/beacons/beacon_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class LEDMappingInfo;

namespace pontel {

// One camera marker filed under its beacon, in tracker axes.
struct OrgLED {
    int ledId = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float size = 0.0f;
};

// The markers of one beacon in one frame. The LED map is keyed by LED index,
// which is always 0, 1 or 2, so it is held in place rather than as a tree.
struct OrgBeacon {
    std::array<std::optional<OrgLED>, 3> leds;
};

// Beacon id -> OrgBeacon, ascending, for one frame. Kept sorted in a vector
// that is cleared but not freed between frames, so filing does not allocate
// once the road is warm.
class FrameBeaconMap {
public:
    struct Entry {
        std::uint16_t beaconId;
        OrgBeacon beacon;
    };
    using const_iterator = std::vector<Entry>::const_iterator;

    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    const OrgBeacon* find(std::uint16_t beaconId) const;
    OrgBeacon& findOrInsert(std::uint16_t beaconId);
    // Adds a beacon after all others: its id is above theirs.
    void append(std::uint16_t beaconId, const OrgBeacon& beacon) { entries_.push_back(Entry{beaconId, beacon}); }

private:
    std::vector<Entry> entries_;
};

// The camera listener's road from datagram to filed frame.
class CameraFrameIntake {
public:
    struct Hooks {
        // Every datagram, before parsing; the owner decides whether recording is on.
        std::function<void(std::span<const std::uint8_t>)> recordDatagram;
        // The per-frame processing; runs when a beacon was filed or Heartbeat is on.
        std::function<void(const FrameBeaconMap&)> processFrame;
        std::function<bool()> heartbeat;
        std::function<void(const std::string&)> log;
        // The GUI thread's timer, for the held counts of the rate-limited lines.
        core_log::Scheduler logScheduler;
    };

    CameraFrameIntake(const LEDMappingInfo& ledSet, const BeaconTable& table, Hooks hooks);

    void onCameraFrame(std::span<const std::uint8_t> datagram);

    std::uint32_t currentFrameNumber() const { return frameNumber_; }
    std::uint64_t malformedFrames() const { return malformed_.total(); }

private:
    // Where the markers of one LED id go: a beacon (by slot) and its LED index.
    struct LedTarget {
        std::uint16_t slot = 0;
        std::uint8_t ledIndex = 0;
        bool filed = false;  // false: the LED belongs to no known beacon
    };

    // Rebuilds the filing table after the LED code set or the beacon table changed.
    void refreshFilingTable();
    // Files one labeled marker (camera axes) under its beacon and LED index.
    // Codes outside the set and LEDs of no known beacon are dropped.
    void addCameraMarker(std::int32_t markerId, float x, float y, float z, float size);
    // The frame's beacons, ascending by id, into map_.
    void collectFiledBeacons();

    const LEDMappingInfo& ledSet_;
    const BeaconTable& table_;
    Hooks hooks_;
    core_log::RateLimitedLog malformed_;
    FrameBeaconMap map_;
    std::uint32_t frameNumber_ = 0;

    // The filing table: code -> LED id -> slot and LED index, flat, so a
    // marker is filed in a few loads whatever the order of the markers. The
    // slots number the beacons that own an LED in ascending id, so the frame's
    // beacons come out in id order by walking a bit set.
    bool filingBuilt_ = false;
    std::uint64_t filingGeneration_ = 0;      // of the LED code set
    std::uint64_t filingRevision_ = 0;        // of the beacon table
    std::vector<std::uint16_t> ledIdOfCode_;  // 0: not in the set
    std::vector<LedTarget> targetOfLed_;
    std::vector<std::uint16_t> slotBeacon_;  // slot -> beacon id
    std::vector<OrgBeacon> slotLeds_;        // this frame's markers by slot
    std::vector<std::uint64_t> slotsSeen_;   // one bit per slot
};

}  // namespace pontel
