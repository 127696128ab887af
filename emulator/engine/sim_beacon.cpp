/*
 * Gives beacons their run-time state from the system services, looks beacons up in and appends
 * them to the multi-index container, and maps an LED width index to a bit count.
 */
#include "emulator/engine/sim_beacon.h"

#include "platform/services.h"

namespace sorvint {

SimBeacon::SimBeacon(platform::SystemServices& services) { startRunTime(services); }

// The draws must stay in this order (phase, then battery) so a fixed random source gives
// repeatable beacons. With random() returning 1, the phase is 1 and the battery start is 224.
void SimBeacon::startRunTime(platform::SystemServices& services) {
    markers.clear();
    pendingOrientation.reset();
    reportPhase = services.random() % 300;
    // Taken through seconds in floating point, as the beacon's age is.
    const double seconds = static_cast<double>(services.monotonicNanoseconds()) / 1e9;
    createdAt = static_cast<std::int64_t>(seconds * 1e9);
    batteryStart = static_cast<std::uint8_t>(225 - services.random() % 15);
}

SimBeaconPtr findBeacon(const SimBeaconContainer& beacons, std::uint16_t id) {
    const auto& byId = beacons.get<SimBeaconIdTag>();
    auto it = byId.find(id);
    return it == byId.end() ? SimBeaconPtr() : *it;
}

bool appendBeacon(SimBeaconContainer& beacons, const SimBeaconPtr& beacon) {
    // An empty pointer returns false before push_back, so SimBeaconId never throws here. A
    // duplicate id also returns false and leaves the container as it was.
    return beacon && beacons.push_back(beacon).second;
}

int ledBitsForIndex(int ledBitsIndex) {
    static constexpr int kBits[] = {8, 12, 14, 16};
    // Example: index 1 gives 12 bits; 4 or -1 gives 0.
    return ledBitsIndex >= 0 && ledBitsIndex < 4 ? kBits[ledBitsIndex] : 0;
}

}  // namespace sorvint
