#pragma once

#include "tracker/frame/controller_view.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <string>

namespace pontel {

// The controller's properties of one motion source path as the per-frame
// output applies them, defaults filled in.
struct FrameBeaconProperties {
    Eigen::Vector3d offset = Eigen::Vector3d::Zero();
    Eigen::Quaterniond rotation = Eigen::Quaterniond::Identity();  // virtual beacons only
    bool sendOrientation = true;
    bool suppressEuler = false;
    int positionMode = 0;

    bool allFinite() const { return offset.allFinite() && rotation.coeffs().allFinite(); }
};

// The properties of `path`. They come from the controller only while there is
// a client (`controller` not null) holding a camera configuration and its
// tracking-mode flag is clear. The configuration's maps are only searched,
// never extended; an entry holding no object counts as absent, and so does
// any chapter before the first.
FrameBeaconProperties resolveBeaconProperties(const ControllerView* controller, const std::string& path);

}  // namespace pontel
