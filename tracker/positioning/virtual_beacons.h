#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pontel {

using LogFn = std::function<void(const std::string&)>;

// Model or measured LED positions of a virtual beacon, by LED id.
using LedPointMap = std::map<int, Eigen::Vector3f>;

// One LED of a virtual beacon seen in this frame (unshifted marker position).
struct LedPoint {
    int ledId = 0;
    Eigen::Vector3f position = Eigen::Vector3f::Zero();
};

// A frame's visible LEDs of one virtual beacon, ascending by LED id, each id
// once. A span so the caller can reuse its buffers from frame to frame.
using VisibleLeds = std::span<const LedPoint>;

// A rigid body of "rigid_def.xml", tracked as a virtual beacon.
struct VirtualBeaconInfo {
    LedPointMap model;  // empty until constructed; grows, never relearnt
    std::uint16_t beaconId = 0;
    std::array<std::uint8_t, 3> shortCodes{};
    std::vector<std::uint8_t> leds;  // file order; the first three are X, Y, Z
    bool motorbike = false;

    // Motorbike mode: angles tracked relative to the last full fit.
    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
    bool captureRoll = false;
    bool capturePitch = false;
    bool captureYaw = false;
    double baseRoll = 0.0;
    double basePitch = 0.0;
    double baseYaw = 0.0;
    double refRoll = 0.0;
    double refPitch = 0.0;
    double refYaw = 0.0;
};

// Pose of a virtual beacon: where its model origin is on stage and how the
// model is turned (model into stage).
struct VirtualPose {
    Eigen::Quaternionf orientation = Eigen::Quaternionf::Identity();
    Eigen::Vector3f position = Eigen::Vector3f::Zero();
};

struct RigidFitResult {
    Eigen::Matrix3f rotation = Eigen::Matrix3f::Identity();  // model into stage
    VirtualPose pose;
};

// Short codes under which virtual beacon id is entered in the beacon table.
std::array<std::uint8_t, 3> virtualShortCodes(std::uint16_t id);

// Least-squares rigid fit of the model onto the measured LEDs they share;
// needs three shared LEDs in a non-degenerate layout.
std::optional<RigidFitResult> rigidFit(VisibleLeds measured, const LedPointMap& model);

// Learns the model from a frame that shows X, Y and Z; further visible LEDs of
// the list join it at once.
std::optional<VirtualPose> constructVirtualModel(VirtualBeaconInfo& info, VisibleLeds visible, const LogFn& log);

// Fits the learnt model to this frame's LEDs (adding LEDs it has not seen yet);
// a motorbike body also follows one or two LEDs.
std::optional<VirtualPose> updateVirtualModel(VirtualBeaconInfo& info, VisibleLeds visible, const LogFn& log);

// Takes the fit's angles as the current and base angles and arms the captures.
void storeFitAngles(const Eigen::Quaternionf& orientation, VirtualBeaconInfo& info);

// The virtual beacons and which LED belongs to which of them.
class VirtualBeaconTable {
public:
    using UpdateBeaconFn = std::function<void(std::uint16_t id, std::uint8_t shortCode0, std::uint8_t shortCode1,
                                              std::uint8_t shortCode2)>;
    using BeaconMap = std::map<std::uint16_t, std::shared_ptr<VirtualBeaconInfo>>;
    using LedMap = std::map<int, std::shared_ptr<VirtualBeaconInfo>>;

    static constexpr const char* kDefinitionFile = "rigid_def.xml";

    // log receives the log lines; updateBeacon enters a virtual beacon in the
    // beacon table under its short codes.
    VirtualBeaconTable(LogFn log, UpdateBeaconFn updateBeacon);

    // Replaces every virtual beacon by those of the definition file. A bad
    // file keeps the bodies read before the fault and logs a warning.
    void loadRigidBodies(const std::string& fileName = kDefinitionFile);

    // Registers one rigid body; ids below 5000 are ignored.
    void addRigidBody(std::uint16_t id, const std::vector<std::uint8_t>& leds, bool motorbike);

    // Per frame: constructs the model while it is empty, else updates it. No
    // value when the id is unknown or the fit fails.
    std::optional<VirtualPose> fitVirtualBeacon(std::uint16_t id, VisibleLeds visible);

    VirtualBeaconInfo* findVirtualBeacon(std::uint16_t id) const;
    // The virtual beacon an LED id belongs to, or nullptr.
    VirtualBeaconInfo* virtualBeaconForLed(int ledId) const;

    const BeaconMap& virtualBeacons() const { return beacons_; }
    const LedMap& ledToVirtualBeacon() const { return ledToBeacon_; }

private:
    void print(const std::string& line) const;

    LogFn log_;
    UpdateBeaconFn updateBeacon_;
    BeaconMap beacons_;
    LedMap ledToBeacon_;
};

}  // namespace pontel
