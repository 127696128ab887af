/*
 * Tracks rigid bodies as virtual beacons. Each body's model of LED positions is learnt from a
 * frame, then fitted to later frames. `rigidFit` finds the least-squares rotation and translation
 * that carry model points onto measured ones, using an SVD of their cross-covariance.
 * `constructVirtualModel` builds a model frame from the body's first three LEDs, and
 * `updateVirtualModel` refits the model and adds LEDs it has not seen yet. A motorbike body can
 * also be followed from only one or two LEDs, through roll, pitch and yaw held relative to the
 * last full fit. `VirtualBeaconTable` owns the bodies through shared pointers, keyed by id and by
 * LED, and `fitVirtualBeacon` picks construct or update by whether the model is empty.
 */
#include "tracker/positioning/virtual_beacons.h"

#include "tracker/positioning/euler_angles.h"
#include "tracker/positioning/rigid_body_file.h"

#include <Eigen/SVD>

#include <cmath>
#include <cstdio>

namespace pontel {
namespace {

using Eigen::Matrix3f;
using Eigen::Vector3f;

// Below this, a length or component counts as zero and the geometry is treated as degenerate.
constexpr float kTiny = 1e-10F;

// Returns the first entry with this LED id, by linear scan; the pointer points into the caller's
// span and is valid only while that buffer is.
const LedPoint* findVisible(VisibleLeds visible, int ledId) {
    for (const LedPoint& p : visible)
        if (p.ledId == ledId)
            return &p;
    return nullptr;
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    // snprintf truncates, so a formatted line longer than 159 characters is cut short.
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// An empty log function makes logging a no-op.
void logLine(const LogFn& log, const std::string& line) {
    if (log)
        log(line);
}

void logLedAdded(const LogFn& log, int ledId, int beaconId) {
    if (log)
        log(format("LED %d has been added to the model of virtual beacon %d!", ledId, beaconId));
}

// Motorbike angles move by the change of a two-LED measurement since the first
// two-LED frame after the last full fit.
void relativeUpdate(double& angle, bool& capture, double& reference, double base, double measured) {
    // The first call after `storeFitAngles` only records the measurement as the reference and
    // leaves the angle as it is. Later calls add the drift from that reference to the base.
    // Example: base 0.5, reference 0.2, measured 0.3 gives an angle of 0.6.
    if (capture) {
        reference = measured;
        capture = false;
    } else {
        angle = measured - reference + base;
    }
}

}  // namespace

std::array<std::uint8_t, 3> virtualShortCodes(std::uint16_t id) {
    // Consecutive ids get consecutive, non-overlapping triples of codes, wrapping within a byte;
    // for id 5000, first = -56, giving codes 200, 201 and 202.
    const int first = 3 * (int(id) - 5000) - 56;
    return {static_cast<std::uint8_t>(first & 0xFF), static_cast<std::uint8_t>((first + 1) & 0xFF),
            static_cast<std::uint8_t>((first + 2) & 0xFF)};
}

// Only measured LEDs that are also in the model form pairs, and fewer than three pairs give no
// result. The rotation maps model vectors into stage vectors.
std::optional<RigidFitResult> rigidFit(VisibleLeds measured, const LedPointMap& model) {
    Vector3f sumMeasured = Vector3f::Zero();
    Vector3f sumModel = Vector3f::Zero();
    int pairs = 0;
    for (const LedPoint& m : measured) {
        const auto it = model.find(m.ledId);
        if (it == model.end())
            continue;
        sumMeasured += m.position;
        sumModel += it->second;
        ++pairs;
    }
    if (pairs < 3)
        return std::nullopt;
    // Centroids of the paired measured points (cM) and model points (cD).
    const Vector3f cM = sumMeasured / float(pairs);
    const Vector3f cD = sumModel / float(pairs);

    // A second pass over the same pairs builds H as the sum of (measured − cM)(model − cD)ᵀ, so it
    // needs the centroids first.
    Matrix3f H = Matrix3f::Zero();
    for (const LedPoint& m : measured) {
        const auto it = model.find(m.ledId);
        if (it == model.end())
            continue;
        H += (m.position - cM) * (it->second - cD).transpose();
    }
    const Eigen::JacobiSVD<Matrix3f> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Vector3f s = svd.singularValues();
    // The singular values come sorted in descending order, so a near-zero second value means the
    // paired points lie almost on a line and the rotation about it is undetermined.
    if (s(1) < 1e-5F)
        return std::nullopt;

    Matrix3f R = svd.matrixU() * svd.matrixV().transpose();
    // Also tries the candidate with V's third column negated, and keeps whichever rotation has a
    // determinant closer to +1.
    if (s(2) / s(1) < 1.0F) {
        Matrix3f V = svd.matrixV();
        V.col(2) = -V.col(2);
        const Matrix3f R2 = svd.matrixU() * V.transpose();
        if (std::abs(R.determinant() - 1.0F) > std::abs(R2.determinant() - 1.0F))
            R = R2;
    }

    RigidFitResult result;
    result.rotation = R;
    // This translation carries the model origin onto the stage, so the position is where model
    // point (0,0,0) lands.
    result.pose.position = cM - R * cD;
    result.pose.orientation = Eigen::Quaternionf(R);
    return result;
}

std::optional<VirtualPose> constructVirtualModel(VirtualBeaconInfo& info, VisibleLeds visible, const LogFn& log) {
    // The model's axes come from the first three listed LEDs (X, Y, Z), and all three must be
    // visible.
    if (visible.size() < 3 || info.leds.size() < 3)
        return std::nullopt;
    const int x = info.leds[0];
    const int y = info.leds[1];
    const int z = info.leds[2];
    // Three model points need three distinct LEDs.
    if (x == y || x == z || y == z)
        return std::nullopt;
    const LedPoint* px = findVisible(visible, x);
    const LedPoint* py = findVisible(visible, y);
    const LedPoint* pz = findVisible(visible, z);
    if (!px || !py || !pz)
        return std::nullopt;

    // Model frame: X at the origin, Y on the +x axis at distance d, Z in the xy-plane with y ≥ 0.
    // Example: X(1,1,1), Y(3,1,1), Z(1,2,1) give u=(2,0,0), v=(0,1,0), d=2, so Z's model point is
    // (0,1,0).
    const Vector3f u = py->position - px->position;
    const Vector3f v = pz->position - px->position;
    const float d = u.norm();
    if (d < kTiny)
        return std::nullopt;
    LedPointMap model{
        {x, Vector3f::Zero()}, {y, Vector3f(d, 0.0F, 0.0F)}, {z, Vector3f(u.dot(v) / d, u.cross(v).norm() / d, 0.0F)}};

    // Fits using only X, Y and Z, so the pose matches the model frame just defined.
    const std::array<LedPoint, 3> xyz{*px, *py, *pz};
    const auto fit = rigidFit(xyz, model);
    if (!fit)
        return std::nullopt;
    logLine(log, format("A model is constructed for virtual beacon %d using LED %d, LED %d and LED %d!",
                        int(info.beaconId), x, y, z));
    if (info.motorbike)
        storeFitAngles(fit->pose.orientation, info);

    // Other listed LEDs that are visible are mapped into model coordinates through the inverse
    // rotation, Rᵀ(p − position). Visible LEDs not in the body's list are left out here.
    if (visible.size() > 3) {
        const Matrix3f toModel = fit->rotation.transpose();
        for (std::size_t i = 3; i < info.leds.size(); ++i) {
            const int id = info.leds[i];
            const LedPoint* p = findVisible(visible, id);
            if (!p)
                continue;
            model[id] = toModel * (p->position - fit->pose.position);
            logLedAdded(log, id, info.beaconId);
        }
    }
    // The model is stored only on success; while it stays empty, `fitVirtualBeacon` keeps trying
    // to construct it.
    info.model = std::move(model);
    return fit->pose;
}

std::optional<VirtualPose> updateVirtualModel(VirtualBeaconInfo& info, VisibleLeds visible, const LogFn& log) {
    // Three or more visible LEDs take the full fit. If that fit fails there is no result, and the
    // one- or two-LED path below is not tried.
    if (visible.size() > 2) {
        const auto fit = rigidFit(visible, info.model);
        if (!fit)
            return std::nullopt;
        const Matrix3f toModel = fit->rotation.transpose();
        // Any visible LED not yet in the model joins it, even one missing from the body's LED
        // list. An existing entry is never overwritten.
        for (const LedPoint& p : visible) {
            if (info.model.contains(p.ledId))
                continue;
            info.model.emplace(p.ledId, toModel * (p.position - fit->pose.position));
            logLedAdded(log, p.ledId, info.beaconId);
        }
        // Every successful full fit resets the current and base angles and re-arms the captures,
        // for motorbike and other bodies alike.
        storeFitAngles(fit->pose.orientation, info);
        return fit->pose;
    }
    // One or two visible LEDs give a pose only for a motorbike whose model already holds X, Y and
    // Z.
    if (visible.empty() || !info.motorbike || info.leds.size() < 3)
        return std::nullopt;

    // Motorbike mode: one or two LEDs, against the model of X, Y and Z.
    const int x = info.leds[0];
    const int y = info.leds[1];
    const int z = info.leds[2];
    const auto mxIt = info.model.find(x);
    const auto myIt = info.model.find(y);
    const auto mzIt = info.model.find(z);
    if (mxIt == info.model.end() || myIt == info.model.end() || mzIt == info.model.end())
        return std::nullopt;
    const Vector3f& mx = mxIt->second;
    const Vector3f& my = myIt->second;
    const Vector3f& mz = mzIt->second;
    const LedPoint* px = findVisible(visible, x);
    const LedPoint* py = findVisible(visible, y);
    const LedPoint* pz = findVisible(visible, z);

    // X and Y seen: their direction gives yaw (heading in the xy-plane) and pitch (tilt from the z
    // difference). A purely vertical X–Y vector updates neither angle.
    if (visible.size() == 2 && px && py) {
        const Vector3f d = py->position - px->position;
        if (std::abs(d.y()) > kTiny || std::abs(d.x()) > kTiny) {
            const float heading = std::atan2(d.y(), d.x());
            const float tilt = std::atan2(-d.z(), d.norm());
            relativeUpdate(info.pitch, info.capturePitch, info.refPitch, info.basePitch, tilt);
            relativeUpdate(info.yaw, info.captureYaw, info.refYaw, info.baseYaw, heading);
        }
    } else if (visible.size() == 2 && pz && (px || py)) {
        const LedPoint* pa = px ? px : py;
        const Vector3f& ma = px ? mx : my;
        const Vector3f d = pz->position - pa->position;
        const Vector3f e = mz - ma;
        const float r = std::asin(clampUnit(d.z() / e.y()));
        const float cosRollEy = std::cos(static_cast<float>(info.roll)) * e.y();
        if ((std::abs(d.x()) > kTiny || std::abs(d.y()) > kTiny) &&
            (std::abs(e.x()) > kTiny || std::abs(cosRollEy) > kTiny)) {
            const float heading = std::atan2(d.x(), -d.y()) - std::atan2(e.x(), -cosRollEy);
            relativeUpdate(info.yaw, info.captureYaw, info.refYaw, info.baseYaw, heading);
        }
        // Roll is updated even when the yaw step above was skipped.
        relativeUpdate(info.roll, info.captureRoll, info.refRoll, info.baseRoll, r);
    }

    VirtualPose pose;
    // With a single visible LED, no angle changes, so the orientation comes from the angles kept
    // by earlier frames.
    pose.orientation = quaternionFromRollPitchYaw(info.roll, info.pitch, info.yaw).cast<float>();
    // X is the model origin, so a visible X is the position itself. Otherwise the rotated model
    // offset of Y or Z from X is subtracted from that LED's position.
    if (px) {
        pose.position = px->position;
    } else if (py) {
        pose.position = py->position - pose.orientation * (my - mx);
    } else if (pz) {
        pose.position = pz->position - pose.orientation * (mz - mx);
    } else {
        // None of X, Y, Z: nothing to anchor the position to.
        return std::nullopt;
    }
    return pose;
}

// Decomposes the orientation into ZYX Euler angles, which become both the current and the base
// angles.
void storeFitAngles(const Eigen::Quaternionf& orientation, VirtualBeaconInfo& info) {
    const YawPitchRoll a = eulerAnglesZYX(orientation.toRotationMatrix());
    info.roll = info.baseRoll = a.roll;
    info.pitch = info.basePitch = a.pitch;
    info.yaw = info.baseYaw = a.yaw;
    // Arming the captures makes the next two-LED measurement of each angle a new reference rather
    // than an update.
    info.captureRoll = info.capturePitch = info.captureYaw = true;
}

VirtualBeaconTable::VirtualBeaconTable(LogFn log, UpdateBeaconFn updateBeacon)
    : log_(std::move(log)), updateBeacon_(std::move(updateBeacon)) {}

void VirtualBeaconTable::print(const std::string& line) const { logLine(log_, line); }

// Both maps are cleared first, so a failed or empty file leaves no body from before.
void VirtualBeaconTable::loadRigidBodies(const std::string& fileName) {
    beacons_.clear();
    ledToBeacon_.clear();

    // A fault ends the reading; the bodies read before it stay.
    const RigidBodyFile file = readRigidBodyFile(fileName);
    // Bodies with an id below 5000 or fewer than three LEDs are skipped without a message.
    for (const RigidBodyDefinition& def : file.bodies)
        if (def.id >= 5000 && def.leds.size() > 2)
            addRigidBody(def.id, def.leds, def.motorbike);
    // The warning comes after the log lines of the bodies that were read.
    if (file.failed)
        print("Warning! Error read file " + fileName);

    if (!updateBeacon_)
        return;
    // Beacons are entered in ascending id order, after the whole file is processed.
    for (const auto& [id, info] : beacons_)
        updateBeacon_(id, info->shortCodes[0], info->shortCodes[1], info->shortCodes[2]);
}

void VirtualBeaconTable::addRigidBody(std::uint16_t id, const std::vector<std::uint8_t>& leds, bool motorbike) {
    // Ignored ids leave the table unchanged and log nothing.
    if (id < 5000)
        return;
    auto info = std::make_shared<VirtualBeaconInfo>();
    info->beaconId = id;
    info->shortCodes = virtualShortCodes(id);
    info->motorbike = motorbike;
    // `operator[]` makes an empty slot for a new id, so `slot` is non-null only when an existing
    // body is being replaced.
    auto& slot = beacons_[id];
    if (slot) {
        // A replaced body takes its LEDs along; otherwise they would keep
        // feeding the new body of the same id.
        std::erase_if(ledToBeacon_, [&](const auto& entry) { return entry.second == slot; });
    }
    slot = info;

    print(format("Rigid body %d:", int(id)));
    info->leds.reserve(leds.size());
    // Each LED maps to this body, taking it from any other body that listed it before.
    for (std::uint8_t led : leds) {
        ledToBeacon_[led] = info;
        info->leds.push_back(led);
        print(format("      LED %d", int(led)));
    }
}

std::optional<VirtualPose> VirtualBeaconTable::fitVirtualBeacon(std::uint16_t id, VisibleLeds visible) {
    VirtualBeaconInfo* info = findVirtualBeacon(id);
    if (!info)
        return std::nullopt;
    // An empty model means no construction has succeeded yet for this body.
    if (info->model.empty())
        return constructVirtualModel(*info, visible, log_);
    return updateVirtualModel(*info, visible, log_);
}

// The pointer is owned by the map entry; it should not be kept across `loadRigidBodies` or an
// `addRigidBody` that replaces this id.
VirtualBeaconInfo* VirtualBeaconTable::findVirtualBeacon(std::uint16_t id) const {
    const auto it = beacons_.find(id);
    return it == beacons_.end() ? nullptr : it->second.get();
}

VirtualBeaconInfo* VirtualBeaconTable::virtualBeaconForLed(int ledId) const {
    const auto it = ledToBeacon_.find(ledId);
    return it == ledToBeacon_.end() ? nullptr : it->second.get();
}

}  // namespace pontel
