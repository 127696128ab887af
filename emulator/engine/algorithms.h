#pragma once
// Motion algorithms of the simulated beacons: the paths, the pose parameters
// per beacon row and path type, and the per-row LED offsets. Rows are indexes
// in the beacon table, not beacon ids.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Core>

namespace sorvint {

class AlgoInterface {
public:
    virtual ~AlgoInterface() = default;
    // Advances by one frame tick.
    virtual void step() = 0;

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Path type 0: stands at the origin.
class ManualAlgo : public AlgoInterface {
public:
    void step() override {}
};

// Path type 1: the unit circle in the x-y plane, 2 degrees per tick. Starts
// one step in, at 2 degrees.
class CircleAlgo : public AlgoInterface {
public:
    CircleAlgo();
    void step() override;

    std::uint32_t radius = 1;
    float angle = 0.0f;  // degrees
    float modulus = 360.0f;
    float angleStep = 2.0f;
};

// 0 ManualAlgo, 1 CircleAlgo, anything else none.
std::shared_ptr<AlgoInterface> createAlgorithm(int pathType);

// 0-3 third rotation (axis, angle), 4-7 second, 8-11 first, 12-14
// translation, 15 scale, 16-18 orientation rx, ry, rz; angles in radians.
using PoseParameters = std::array<double, 19>;
PoseParameters initialPoseParameters();

// The algorithm point mapped by the parameters: translation, then the first,
// second and third rotation (Rodrigues, axes as given), then the scale.
Eigen::Vector3d poseTransform(const PoseParameters& p, const Eigen::Vector3d& point);

struct BeaconAlgorithmState {
    std::shared_ptr<AlgoInterface> algorithm;
    PoseParameters parameters = initialPoseParameters();
    bool running = true;
};

// The main dialog; the manager calls only poseChanged.
class AlgorithmObserver {
public:
    virtual void positionChanged(int row, const Eigen::Vector3d& position) = 0;
    virtual void currentPositionChanged(const Eigen::Vector3d& position) = 0;
    virtual void orientationChanged(int row, const Eigen::Vector3d& orientation) = 0;
    virtual void currentOrientationChanged(const Eigen::Vector3d& orientation) = 0;
    virtual void poseChanged(int row, const Eigen::Vector3d& position, const Eigen::Vector3d& orientation) = 0;
    virtual ~AlgorithmObserver() = default;
};

// What the manager needs of an algorithm dialog.
class DialogInterface {
public:
    virtual ~DialogInterface() = default;
    // Shows the values, reads them back and, when they pass, applies them
    // through AlgorithmManager::applyDialogValues.
    virtual void showValues(const PoseParameters& p) = 0;
    // Writes the form's values into `p`.
    virtual void readValues(PoseParameters& p) = 0;
    virtual void pulse() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Shows or hides the dialog; only the current path type's is shown.
    virtual void setShown(bool shown) = 0;
};

inline constexpr int kFixTemplate = 130;     // "Manual"
inline constexpr int kCircleTemplate = 131;  // "Circle"

class AlgorithmManager {
public:
    using StateKey = std::pair<unsigned, int>;  // (row as unsigned, template id)

    explicit AlgorithmManager(AlgorithmObserver* observer);
    AlgorithmManager(const AlgorithmManager&) = delete;
    AlgorithmManager& operator=(const AlgorithmManager&) = delete;

    // Files the dialog and its path type; hides every dialog, shows this one.
    void registerDialog(int templateId, int pathType, std::shared_ptr<DialogInterface> dialog);
    // A row chosen in the beacon list; -1 does nothing. A row seen for the
    // first time gets "Manual".
    void selectBeacon(int row);
    // Makes `row` current with the dialog `templateId` and reports its pose.
    void setBeaconAlgorithm(int templateId, int row);
    // The shown dialog's values become the current row's parameters.
    void applyDialogValues();
    // One step of the current row; a running one is stopped first.
    void pulse();
    // One step of every running row, ascending.
    void tick();
    // Drops the row's states; later rows move down by one. The current row
    // becomes -1 when it is the removed row or above it.
    void removeBeacon(int row);

    std::pair<Eigen::Vector3d, Eigen::Vector3d> computePose(int row);  // (position, orientation)
    BeaconAlgorithmState& stateFor(int row, int templateId);

    int currentBeacon() const { return current_; }
    const std::map<int, int>& beaconTemplates() const { return templates_; }
    const std::map<int, int>& templatePathTypes() const { return pathTypes_; }
    const std::map<StateKey, BeaconAlgorithmState>& states() const { return states_; }

private:
    void activateBeaconDialog(int row, int templateId);
    void stepBeacon(int row, BeaconAlgorithmState& state);
    void reportPose(int row);
    DialogInterface* dialog(int templateId) const;

    AlgorithmObserver* observer_;
    std::map<int, std::shared_ptr<DialogInterface>> dialogs_;
    std::map<StateKey, BeaconAlgorithmState> states_;
    std::map<int, int> templates_;
    std::map<int, int> pathTypes_;
    int current_ = -1;
};

// Per-row offsets of the three LEDs from the beacon's position and which
// LEDs are shown.
class LedOffsetAlgorithm {
public:
    struct Entry {
        std::array<double, 9> offsets{};  // LED 0 x, y, z; LED 1 ...; LED 2 ...
        std::array<int, 3> enabled{1, 1, 1};
    };

    // The form vectors (9 offsets, 3 flags) that selectBeacon fills.
    LedOffsetAlgorithm(std::vector<double>* formOffsets, std::vector<int>* formEnabled);
    virtual ~LedOffsetAlgorithm() = default;

    // The row's entry, made with zero offsets and every LED on when missing.
    Entry& entry(int row);
    // -1 does nothing; otherwise the row becomes current and its entry is
    // copied into the form vectors.
    void selectBeacon(int row);
    // Offset of LED k (0..2) along axis a (0..2).
    double offset(int row, int k, int a);
    virtual double extraOffset(int k, int a) const;

    int currentIndex() const { return current_; }

private:
    std::map<int, Entry> entries_;
    int current_ = -1;
    std::vector<double>* formOffsets_;
    std::vector<int>* formEnabled_;
};

}  // namespace sorvint
