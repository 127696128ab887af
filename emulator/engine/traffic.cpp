/*
 * Builds the emulator's outgoing datagrams and sends them through a TrafficHost. The free
 * functions assemble the bytes for camera frames, orientation packets, beacon reports and
 * beacon-table replies. placeMarkers fills each beacon's marker map from a pose, and
 * sendCameraFrame later drains and clears those maps. SimTraffic shares the beacon container and
 * LED set with its owner and keeps the frame and report-phase counters. It also keeps two
 * rate-limited logs, one for camera frames and one for beacon tables that were cut short.
 */
#include "emulator/engine/traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include <boost/make_shared.hpp>

#include "core/camera/camera_frame_builder.h"
#include "core/camera/camera_frame_layout.h"
#include "core/hub/hub_packet.h"
#include "core/led/led_mapping_info.h"
#include "core/messaging/udp_limits.h"
#include "emulator/engine/algorithms.h"
#include "platform/services.h"

namespace sorvint {

namespace {

// Written as the first field of every table reply, before the echoed request sequence.
constexpr std::uint32_t kTableReplySequence = 123;
constexpr std::uint8_t kTableSecondByte = 200;
constexpr std::size_t kCameraFrameHeadSize = 28;

// A datagram larger than UDP carries would not leave at all; the record
// length of the reply is 16 bits besides.
static_assert(kCameraFrameHeadSize + kMaxCameraFrameMarkers * pontel::labeledMarkerBytes <=
              udp_comm::kMaxDatagramBytes);
// Together with the assert above, this pins kMaxCameraFrameMarkers to exactly the most markers
// that fit, so raising it by one fails to compile.
static_assert(kCameraFrameHeadSize + (kMaxCameraFrameMarkers + 1) * pontel::labeledMarkerBytes >
              udp_comm::kMaxDatagramBytes);
static_assert(hub::kHeaderSize + hub::kBeaconTableReplyHeadSize + kMaxBeaconTableEntries * hub::kBeaconTableEntrySize <=
              udp_comm::kMaxDatagramBytes);
// Likewise pins kMaxBeaconTableEntries to the exact largest count that fits.
static_assert(hub::kHeaderSize + hub::kBeaconTableReplyHeadSize +
                  (kMaxBeaconTableEntries + 1) * hub::kBeaconTableEntrySize >
              udp_comm::kMaxDatagramBytes);
// Keeps the 16-bit length written in buildBeaconTableRecord within the record limit even at the
// entry cap.
static_assert(hub::kBeaconTableReplyHeadSize + kMaxBeaconTableEntries * hub::kBeaconTableEntrySize <=
              hub::kMaxRecordSize);

// An id above INT_MAX would turn negative in the int cast, so it counts as absent rather than
// being looked up.
LEDMappingInfo::InfoPtr findLed(const LEDMappingInfo& ledSet, std::uint32_t ledId) {
    if (ledId > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        return nullptr;
    return ledSet.findById(static_cast<int>(ledId));
}

std::uint8_t shortCodeOf(const LEDMappingInfo& ledSet, std::uint32_t ledId) {
    auto info = findLed(ledSet, ledId);
    // 0 stands for an LED the set does not hold.
    return info ? info->shortCode : 0;
}

// False for a value that as a float would be infinite (or is NaN).
bool asFiniteFloat(double value, float& out) {
    // The negated <= also rejects NaN, since every comparison with NaN is false; 1e39 fails
    // because it exceeds the float maximum.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max()))
        return false;
    out = static_cast<float>(value);
    return true;
}

// Uses the stream's default precision of six significant digits, so 1234.5678 prints as 1234.57.
template <class T>
std::string text(T value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

}  // namespace

// The id is narrowed to a signed 32-bit value, and the other fields are copied as stored.
std::vector<unsigned char> buildCameraFrame(std::uint32_t frameNumber, std::span<const LabeledMarker> markers) {
    pontel::CameraFrameBuilder builder;
    builder.frameNumber(frameNumber);
    for (const auto& m : markers)
        builder.addLabeledMarker({static_cast<std::int32_t>(m.id), m.x, m.y, m.z, m.size});
    return builder.build();
}

std::vector<unsigned char> buildOrientationPacket(const std::string& text) {
    hub::PacketWriter writer(0, 0);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    // An empty vector means the writer refused the record, and the caller then sends nothing.
    if (!writer.addRecord(0, hub::kSimulatorOrientation, std::span<const std::uint8_t>(begin, text.size())))
        return {};
    return {writer.bytes().begin(), writer.bytes().end()};
}

std::vector<unsigned char> buildBeaconReportPacket(std::uint16_t beaconId,
                                                   const std::array<std::uint8_t, 3>& shortCodes,
                                                   std::uint8_t battery) {
    std::vector<std::uint8_t> body;
    // The fields appended below are shorter than the fixed body, so the resize at the end pads the
    // rest with zeros.
    body.reserve(kBeaconReportRecordBytes - hub::kRecordHeaderSize);
    hub::appendU16(body, 0xFABC);
    hub::appendU32(body, 0xABCD0000);
    hub::appendU16(body, beaconId);
    hub::appendU8(body, 1);
    hub::appendU8(body, hub::kStatusReport);
    hub::appendU8(body, 0);
    hub::appendU8(body, 0);  // buttons
    hub::appendU8(body, 100);
    for (auto code : shortCodes)
        hub::appendU8(body, code);
    hub::appendU8(body, battery);
    hub::appendU16(body, 0);
    hub::appendU8(body, 5);
    body.resize(kBeaconReportRecordBytes - hub::kRecordHeaderSize, 0);
    hub::PacketWriter writer(0, 0);
    writer.addRecord(0, hub::kBeaconReport, body);
    return {writer.bytes().begin(), writer.bytes().end()};
}

std::vector<unsigned char> buildBeaconTableRecord(std::uint32_t requestSequence, const SimBeaconContainer& beacons,
                                                  const LEDMappingInfo& ledSet) {
    // Beacons past the cap are silently left out here, and sendBeaconTable logs the cut.
    const std::size_t n = std::min(beacons.size(), kMaxBeaconTableEntries);
    std::vector<std::uint8_t> record;
    record.reserve(hub::kBeaconTableReplyHeadSize + n * hub::kBeaconTableEntrySize);
    hub::appendU32(record, kTableReplySequence);
    hub::appendU8(record, hub::kBeaconTableReply);
    // The static_assert on kMaxRecordSize keeps this sum within 16 bits for any n up to the cap.
    hub::appendU16(record, static_cast<std::uint16_t>(hub::kBeaconTableReplyHeadSize + n * hub::kBeaconTableEntrySize));
    hub::appendU32(record, requestSequence);
    hub::appendU32(record, static_cast<std::uint32_t>(n));
    // Eight zero bytes finish the 23-byte head: 4 + 1 + 2 + 4 + 4 + 8.
    record.resize(record.size() + 8, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const SimBeacon& b = *beacons[i];
        hub::appendU16(record, b.id);
        hub::appendU16(record, b.sourceId);
        hub::appendU16(record, b.tableWord);
        hub::appendU8(record, b.tableBytes[0]);
        // The fixed byte takes the place of tableBytes[1], so an entry still has tableBytes.size()
        // bytes in this part.
        hub::appendU8(record, kTableSecondByte);
        for (std::size_t k = 2; k < b.tableBytes.size(); ++k)
            hub::appendU8(record, b.tableBytes[k]);
        for (auto led : b.ledIds)
            hub::appendU8(record, shortCodeOf(ledSet, led));
    }
    return record;
}

std::vector<unsigned char> buildRecordPacket(std::span<const unsigned char> record) {
    std::vector<unsigned char> packet(hub::kHeaderSize + record.size());
    // The length written in the header is the whole packet, header included.
    hub::writeHeader(packet.data(), 1, static_cast<std::uint32_t>(packet.size()), 0);
    std::copy(record.begin(), record.end(), packet.begin() + static_cast<std::ptrdiff_t>(hub::kHeaderSize));
    return packet;
}

std::uint8_t batteryLevel(std::uint8_t start, std::int64_t createdAtNs, std::int64_t nowNs) {
    // The result is in whole seconds, and a creation time not before now gives 0. Example: start
    // 80 and an age of 95 s give a drop of 3, so the level is 77. Start 2 and an age of 120 s give
    // 2 - 4, which is clamped to 0.
    const std::int64_t elapsed = nowNs > createdAtNs ? (nowNs - createdAtNs) / 1000000000 : 0;
    const std::int64_t drop = elapsed / 30;
    return static_cast<std::uint8_t>(std::max<std::int64_t>(0, start - drop));
}

std::vector<std::uint32_t> placeMarkers(SimBeacon& beacon, int row, const Eigen::Vector3d& position,
                                        const LEDMappingInfo& ledSet, LedOffsetAlgorithm& offsets) {
    std::vector<std::uint32_t> leftOut;
    // Markers from an earlier pose are discarded even when no slot is placed now.
    beacon.markers.clear();
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t ledId = beacon.ledIds[static_cast<std::size_t>(k)];
        // Slots skipped here or for an unknown LED are not reported; only non-finite sums go to
        // leftOut.
        if (ledId == 0 || offsets.entry(row).enabled[static_cast<std::size_t>(k)] == 0)
            continue;
        auto info = findLed(ledSet, ledId);
        if (!info)
            continue;
        auto marker = boost::make_shared<LabeledMarker>();
        // The marker carries the set's code, but the map is keyed by LED id.
        marker->id = static_cast<std::uint32_t>(info->code);
        // Each value and offset fits a float, but their sum need not.
        if (!asFiniteFloat(position.x() + offsets.offset(row, k, 0), marker->x) ||
            !asFiniteFloat(position.z() + offsets.offset(row, k, 2), marker->y) ||
            !asFiniteFloat(position.y() + offsets.offset(row, k, 1), marker->z)) {
            leftOut.push_back(ledId);
            continue;
        }
        // Every marker gets the same fixed size.
        marker->size = 100.0f;
        beacon.markers[ledId] = marker;
    }
    return leftOut;
}

SimTraffic::SimTraffic(SimBeaconContainer& beacons, const LEDMappingInfo& ledSet, platform::SystemServices& services,
                       TrafficHost& host, core_log::Scheduler logScheduler)
    : beacons_(beacons),
      ledSet_(ledSet),
      services_(services),
      host_(host),
      frameCutLog_(
          "", [this](const std::string& line) { host_.log(line); }, logScheduler, core_log::CountStyle::Plain),
      tableCutLog_(
          "", [this](const std::string& line) { host_.log(line); }, std::move(logScheduler),
          core_log::CountStyle::Plain) {}

void SimTraffic::sendCameraFrame() {
    if (!host_.cameraSenderOpen())
        return;
    std::vector<LabeledMarker> frame;
    std::size_t placed = 0;
    bool full = false;
    // Markers are cleared for every beacon, sent or not, so each frame starts from freshly placed
    // ones.
    for (const auto& beacon : beacons_) {
        const auto count = static_cast<std::size_t>(
            std::count_if(beacon->markers.begin(), beacon->markers.end(), [](const auto& m) { return m.second; }));
        placed += count;
        // Whole beacons only: one cut short would be positioned from the LEDs left.
        full = full || frame.size() + count > kMaxCameraFrameMarkers;
        for (auto& [ledId, marker] : beacon->markers) {
            if (full || !marker)
                continue;
            // z is negated in the stored marker itself, just before it is cleared. The log prints
            // the pose's Y (negated) as Y and its Z as Z, undoing the axis swap made in
            // placeMarkers.
            marker->z = -marker->z;
            frame.push_back(*marker);
            host_.logData("Out   Marker: " + std::to_string(marker->id) + " X: " + text(marker->x) +
                          " Y: " + text(marker->z) + " Z: " + text(marker->y));
        }
        beacon->markers.clear();
    }
    // placed also counts the markers of skipped beacons, so this fires whenever any were dropped.
    if (placed > frame.size())
        frameCutLog_.count("Camera frame carries the first " + std::to_string(frame.size()) + " of " +
                           std::to_string(placed) + " markers: no more fit one datagram");
    if (frame.empty())
        return;
    // The counter advances only for frames that are sent, so the first frame is numbered 1.
    ++cameraFrameCounter_;
    host_.sendCamera(buildCameraFrame(cameraFrameCounter_, frame));
    host_.logData("--------- Batch NP out end --------");
}

void SimTraffic::sendOrientationData() {
    if (!host_.hubSenderOpen())
        return;
    sim::SimCNDataMap orientations;
    for (const auto& beacon : beacons_) {
        if (!beacon->pendingOrientation)
            continue;
        // Moving the orientation out consumes it, so a non-finite one is dropped for good rather
        // than retried.
        const auto pending = std::move(beacon->pendingOrientation);
        // "inf" or "nan" in the text would be unreadable on the other side.
        const auto& a = pending->angles;
        if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2])) {
            host_.logData("Beacon: " + std::to_string(beacon->id) + " Orientation not finite, not sent");
            continue;
        }
        // Keyed by the id's low byte, so ids 5 and 261 share key 5 and the later beacon in table
        // order replaces the earlier.
        orientations[static_cast<unsigned char>(beacon->id & 0xFF)] = boost::make_shared<sim::SimCNData>(*pending);
    }
    if (orientations.empty())
        return;
    auto packet = buildOrientationPacket(sim::saveOrientationText(orientations));
    if (packet.empty())
        return;
    host_.sendHub(std::move(packet));
    host_.logData("--------- Batch C.N. out end --------");
}

void SimTraffic::sendBeaconReports() {
    // The phase advances even while the hub sender is closed, so phases keep time. A beacon with
    // phase 0 reports on every 300th tick.
    reportPhaseCounter_ = (reportPhaseCounter_ + 1) % kReportCycle;
    if (!host_.hubSenderOpen())
        return;
    const std::int64_t now = services_.monotonicNanoseconds();
    for (const auto& beacon : beacons_) {
        if (beacon->reportPhase != reportPhaseCounter_)
            continue;
        std::array<std::uint8_t, 3> codes{};
        bool complete = true;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t ledId = beacon->ledIds[k];
            auto info = findLed(ledSet_, ledId);
            if (!info) {
                complete = false;
                break;
            }
            codes[k] = info->shortCode;
        }
        // A beacon is skipped if any of its three LED ids is absent from the set.
        if (!complete)
            continue;
        host_.sendHub(
            buildBeaconReportPacket(beacon->id, codes, batteryLevel(beacon->batteryStart, beacon->createdAt, now)));
        host_.logData("--------- Battery sent--------");
    }
}

void SimTraffic::onHubCommand(std::span<const unsigned char> datagram) {
    if (host_.routerType() == 1)
        return;
    if (datagram.size() < hub::kRecordHeaderSize) {
        host_.log("Incorrect packet format. Aborted");
        return;
    }
    const std::size_t typeOffset = hub::kHeaderSize + hub::kRecordTypeOffset;
    // Too short to hold a type byte, so the datagram is ignored without a log line.
    if (datagram.size() <= typeOffset)
        return;
    const std::uint8_t type = datagram[typeOffset];
    if (type == hub::kBeaconTableRequest) {
        // The hub header is stripped so the request record begins at offset 0.
        sendBeaconTable(datagram.subspan(hub::kHeaderSize));
        return;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", type);
    host_.logData(std::string("Packet type: 0x0") + hex + " not implemented");
}

void SimTraffic::sendBeaconTable(std::span<const unsigned char> request) {
    // Fewer than four bytes give sequence 0.
    const std::uint32_t sequence = request.size() >= 4 ? hub::getU32(request, 0) : 0;
    if (beacons_.size() > kMaxBeaconTableEntries)
        tableCutLog_.count("Beacon table reply carries the first " + std::to_string(kMaxBeaconTableEntries) + " of " +
                           std::to_string(beacons_.size()) + " beacons: no more fit one datagram");
    sendHubRecord(buildBeaconTableRecord(sequence, beacons_, ledSet_));
}

void SimTraffic::sendHubRecord(std::span<const unsigned char> record) { host_.sendHub(buildRecordPacket(record)); }

}  // namespace sorvint
