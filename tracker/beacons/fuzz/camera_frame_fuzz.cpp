// Feeds arbitrary datagrams to the camera listener's road and checks that
// whatever gets filed is consistent with the tables.
#include "core/led/led_mapping_info.h"
#include "tracker/beacons/beacon_table.h"
#include "tracker/beacons/camera_frame.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace {

// Uses the 12-bit code set. Beacons 1 to 10 own LED ids 1 to 30, and beacon 100's three LEDs are
// all -1, so the assignments contain a -1 key that no marker may reach.
struct Road {
    LEDMappingInfo ledSet;
    pontel::BeaconTable table{ledSet, {}};
    std::unique_ptr<pontel::CameraFrameIntake> intake;

    Road() {
        ledSet.loadPatternSet(12);
        for (int b = 0; b < 10; ++b)
            table.createBeacon(static_cast<std::uint16_t>(b + 1), {3 * b + 1, 3 * b + 2, 3 * b + 3}, 0);
        table.createBeacon(100, {-1, -1, -1}, 0);
        pontel::CameraFrameIntake::Hooks hooks;
        // Heartbeat is always on, so every well-formed frame reaches check even when nothing was
        // filed.
        hooks.heartbeat = [] { return true; };
        hooks.processFrame = [this](const pontel::FrameBeaconMap& map) { check(map); };
        intake = std::make_unique<pontel::CameraFrameIntake>(ledSet, table, std::move(hooks));
    }

    // Traps unless beacon ids strictly ascend and each filed LED is a real id owned by that beacon
    // at that index, with finite coordinates and the size 100 that filing sets.
    void check(const pontel::FrameBeaconMap& map) const {
        int previous = -1;
        for (const auto& entry : map) {
            if (entry.beaconId <= previous)
                __builtin_trap();
            previous = entry.beaconId;
            for (std::size_t index = 0; index < 3; ++index) {
                const auto& led = entry.beacon.leds[index];
                if (!led)
                    continue;
                auto it = table.ledAssignments().find(led->ledId);
                if (led->ledId == -1 || it == table.ledAssignments().end() || it->second.beaconId != entry.beaconId ||
                    it->second.ledIndex != static_cast<int>(index))
                    __builtin_trap();
                if (!std::isfinite(led->x) || !std::isfinite(led->y) || !std::isfinite(led->z) || led->size != 100.0f)
                    __builtin_trap();
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so one Road and its filing table persist across all the inputs of a run.
    static Road road;
    road.intake->onCameraFrame(std::span<const std::uint8_t>(data, size));
    return 0;
}
