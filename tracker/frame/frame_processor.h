#pragma once

#include "core/log/rate_limited_log.h"
#include "core/protocol/messages/payload_messages.h"
#include "core/zelpom/zelpo_writer.h"
#include "tracker/beacons/beacon_table.h"
#include "tracker/beacons/camera_frame.h"
#include "tracker/frame/beacon_properties.h"
#include "tracker/frame/byte_buffer.h"
#include "tracker/frame/controller_view.h"
#include "tracker/frame/motion_sender.h"
#include "tracker/frame/pontel_data_writer.h"
#include "tracker/positioning/beacon_positioning.h"
#include "tracker/positioning/virtual_beacons.h"
#include "tracker/settings/local_settings.h"

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pontel {

// Client type in the motion source paths of this tracker.
inline constexpr int trackerClientType = 1;
// Largest payload of one IPv4 UDP datagram (udp_comm::kMaxDatagramBytes,
// whose library this pure one does not link).
inline constexpr std::size_t maxDatagramBytes = 65507;

// Per-frame processing: turns one frame's filed markers into beacon results
// and sends them as a PontelDataMessage on the internal output and as a ZelpoM
// packet. Settings, beacons, rigid bodies and the controller's configuration
// can change between frames. What a beacon id needs of them (its table
// record, the controller's properties of its path, its name) is resolved once
// into a beacon record and kept until one of them changes; the records also
// hold the frame's results, from which both outputs are written in place. A
// warm road does not allocate.
class FrameProcessor {
public:
    struct Hooks {
        // The log (lines about output dropped for size).
        std::function<void(const std::string&)> print;
        // The data log; called only while dataLogOn says so.
        std::function<void(const std::string&)> printData;
        // The GUI thread's timer, for the held counts of the rate-limited lines.
        core_log::Scheduler logScheduler;
        // Whether the data lines are wanted, read once a frame: "Write to File"
        // and "Display Log Data" as the window shows them now (the saved
        // settings lag behind the boxes until the next exit). Without either,
        // the lines would only be formatted and dropped.
        std::function<bool()> dataLogOn;
    };

    // `virtualBeacons` may be null (no rigid bodies). The controller is set apart.
    FrameProcessor(BeaconTable& beacons, VirtualBeaconTable* virtualBeacons, const LocalSettings& settings,
                   MotionSender& internalOutput, MotionSender& zelpomOutput, Hooks hooks);

    // The controller client, or null while there is none.
    void setController(const ControllerView* controller) { controller_ = controller; }

    // One frame: `frame` is the frame beacon map, `frameNumber` the current
    // camera frame number.
    void processFrame(const FrameBeaconMap& frame, std::uint32_t frameNumber);

    // "1|" + unique name + "/Device0/" + id.
    std::string motionSourcePath(std::uint16_t id) const;

    // The message of the last frame, built from its results on request.
    vexmark::protocol::PontelDataMessage lastMessage() const;
    // Frames whose output was dropped for size; each kind is logged at most once a second.
    std::uint64_t oversizeZelpoPackets() const { return tooManyModules_.total(); }
    std::uint64_t oversizeInternalMessages() const { return internalTooLarge_.total(); }
    // Virtual beacon results left out as single precision cannot hold them.
    std::uint64_t virtualBeaconsOutOfRange() const { return virtualOutOfRange_.total(); }

private:
    // Decimal id, the name of a trackable module and the end of a path.
    struct IdText {
        char text[8] = {};
        std::uint8_t length = 0;
        IdText() = default;
        explicit IdText(std::uint16_t id);
        std::string_view view() const { return {text, length}; }
    };

    // One beacon id as the output sees it, and its results in the frame it
    // was last filled in.
    struct BeaconRecord {
        std::uint16_t id = 0;
        const BeaconDetail* detail = nullptr;  // null: not in the beacon table
        LedModel* ledModel = nullptr;          // the detail's, learnt by the positioning
        FrameBeaconProperties properties;
        IdText name;  // paths share the prefix: they order as these texts do

        std::uint64_t frame = 0;  // the frame the results below belong to
        BeaconLeds leds;          // LED positions, the offset added
        std::optional<Eigen::Vector3d> position;
        std::optional<Eigen::Quaterniond> orientation;
    };

    // What the records were resolved from; any change drops them.
    struct RecordSources {
        const ControllerView* controller = nullptr;
        const NaturalPointConfig* config = nullptr;
        std::uint64_t configRevision = 0;
        bool trackingModeOne = false;
        int chapter = -1;
        std::uint64_t tableRevision = 0;
        bool operator==(const RecordSources&) const = default;
    };

    // An LED of a virtual beacon seen under a real beacon in this frame.
    struct VirtualCapture {
        std::uint16_t virtualId;
        int ledId;
        std::uint32_t order;  // later captures of one LED replace earlier ones
        Eigen::Vector3f position;
    };

    static constexpr std::uint32_t noRecord = 0xFFFFFFFF;

    void startFrame(std::uint32_t frameNumber);
    RecordSources currentSources() const;
    void dropRecords();
    // The record of `id`, resolved now when there is none.
    std::uint32_t recordOf(std::uint16_t id);
    // The record of `id` with this frame's results, emptied when it has none yet.
    BeaconRecord& frameRecord(std::uint16_t id);
    void processRealBeacon(std::uint16_t id, const OrgBeacon& beacon, const ZelpoWriter& writer);
    void processVirtualBeacons(const ZelpoWriter& writer);
    void sendInternal(const FrameBeaconMap& frame);
    void sendZelpo(const ZelpoWriter& writer);
    // A data-log line; the test is inline as the lines are off nearly always.
    void logDetail(const char* what, int id, double x, double y, double z) {
        if (writeDataLog_)
            writeDetail(what, id, x, y, z);
    }
    void writeDetail(const char* what, int id, double x, double y, double z);

    BeaconTable& beacons_;
    VirtualBeaconTable* virtualBeacons_;
    const LocalSettings& settings_;
    MotionSender& internalOutput_;
    MotionSender& zelpomOutput_;
    Hooks hooks_;
    const ControllerView* controller_ = nullptr;
    core_log::RateLimitedLog tooManyModules_;
    core_log::RateLimitedLog internalTooLarge_;
    core_log::RateLimitedLog virtualOutOfRange_;

    // The beacon records: by id through a flat index, and in path order (the
    // order of the internal message's beacon map), sorted again only when
    // records were added.
    RecordSources recordSources_;
    bool recordsResolved_ = false;
    std::string uniqueName_;                  // the unique name the records and paths were made with
    std::string pathPrefix_;                  // "1|" + unique name + "/Device0/"
    std::vector<std::uint32_t> recordIndex_;  // id -> record, noRecord when none
    std::vector<BeaconRecord> records_;
    std::vector<std::uint32_t> pathOrder_;
    bool pathOrderSorted_ = true;

    std::uint64_t frame_ = 0;  // counts frames; a record's results are this frame's when it matches
    std::size_t frameBeacons_ = 0;
    std::uint32_t frameNumber_ = 0;
    bool timedModules_ = false;
    bool writeDataLog_ = false;
    bool captureVirtual_ = false;  // some LED belongs to a virtual beacon

    ByteBuffer packet_;  // the ZelpoM packet: header, then the modules as they are made
    int moduleCount_ = 0;
    PontelDataWriter internalWriter_;

    std::vector<VirtualCapture> virtualCaptures_;
    std::vector<LedPoint> visibleLeds_;

    std::string dataLine_;
};

}  // namespace pontel
