#pragma once

#include "tracker/beacons/camera_frame.h"
#include "tracker/frame/frame_processor.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

class LEDMappingInfo;

namespace pontel {

// The camera listener's whole road, from a received datagram to the two
// motion outputs: the camera frame intake files the markers, the frame
// processor computes and sends. The main dialog forwards its camera
// datagrams here.
class FrameRoad {
public:
    struct Hooks {
        // Every datagram before parsing (the recorder decides whether it records).
        std::function<void(std::span<const std::uint8_t>)> recordDatagram;
        std::function<void(const std::string&)> print;
        std::function<void(const std::string&)> printData;
        core_log::Scheduler logScheduler;
        // Whether the per-frame data lines are wanted now.
        std::function<bool()> dataLogOn;
    };

    FrameRoad(const LEDMappingInfo& ledSet, BeaconTable& beacons, VirtualBeaconTable* virtualBeacons,
              const LocalSettings& settings, MotionSender& internalOutput, MotionSender& zelpomOutput, Hooks hooks);

    void onCameraFrame(std::span<const std::uint8_t> datagram) { intake_.onCameraFrame(datagram); }
    void setController(const ControllerView* controller) { processor_.setController(controller); }

    std::uint32_t currentFrameNumber() const { return intake_.currentFrameNumber(); }
    FrameProcessor& processor() { return processor_; }
    const CameraFrameIntake& intake() const { return intake_; }

private:
    const LocalSettings& settings_;
    FrameProcessor processor_;
    CameraFrameIntake intake_;
};

}  // namespace pontel
