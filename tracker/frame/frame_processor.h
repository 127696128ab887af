#pragma once

#include "core/log/rate_limited_log.h"
#include "core/protocol/messages/payload_messages.h"
#include "core/zelpom/zelpo_writer.h"
#include "tracker/beacons/beacon_table.h"
#include "tracker/beacons/camera_frame.h"
#include "tracker/frame/beacon_properties.h"
#include "tracker/frame/controller_view.h"
#include "tracker/frame/motion_sender.h"
#include "tracker/frame/pontel_data_writer.h"
#include "tracker/positioning/virtual_beacons.h"
#include "tracker/settings/local_settings.h"

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pontel {

// Client type in the motion source paths of this tracker.
inline constexpr int trackerClientType = 1;
// Largest payload of one IPv4 UDP datagram.
inline constexpr std::size_t maxDatagramBytes = 65507;

// Per-frame processing: turns one frame's filed markers into beacon results
// and sends them as a PontelDataMessage on the internal output and as a ZelpoM
// packet. Everything it reads is owned elsewhere and read at every frame, so
// settings, beacons, rigid bodies and the controller's configuration can
// change between frames. The working records are kept from frame to frame
// and reused, so a warm road allocates almost only inside the encoder.
class FrameProcessor {
public:
    struct Hooks {
        // The log (lines about output dropped for size).
        std::function<void(const std::string&)> print;
        // The data log; called only while "Write to File" is on.
        std::function<void(const std::string&)> printData;
        // The GUI thread's timer, for the held counts of the rate-limited lines.
        core_log::Scheduler logScheduler;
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

    // The message of the last frame (its data is rewritten by the next one).
    const vexmark::protocol::PontelDataMessage& lastMessage() const { return message_; }
    // Frames whose output was dropped for size; each kind is logged at most once a second.
    std::uint64_t oversizeZelpoPackets() const { return tooManyModules_.total(); }
    std::uint64_t oversizeInternalMessages() const { return internalTooLarge_.total(); }

private:
    using BeaconDataMap = std::map<std::string, boost::shared_ptr<vexmark::PontelBeaconData>>;

    // An LED of a virtual beacon seen under a real beacon in this frame.
    struct VirtualCapture {
        std::uint16_t virtualId;
        int ledId;
        std::uint32_t order;  // later captures of one LED replace earlier ones
        Eigen::Vector3f position;
    };

    void startFrame(std::uint32_t frameNumber);
    const std::string& pathOf(std::uint16_t id);
    vexmark::PontelBeaconData& beaconData(const std::string& path);
    void processRealBeacon(std::uint16_t id, const OrgBeacon& beacon, const ZelpoWriter& writer);
    void processVirtualBeacons(const ZelpoWriter& writer);
    void appendModule(const ZelpoWriter& writer, std::uint16_t id, std::uint8_t subModuleCount,
                      std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);
    void sendInternal(const FrameBeaconMap& frame);
    void sendZelpo(const ZelpoWriter& writer);
    void logDetail(const char* what, int id, double x, double y, double z);

    BeaconTable& beacons_;
    VirtualBeaconTable* virtualBeacons_;
    const LocalSettings& settings_;
    MotionSender& internalOutput_;
    MotionSender& zelpomOutput_;
    Hooks hooks_;
    const ControllerView* controller_ = nullptr;
    core_log::RateLimitedLog tooManyModules_;
    core_log::RateLimitedLog internalTooLarge_;

    boost::shared_ptr<vexmark::PontelData> data_;
    vexmark::protocol::PontelDataMessage message_;
    std::vector<BeaconDataMap::node_type> spareBeaconData_;  // last frame's entries, for reuse

    std::uint32_t frameNumber_ = 0;
    bool timedModules_ = false;
    bool writeDataLog_ = false;
    bool captureVirtual_ = false;  // some LED belongs to a virtual beacon
    std::string pathPrefixName_;   // unique name the prefix was built from
    std::string path_;             // prefix (set per frame), then the id of the beacon at hand
    std::size_t pathPrefixLength_ = 0;

    std::vector<std::uint8_t> payload_;
    int moduleCount_ = 0;
    std::vector<std::uint8_t> headModules_;  // centroid, quaternion, Euler
    std::vector<std::uint8_t> ledModules_;
    std::vector<std::uint8_t> packet_;
    PontelDataWriter internalWriter_;
    std::vector<std::uint8_t> encoded_;

    std::vector<VirtualCapture> virtualCaptures_;
    std::vector<LedPoint> visibleLeds_;

    std::string dataLine_;
};

}  // namespace pontel
