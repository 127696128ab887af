/*
 * Routes each camera datagram through the intake, whose per-frame callback passes the filed
 * markers and the intake's current frame number to the processor.
 */
#include "tracker/frame/frame_road.h"

namespace pontel {

// processor_ is declared, and so constructed, before intake_, whose callbacks reach it through
// this; the heartbeat setting is read on each call.
FrameRoad::FrameRoad(const LEDMappingInfo& ledSet, BeaconTable& beacons, VirtualBeaconTable* virtualBeacons,
                     const LocalSettings& settings, MotionSender& internalOutput, MotionSender& zelpomOutput,
                     Hooks hooks)
    : settings_(settings),
      processor_(beacons, virtualBeacons, settings, internalOutput, zelpomOutput,
                 FrameProcessor::Hooks{hooks.print, hooks.printData, hooks.logScheduler, hooks.dataLogOn}),
      intake_(ledSet, beacons,
              CameraFrameIntake::Hooks{
                  hooks.recordDatagram,
                  [this](const FrameBeaconMap& frame) { processor_.processFrame(frame, intake_.currentFrameNumber()); },
                  [this] { return settings_.heartbeat != 0; }, hooks.print, hooks.logScheduler}) {}

}  // namespace pontel
