/*
 * Resolves the per-frame properties of one motion source path from the controller view. Offset,
 * rotation and the orientation flag come from the configuration's path map. Position mode comes
 * from the current chapter's map. Defaults stay wherever nothing is found.
 */
#include "tracker/frame/beacon_properties.h"

#include <cstdint>

namespace pontel {

namespace {

// Returns the object stored for `path`, or nullptr when the key is absent or its entry holds no
// object.
const BeaconProperties* findProperties(const BeaconPropertiesMap& map, const std::string& path) {
    const auto it = map.find(path);
    return it == map.end() ? nullptr : it->second.get();
}

}  // namespace

FrameBeaconProperties resolveBeaconProperties(const ControllerView* controller, const std::string& path) {
    FrameBeaconProperties result;
    if (!controller || controller->trackingModeOne())
        return result;
    const NaturalPointConfig* config = controller->cameraConfig();
    if (!config)
        return result;
    // Taken from the configuration itself, so it applies even when the path has no entry in either
    // map.
    result.suppressEuler = config->suppressEuler != 0;
    if (const BeaconProperties* p = findProperties(config->beaconProperties, path)) {
        result.offset = p->offset;
        result.rotation = p->rotation;
        result.sendOrientation = p->sendOrientation;
    }
    // Chapters are keyed unsigned; "no chapter yet" (-1) must not find the
    // entry of chapter 4294967295.
    const int chapter = controller->chapter();
    if (chapter >= 0) {
        const auto it = config->chapterBeaconProperties.find(static_cast<std::uint32_t>(chapter));
        if (it != config->chapterBeaconProperties.end()) {
            if (const BeaconProperties* p = findProperties(it->second, path))
                result.positionMode = p->positionMode;
        }
    }
    return result;
}

}  // namespace pontel
