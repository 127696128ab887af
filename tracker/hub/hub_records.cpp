/*
 * Turns hub records into beacon table updates and messages on the internal output. Motion-sensor
 * records run through a per-beacon orientation filter. Status reports update the table, battery
 * and buttons, and are then repacked as motion-sensor records for the same filter. Dedicated
 * reports, handled only in dedicated-frame mode, carry battery, button bits or an orientation.
 * Simulator records carry orientations as text. Every message leaves through sendInternal, which
 * encodes data messages with PontelDataWriter and other messages with the codec. dataMessage_ and
 * encoded_ are reused between calls.
 */
#include "tracker/hub/hub_records.h"

#include "core/hub/hub_packet.h"
#include "core/protocol/messages/codec.h"
#include "core/protocol/types/sim_cn_data.h"
#include "tracker/frame/frame_processor.h"
#include "tracker/settings/local_settings.h"

#include <boost/make_shared.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <exception>

namespace pontel {

namespace {

constexpr std::uint32_t kRelease = 0;
constexpr std::uint32_t kPress = 1;
constexpr std::uint32_t kDoubleClick = 2;
constexpr double kDoubleClickSeconds = 2.0;
constexpr std::uint8_t kFullBattery = 225;

// Output is cut to 159 characters; a formatting error yields an empty string.
std::string format(const char* pattern, auto... values) {
    char text[160];
    const int n = std::snprintf(text, sizeof text, pattern, values...);
    return n <= 0 ? std::string() : std::string(text, std::min(static_cast<std::size_t>(n), sizeof text - 1));
}

// An entry without an event never matches.
bool isKind(const ButtonHistoryEntry& entry, std::uint32_t kind, unsigned button) {
    return entry.event && entry.event->event == kind && entry.event->button == button;
}

}  // namespace

// Raw values above 187 map linearly over 38 steps. For example, raw 206 gives 19/38*100 = 50 %,
// and raw 225 and above give 100 %.
float batteryPercent(std::uint8_t raw) {
    if (raw <= 187)
        return 0.0f;
    const float p = static_cast<float>((raw - 187) / 38.0 * 100.0);
    return p > 100.0f ? 100.0f : p;
}

// Half-angle quaternions about x, y and z, multiplied in that order; the angles are in radians.
Eigen::Quaterniond eulerToQuaternion(double rx, double ry, double rz) {
    const Eigen::Quaterniond qx(std::cos(rx / 2), std::sin(rx / 2), 0.0, 0.0);
    const Eigen::Quaterniond qy(std::cos(ry / 2), 0.0, std::sin(ry / 2), 0.0);
    const Eigen::Quaterniond qz(std::cos(rz / 2), 0.0, 0.0, std::sin(rz / 2));
    return qx * qy * qz;
}

HubRecords::HubRecords(BeaconTable& beacons, const LocalSettings& settings, MotionSender& internalOutput, Hooks hooks)
    : beacons_(beacons), settings_(settings), internalOutput_(internalOutput), hooks_(std::move(hooks)) {}

bool HubRecords::longEnough(std::span<const std::uint8_t> record, std::size_t size) const {
    if (record.size() >= size)
        return true;
    hooks_.log.data(format("Short hub record: type 0x%02X, %d bytes", hub::getU8(record, hub::kRecordTypeOffset),
                           static_cast<int>(record.size())));
    return false;
}

void HubRecords::missingBeacon(unsigned id) const {
    if (hooks_.log.dataOn())
        hooks_.log.data("Missing BC: " + std::to_string(id) + "\n");
}

// Without the hook every call returns 0, so all button events look simultaneous.
double HubRecords::nowSeconds() const {
    return hooks_.steadyNanoseconds ? static_cast<double>(hooks_.steadyNanoseconds()) / 1e9 : 0.0;
}

// Without the hook a beacon's path is its decimal id.
std::string HubRecords::pathOf(std::uint16_t id) const {
    return hooks_.motionSourcePath ? hooks_.motionSourcePath(id) : std::to_string(id);
}

void HubRecords::onImuRecord(std::span<const std::uint8_t> record) { imuRecord(record, false); }

// keepOrientationWithoutData is true only for records repacked from status reports.
void HubRecords::imuRecord(std::span<const std::uint8_t> record, bool keepOrientationWithoutData) {
    if (!longEnough(record, hub::kMotionSensorRecordSize))
        return;
    const std::uint16_t id = hub::getU16(record, 7);
    const boost::shared_ptr<BeaconDetail> beacon = beacons_.findMutable(id);
    if (!beacon) {
        missingBeacon(id);
        return;
    }
    // A table whose makeImu hook is not wired hands out records without a decoder.
    if (!beacon->imu)
        beacon->imu = makeBeaconDecoder(hooks_.processClock);
    IMU& imu = *beacon->imu;
    imu.readRecordHeader(record);
    // Five samples of nothing but zeros carry no sensor data: an orientation
    // the beacon already has (from simulator records) is kept.
    bool noData = true;
    // Byte 0 of each sample is left out of the zero test; only the remaining bytes decide noData.
    for (std::size_t s = 0; s < hub::kSamplesPerRecord; ++s)
        for (std::size_t at = 1; at < hub::kSampleSize; ++at)
            noData = noData && record[hub::kFirstSampleOffset + s * hub::kSampleSize + at] == 0;
    // When nothing is stored, the filter still steps, so its state keeps pace with the records.
    const bool store = !(keepOrientationWithoutData && noData && beacon->orientation);
    OrientationFilterState& state = filters_.lookup(id);
    const int n = imu.samplesPerRecord;
    // Capped at kSamplesPerRecord so reads stay inside the record. With n = 5, k = 0 reads slot 4
    // at recordTime, and k = 4 reads slot 0 at recordTime + 4 periods. The stored orientation is
    // from the final step.
    for (int k = 0; k < n && k < static_cast<int>(hub::kSamplesPerRecord); ++k) {
        // The last sample of the record first.
        const std::size_t at = hub::kFirstSampleOffset + hub::kSampleSize * static_cast<std::size_t>(n - 1 - k);
        const double t = imu.recordTime + k * imu.samplePeriod;
        double gx, gy, gz, ax, ay, az;
        imu.decodeSample(k, record.subspan(at, hub::kSampleSize), gx, gy, gz, ax, ay, az);
        const FilterQuaternion q = orientationFilterStep(state, t, gx, gy, gz, ax, ay, az);
        if (store)
            beacon->orientation = Eigen::Quaterniond(q.w, q.x, q.y, q.z);
    }
}

void HubRecords::onButtonRecord(std::span<const std::uint8_t> record) {
    if (!longEnough(record, hub::kButtonRecordSize))
        return;
    const std::uint16_t id = hub::getU16(record, 7);
    // Bit 0 is button 0 and bit 1 is button 1.
    const std::uint8_t bits = record[9];
    if (hooks_.log.dataOn())
        hooks_.log.data(
            format("Button clicked: beacon id: %d state: %d", static_cast<int>(id), static_cast<int>(bits)));
    const boost::shared_ptr<BeaconDetail> beacon = beacons_.findMutable(id);
    if (!beacon)
        return;
    ButtonMap changed;
    // If a button changed, its event messages are the whole output. Otherwise changed stays empty
    // and a data message with no button entries is sent.
    if (onButtonEvent((bits & 1) != 0, (bits & 2) != 0, changed, beacon))
        return;
    startDataMessage(id).buttons = changed;
    sendDataMessage();
}

// Returns true when a press or release was produced, even if nothing was sent because of the mode
// or readiness. Button states and history are updated either way.
bool HubRecords::onButtonEvent(bool button0, bool button1, ButtonMap& changed,
                               const boost::shared_ptr<BeaconDetail>& beacon) {
    const double now = nowSeconds();
    const std::string path = pathOf(beacon->id);
    // E0, D0, E1, D1.
    std::array<boost::shared_ptr<vexmark::BeaconButtonEvent>, 4> events;
    const std::array<bool, 2> states{button0, button1};
    for (unsigned button = 0; button < 2; ++button) {
        const bool pressed = states[button];
        if (pressed == beacon->buttonStates[button])
            continue;
        beacon->buttonStates[button] = pressed;
        changed[button] = pressed;
        auto event = boost::make_shared<vexmark::BeaconButtonEvent>();
        event->beaconPath = path;
        event->event = pressed ? kPress : kRelease;
        event->button = button;
        boost::shared_ptr<vexmark::BeaconButtonEvent> doubleClick;
        auto& history = beacon->buttonHistory;
        // A release ends a double click when the last three entries are press, release and press
        // of this button and the oldest is at most 2 s old. For example, presses at 0.0 and 0.6, a
        // release at 0.3 and this release at 1.5 qualify.
        if (!pressed && history.size() == 3 && now - history.front().time <= kDoubleClickSeconds &&
            isKind(history[2], kPress, button) && isKind(history[1], kRelease, button) &&
            isKind(history[0], kPress, button)) {
            doubleClick = boost::make_shared<vexmark::BeaconButtonEvent>();
            doubleClick->beaconPath = path;
            doubleClick->event = kDoubleClick;
            doubleClick->button = button;
        }
        // The release goes into the history before its double click, and the same order is used
        // when sending.
        history.push_back({now, event});
        if (doubleClick)
            history.push_back({now, doubleClick});
        events[2 * button] = event;
        events[2 * button + 1] = doubleClick;
    }
    if (!events[0] && !events[2])
        return false;
    // In dedicated-frame mode no button event messages go out from here.
    if (!settings_.dedicatedFrame && internalOutput_.ready()) {
        for (const auto& event : events) {
            if (!event)
                continue;
            vexmark::protocol::PontelBeaconButtonEventMessage message;
            message.event = event;
            sendInternal(message);
        }
    }
    return true;
}

void HubRecords::onBeaconReport(std::span<const std::uint8_t> record) {
    if (!longEnough(record, hub::kBeaconReportHeadSize))
        return;
    const std::uint8_t subKind = record[hub::kReportSubKindOffset];
    // Non-status reports matter only in dedicated-frame mode and are otherwise dropped.
    if (subKind != hub::kStatusReport) {
        if (settings_.dedicatedFrame)
            onDedicatedReport(record);
        return;
    }
    if (!longEnough(record, hub::kStatusReportSize))
        return;
    onBeaconStatus(record);
    // Repacks the status report as a motion-sensor record. It copies sequence bytes 0 to 3 and
    // sets the type and length. Bytes 13, 14 and 17 go to 7, 8 and 9, bytes 24 to 26 go to 14 to
    // 16, and the sample block is copied after them.
    std::array<std::uint8_t, hub::kMotionSensorRecordSize> imu{};
    std::copy_n(record.begin(), 4, imu.begin());
    imu[hub::kRecordTypeOffset] = hub::kMotionSensorRecord;
    hub::putU16(imu.data() + hub::kRecordLengthOffset, static_cast<std::uint16_t>(hub::kMotionSensorRecordSize));
    imu[7] = record[13];
    imu[8] = record[14];
    imu[9] = record[17];
    std::copy_n(record.begin() + 24, 3, imu.begin() + 14);
    std::copy_n(record.begin() + hub::kStatusSamplesOffset, hub::kSamplesPerRecord * hub::kSampleSize,
                imu.begin() + hub::kFirstSampleOffset);
    imuRecord(imu, true);
}

void HubRecords::onBeaconStatus(std::span<const std::uint8_t> record) {
    if (!longEnough(record, hub::kStatusReportSize))
        return;
    const std::uint16_t id = hub::getU16(record, hub::kReportBeaconIdOffset);
    const std::uint8_t buttons = record[18];
    const std::uint8_t battery = record[23];
    const auto ledIds = beacons_.ledIdsForShortCodes(record[20], record[21], record[22]);
    ButtonMap changed;
    boost::shared_ptr<BeaconDetail> beacon;
    // prepareReport decides from id, LED ids and list mode whether the report is ignored, updates
    // a known beacon or creates one. Only creation announces a table change.
    switch (beacons_.prepareReport(id, ledIds, settings_.beaconListMode)) {
        case ReportAction::Ignore:
            return;
        case ReportAction::Keep:
            beacon = beacons_.findMutable(id);
            beacon->battery = battery;
            onButtonEvent((buttons & 1) != 0, (buttons & 2) != 0, changed, beacon);
            break;
        case ReportAction::Create:
            beacon = beacons_.createBeacon(id, ledIds, battery);
            onButtonEvent((buttons & 1) != 0, (buttons & 2) != 0, changed, beacon);
            beacons_.announceChange();
            break;
    }
    // Set for both kept and created beacons, in whole seconds of the table's clock.
    beacon->lastSeen = beacons_.wholeSeconds();
    vexmark::PontelBeaconData& data = startDataMessage(id);
    // Battery values of 225 and above report 100 directly, and lower values go through
    // batteryPercent. Buttons are added only when one changed. In dedicated-frame mode the message
    // carries only the name and path.
    if (!settings_.dedicatedFrame) {
        data.battery = beacon->battery >= kFullBattery ? 100.0f : batteryPercent(beacon->battery);
        if (!changed.empty())
            data.buttons = changed;
    }
    sendDataMessage();
}

void HubRecords::onDedicatedReport(std::span<const std::uint8_t> record) {
    if (!longEnough(record, hub::kBeaconReportHeadSize) ||
        record[hub::kReportSubKindOffset] < hub::kFirstDedicatedSubKind)
        return;
    // Byte 19 must be the dedicated marker, and byte 18 picks the report kind.
    if (!longEnough(record, hub::kDedicatedReportSize) || record[19] != hub::kDedicatedMarker)
        return;
    const std::uint16_t id = hub::getU16(record, hub::kReportBeaconIdOffset);
    const std::uint8_t sequence = record[20];
    switch (record[18]) {
        case hub::kBatteryReportKind: {
            if (!longEnough(record, hub::kBatteryReportSize))
                return;
            // The table update runs before the repeat check, so repeated reports still refresh it.
            beacons_.updateBeacon(id, record[27], record[28], record[29], settings_.beaconListMode);
            const boost::shared_ptr<BeaconDetail> beacon = beacons_.findMutable(id);
            // A report with the same sequence byte as the beacon's last one is a repeat and is
            // dropped.
            if (!beacon || sequence == beacon->lastReportSequence)
                return;
            beacon->lastReportSequence = sequence;
            beacon->battery = record[26];
            // The raw byte, not a percentage, as receivers of this mode expect.
            startDataMessage(id).battery = static_cast<float>(record[26]);
            sendDataMessage();
            return;
        }
        case hub::kButtonReportKind: {
            if (!longEnough(record, hub::kButtonReportSize))
                return;
            beacons_.updateBeacon(id, record[22], record[23], record[24], settings_.beaconListMode);
            const boost::shared_ptr<BeaconDetail> beacon = beacons_.findMutable(id);
            if (!beacon || sequence == beacon->lastReportSequence)
                return;
            beacon->lastReportSequence = sequence;
            const std::string path = pathOf(id);
            const std::uint8_t bits = record[21];
            // The low nibble belongs to button 0 and the high nibble to button 1.
            if (bits & 0x0F)
                sendButtonBits(path, 0, bits & 0x0F);
            if (bits & 0xF0)
                sendButtonBits(path, 1, static_cast<std::uint8_t>(bits >> 4));
            hooks_.log.line(format("Button: %x", static_cast<unsigned>(bits)));
            return;
        }
        case hub::kOrientationReportKind:
            if (!longEnough(record, hub::kOrientationReportSize))
                return;
            onOrientationReport(id, record);
            return;
        default:
            return;
    }
}

void HubRecords::sendButtonBits(const std::string& path, unsigned button, std::uint8_t bits) {
    // Bit 0x2 yields a press and a release, 0x1 only a press, and 0x8 only a release. For example,
    // bits 0x2 send press then release, and 0x4 alone sends nothing.
    const bool press = (bits & 0x2) || (bits & 0x1);
    const bool release = (bits & 0x2) || (bits & 0x8);
    if (!internalOutput_.ready())
        return;
    if (press)
        sendButtonEvent(kPress, button, path);
    if (release)
        sendButtonEvent(kRelease, button, path);
}

void HubRecords::onOrientationReport(std::uint16_t id, std::span<const std::uint8_t> record) {
    if (!longEnough(record, hub::kOrientationReportSize))
        return;
    const boost::shared_ptr<BeaconDetail> beacon = beacons_.findMutable(id);
    if (!beacon) {
        missingBeacon(id);
        return;
    }
    // The four floats are read from fixed offsets and stored as given, without normalizing.
    const float w = hub::getF32(record, 93);
    const float x = hub::getF32(record, 97);
    const float y = hub::getF32(record, 101);
    const float z = hub::getF32(record, 105);
    // Non-finite components are refused, so an orientation stored here is always finite.
    if (!std::isfinite(w) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        hooks_.log.data(format("Orientation report refused: not finite: beacon id: %d", static_cast<int>(id)));
        return;
    }
    beacon->orientation = Eigen::Quaterniond(w, x, y, z);
}

void HubRecords::onSimulatorOrientation(std::span<const std::uint8_t> record) {
    if (!longEnough(record, hub::kRecordHeaderSize))
        return;
    const auto body = record.subspan(hub::kRecordHeaderSize);
    sim::SimCNDataMap orientations;
    // Any parse exception drops the whole record; there is no partial result.
    try {
        orientations = sim::loadOrientationText(std::string(body.begin(), body.end()));
    } catch (const std::exception&) {
        hooks_.log.data(format("Simulator orientation record not readable: %d bytes", static_cast<int>(record.size())));
        return;
    }
    for (const auto& [key, entry] : orientations) {
        const boost::shared_ptr<BeaconDetail> beacon = beacons_.findMutable(key);
        if (!beacon) {
            missingBeacon(key);
            continue;
        }
        // Entries for unknown beacons, null entries and non-finite angles are skipped one by one,
        // and the rest still apply.
        if (!entry || !std::isfinite(entry->angles.values[0]) || !std::isfinite(entry->angles.values[1]) ||
            !std::isfinite(entry->angles.values[2])) {
            hooks_.log.data(format("Simulator orientation refused: not finite: beacon id: %d", static_cast<int>(key)));
            continue;
        }
        beacon->orientation =
            eulerToQuaternion(entry->angles.values[0], entry->angles.values[1], entry->angles.values[2]);
    }
}

// Replaces the message with one record holding one beacon under the beacon's path. The returned
// reference is filled by the caller before sendDataMessage and stays valid until the next start
// call.
vexmark::PontelBeaconData& HubRecords::startDataMessage(std::uint16_t id) {
    auto data = boost::make_shared<vexmark::PontelData>();
    data->clientName = settings_.uniqueName;
    auto beacon = boost::make_shared<vexmark::PontelBeaconData>();
    data->beacons.emplace(pathOf(id), beacon);
    dataMessage_.data.assign(1, data);
    return *beacon;
}

void HubRecords::sendDataMessage() { sendInternal(dataMessage_); }

void HubRecords::sendButtonEvent(std::uint32_t kind, unsigned button, const std::string& path) {
    vexmark::protocol::PontelBeaconButtonEventMessage message;
    message.event = boost::make_shared<vexmark::BeaconButtonEvent>();
    message.event->beaconPath = path;
    message.event->event = kind;
    message.event->button = button;
    sendInternal(message);
}

void HubRecords::sendInternal(const vexmark::protocol::AbstractMessage& message) {
    if (!internalOutput_.ready())
        return;
    // Data messages try the writer first; other message types, and shapes the writer refuses, fall
    // back to the codec.
    const auto* data = dynamic_cast<const vexmark::protocol::PontelDataMessage*>(&message);
    if (!data || !dataWriter_.write(*data, encoded_)) {
        const std::vector<char> bytes = vexmark::protocol::encodeMessage(message);
        encoded_.assign(bytes.begin(), bytes.end());
    }
    // Oversized messages are dropped silently and use up no sequence number.
    if (encoded_.size() > maxDatagramBytes)
        return;
    // The sequence advances only for a message that is actually sent, and the new value is the
    // send tag.
    const int tag = nextSendSequence(internalOutput_.sequence());
    internalOutput_.setSequence(tag);
    internalOutput_.send(encoded_, tag);
}

}  // namespace pontel
