#pragma once
// The handlers of the hub records: motion-sensor records, button records,
// beacon reports and the emulator's simulator orientation records.

#include "core/protocol/messages/payload_messages.h"
#include "tracker/beacons/beacon_table.h"
#include "tracker/frame/motion_sender.h"
#include "tracker/frame/pontel_data_writer.h"
#include "tracker/hub/hub_log.h"
#include "tracker/hub/motion_sensor.h"

#include <Eigen/Geometry>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

class LocalSettings;

namespace pontel {

// Receives the records the hub packet parser dispatches; each call gets the
// whole record, exactly its length field's bytes.
class HubRecordHandler {
public:
    virtual ~HubRecordHandler() = default;

    virtual void onImuRecord(std::span<const std::uint8_t> record) = 0;
    virtual void onButtonRecord(std::span<const std::uint8_t> record) = 0;
    virtual void onBeaconReport(std::span<const std::uint8_t> record) = 0;
    virtual void onSimulatorOrientation(std::span<const std::uint8_t> record) = 0;
    // Around the records of one accepted datagram.
    virtual void onPacketStart() {}
    virtual void onPacketEnd() {}
};

// Battery byte to percent: 0 up to 187, then linear to 100 at 225.
float batteryPercent(std::uint8_t raw);

// Qx(rx) * Qy(ry) * Qz(rz).
Eigen::Quaterniond eulerToQuaternion(double rx, double ry, double rz);

// Changed buttons of one report: button -> new state.
using ButtonMap = std::map<std::uint32_t, bool>;

// The record handlers over the beacon table. Buttons and battery go out on
// the internal output; changes of the table are announced through the
// table's own hooks (beacon list refresh, device-settings report).
class HubRecords : public HubRecordHandler {
public:
    struct Hooks {
        HubLog log;
        // Steady clock in nanoseconds; button event times.
        std::function<std::int64_t()> steadyNanoseconds;
        // The beacon's motion source path; the dialog hands in the per-frame road's.
        std::function<std::string(std::uint16_t)> motionSourcePath;
        // The decoders' clock, for a beacon whose record came without a decoder.
        ProcessClock processClock = processClockSeconds;
    };

    // `settings` gives "Dedicated Frame", the beacon-list mode and the unique name, read at every record.
    HubRecords(BeaconTable& beacons, const LocalSettings& settings, MotionSender& internalOutput, Hooks hooks);

    void onImuRecord(std::span<const std::uint8_t> record) override;
    void onButtonRecord(std::span<const std::uint8_t> record) override;
    void onBeaconReport(std::span<const std::uint8_t> record) override;
    void onSimulatorOrientation(std::span<const std::uint8_t> record) override;
    // The table changes of one datagram are announced once, at its end.
    void onPacketStart() override { beacons_.holdAnnouncements(); }
    void onPacketEnd() override { beacons_.releaseAnnouncements(); }

    // True when at least one button changed; fills `changed` and sends the events.
    bool onButtonEvent(bool button0, bool button1, ButtonMap& changed, const boost::shared_ptr<BeaconDetail>& beacon);
    void onBeaconStatus(std::span<const std::uint8_t> record);
    void onDedicatedReport(std::span<const std::uint8_t> record);
    void sendButtonBits(const std::string& path, unsigned button, std::uint8_t bits);
    void onOrientationReport(std::uint16_t id, std::span<const std::uint8_t> record);

    OrientationFilterTable& orientationFilters() { return filters_; }

private:
    bool longEnough(std::span<const std::uint8_t> record, std::size_t size) const;
    void imuRecord(std::span<const std::uint8_t> record, bool keepOrientationWithoutData);
    void missingBeacon(unsigned id) const;
    double nowSeconds() const;
    std::string pathOf(std::uint16_t id) const;
    // A PontelDataMessage of one empty beacon entry; the caller fills the entry and sends.
    vexmark::PontelBeaconData& startDataMessage(std::uint16_t id);
    void sendDataMessage();
    void sendButtonEvent(std::uint32_t kind, unsigned button, const std::string& path);
    void sendInternal(const vexmark::protocol::AbstractMessage& message);

    BeaconTable& beacons_;
    const LocalSettings& settings_;
    MotionSender& internalOutput_;
    Hooks hooks_;
    OrientationFilterTable filters_;
    vexmark::protocol::PontelDataMessage dataMessage_;
    PontelDataWriter dataWriter_;
    std::vector<std::uint8_t> encoded_;
};

}  // namespace pontel
