#pragma once
// What the emulator puts on the wire in place of the camera system and the
// hub: camera frames, hub orientation packets (0xFE), beacon reports (0x35)
// and beacon-table replies (0x06), and its answer to hub commands.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "core/log/rate_limited_log.h"
#include "emulator/engine/sim_beacon.h"

class LEDMappingInfo;

namespace platform {
class SystemServices;
}

namespace sorvint {

class LedOffsetAlgorithm;

inline constexpr std::size_t kBeaconReportPacketBytes = 167;
inline constexpr std::size_t kBeaconReportRecordBytes = 145;
inline constexpr int kReportCycle = 300;  // report ticks per beacon report
// Markers of one camera frame (28 + 20 N bytes) that fit one datagram.
inline constexpr std::size_t kMaxCameraFrameMarkers = 3273;
// Entries of one beacon-table reply (22 + 23 + 16 N bytes) that fit one datagram.
inline constexpr std::size_t kMaxBeaconTableEntries = 4091;

// What the senders need of their owner.
class TrafficHost {
public:
    virtual ~TrafficHost() = default;
    // Switch "Natural Point" ticked or the camera sender Ready.
    virtual bool cameraSenderOpen() const = 0;
    // Switch "CN Sender" ticked or the hub sender Ready.
    virtual bool hubSenderOpen() const = 0;
    virtual void sendCamera(std::vector<unsigned char> datagram) = 0;
    // Sent whatever the hub sender's state.
    virtual void sendHub(std::vector<unsigned char> datagram) = 0;
    virtual int routerType() const = 0;  // 0 "Stateful (Old)", 1 "Stateless (New)"
    virtual void log(const std::string& text) = 0;
    virtual void logData(const std::string& text) = 0;
};

// Pure builders.

// Header and `markers` as given (z already negated).
std::vector<unsigned char> buildCameraFrame(std::uint32_t frameNumber, std::span<const LabeledMarker> markers);
// Hub packet (hub id 0) with one 0xFE record carrying `text`.
std::vector<unsigned char> buildOrientationPacket(const std::string& text);
// Hub packet (hub id 0) with one 0x35 'K' report.
std::vector<unsigned char> buildBeaconReportPacket(std::uint16_t beaconId,
                                                   const std::array<std::uint8_t, 3>& shortCodes, std::uint8_t battery);
// The 0x06 record: echo of the request's sequence, one entry per beacon, for
// the first kMaxBeaconTableEntries beacons.
std::vector<unsigned char> buildBeaconTableRecord(std::uint32_t requestSequence, const SimBeaconContainer& beacons,
                                                  const LEDMappingInfo& ledSet);
// Hub packet (hub id 1) around one record.
std::vector<unsigned char> buildRecordPacket(std::span<const unsigned char> record);
// Start level less one per whole 30 s of age, not below 0.
std::uint8_t batteryLevel(std::uint8_t start, std::int64_t createdAtNs, std::int64_t nowNs);

// The beacon's markers for a pose position (X, Y, Z): one per LED slot whose
// id is not 0, whose flag in the row's offsets entry is set and which the
// set holds; x = X + ox, y = Z + oz, z = Y + oy, sums in double stored as float.
// A marker whose sum is not finite as a float is left out; returns the LED
// ids of those left out.
std::vector<std::uint32_t> placeMarkers(SimBeacon& beacon, int row, const Eigen::Vector3d& position,
                                        const LEDMappingInfo& ledSet, LedOffsetAlgorithm& offsets);

// The senders, run on the owner's thread.
class SimTraffic {
public:
    // `logScheduler`: the GUI thread's timer, for the held counts of the
    // rate-limited lines; without it every event gets its own line.
    SimTraffic(SimBeaconContainer& beacons, const LEDMappingInfo& ledSet, platform::SystemServices& services,
               TrafficHost& host, core_log::Scheduler logScheduler = {});
    SimTraffic(const SimTraffic&) = delete;
    SimTraffic& operator=(const SimTraffic&) = delete;

    // Frame tick, first step: the markers placed since the last frame, of as
    // many whole beacons in table order as one datagram holds.
    void sendCameraFrame();
    // Frame tick, second step: the pending orientations. One whose angles
    // are not all finite is dropped with a data line.
    void sendOrientationData();
    // Report tick: the beacons whose phase has come.
    void sendBeaconReports();
    // A datagram received on the hub listener.
    void onHubCommand(std::span<const unsigned char> datagram);
    // `request`: the request record (its first four bytes are echoed); empty: none.
    void sendBeaconTable(std::span<const unsigned char> request = {});
    void sendHubRecord(std::span<const unsigned char> record);

    std::uint32_t cameraFrameCounter() const { return cameraFrameCounter_; }
    int reportPhaseCounter() const { return reportPhaseCounter_; }

private:
    SimBeaconContainer& beacons_;
    const LEDMappingInfo& ledSet_;
    platform::SystemServices& services_;
    TrafficHost& host_;
    std::uint32_t cameraFrameCounter_ = 0;
    int reportPhaseCounter_ = 0;
    core_log::RateLimitedLog frameCutLog_;
    core_log::RateLimitedLog tableCutLog_;
};

}  // namespace sorvint
