/*
 * Runs the motion paths of the simulated beacons and turns each one into a pose for the main
 * dialog. AlgorithmManager records a dialog template for each table row. For each (row, template)
 * pair it keeps a path object, pose parameters and a running flag, which stateFor creates on first
 * use from the path type registered for that template. Choosing a row or a template shows that
 * template's dialog with the row's parameters. Each selection, applied form or step reports the
 * row's mapped position and orientation through poseChanged. tick steps every running row, pulse
 * steps only the current one, and removeBeacon renumbers rows after a deletion.
 */
#include "emulator/engine/algorithms.h"

#include <cmath>

#include <Eigen/Geometry>

namespace sorvint {

// angle starts at fmod(0, 360) = 0, and the constructor takes one step, so a new circle stands at
// 2 degrees, about (0.9994, 0.0349, 0).
CircleAlgo::CircleAlgo() {
    angle = std::fmod(0.0f, modulus);
    step();
}

// A negative angleStep can drive the angle below zero, so 360 is added before reducing by modulus.
// From 358, one step gives fmod(360, 360) = 0, so the path repeats every 180 ticks.
void CircleAlgo::step() {
    angle = angle + angleStep;
    if (angle < 0.0f)
        angle += 360.0f;
    angle = std::fmod(angle, modulus);
    // 90 degrees becomes about 1.5707964 radians, computed in double with the truncated pi and
    // narrowed to float.
    const float r = static_cast<float>(static_cast<double>(angle) * 3.1415927 / 180.0);
    // cos and sin in double, then narrowed, as the float product is.
    const float c = static_cast<float>(std::cos(static_cast<double>(r)));
    const float s = static_cast<float>(std::sin(static_cast<double>(r)));
    // The products are formed in float and stored in the double members; z stays 0, so the path
    // lies in the x-y plane.
    x = static_cast<float>(c * static_cast<float>(radius));
    y = static_cast<float>(s * static_cast<float>(radius));
    z = 0.0;
}

// A null result is stored as is; stepBeacon then skips the step and computePose uses the origin as
// the point.
std::shared_ptr<AlgoInterface> createAlgorithm(int pathType) {
    switch (pathType) {
        case 0:
            return std::make_shared<ManualAlgo>();
        case 1:
            return std::make_shared<CircleAlgo>();
        default:
            return nullptr;
    }
}

// All three rotations have angle 0, about the x, y and z axes, with zero translation, scale 1 and
// zero orientation, so poseTransform returns the point unchanged.
PoseParameters initialPoseParameters() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}; }

namespace {

// c I + (1 - c) k k^T + s [k]x with the axis as given, as an angle-axis
// rotation is built; the same as Rodrigues' form for unit axes.
Eigen::Matrix3d rotation(double ax, double ay, double az, double angle) {
    const Eigen::Vector3d k(ax, ay, az);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Eigen::Matrix3d cross;
    // The rows of the cross-product matrix, so that cross * v equals k × v.
    cross << 0, -k.z(), k.y(), k.z(), 0, -k.x(), -k.y(), k.x(), 0;
    return c * Eigen::Matrix3d::Identity() + (1.0 - c) * (k * k.transpose()) + s * cross;
}

}  // namespace

// The point is scaled by p[15] first, then rotated by 0-3, then 4-7, then 8-11, then translated.
// With the initial parameters, p[15] = 2 and p[12] = 5, the point (1, 0, 0) maps to (7, 0, 0).
Eigen::Vector3d poseTransform(const PoseParameters& p, const Eigen::Vector3d& point) {
    const Eigen::Matrix3d r1 = rotation(p[8], p[9], p[10], p[11]);
    const Eigen::Matrix3d r2 = rotation(p[4], p[5], p[6], p[7]);
    const Eigen::Matrix3d r3 = rotation(p[0], p[1], p[2], p[3]);
    return Eigen::Vector3d(p[12], p[13], p[14]) + r1 * (r2 * (r3 * (p[15] * point)));
}

AlgorithmManager::AlgorithmManager(AlgorithmObserver* observer) : observer_(observer) {}

// A second call for the same template replaces its dialog. The path type only affects states
// created later; existing states keep their algorithm. A null dialog leaves every dialog hidden.
void AlgorithmManager::registerDialog(int templateId, int pathType, std::shared_ptr<DialogInterface> dialog) {
    dialogs_[templateId] = std::move(dialog);
    pathTypes_[templateId] = pathType;
    for (auto& [id, d] : dialogs_)
        if (d)
            d->setShown(false);
    if (auto* d = this->dialog(templateId))
        d->setShown(true);
}

// Returns null both for an unregistered template and for one registered with a null dialog.
DialogInterface* AlgorithmManager::dialog(int templateId) const {
    auto it = dialogs_.find(templateId);
    return it == dialogs_.end() ? nullptr : it->second.get();
}

// A state is created on first use. An unregistered template passes -1, so its algorithm is null.
// References returned here stay valid until removeBeacon rebuilds the map.
BeaconAlgorithmState& AlgorithmManager::stateFor(int row, int templateId) {
    const StateKey key(static_cast<unsigned>(row), templateId);
    auto it = states_.find(key);
    if (it == states_.end()) {
        BeaconAlgorithmState state;
        auto type = pathTypes_.find(templateId);
        state.algorithm = createAlgorithm(type == pathTypes_.end() ? -1 : type->second);
        it = states_.emplace(key, std::move(state)).first;
    }
    return it->second;
}

void AlgorithmManager::selectBeacon(int row) {
    if (row < 0)
        return;
    // try_emplace assigns "Manual" only to a row with no template yet, so a reselected row keeps
    // the template chosen for it last.
    auto it = templates_.try_emplace(row, kFixTemplate).first;
    setBeaconAlgorithm(it->second, row);
}

void AlgorithmManager::setBeaconAlgorithm(int templateId, int row) {
    if (row < 0)
        return;
    auto it = templates_.find(row);
    // The early return only happens when the row is already current with this template, so
    // reselecting it does not show and apply the dialog again.
    if (row == current_ && it != templates_.end() && it->second == templateId)
        return;
    current_ = row;
    templates_[row] = templateId;
    activateBeaconDialog(row, templateId);
    reportPose(row);
}

void AlgorithmManager::activateBeaconDialog(int row, int templateId) {
    // The parameters are copied, because showValues goes back through applyDialogValues and writes
    // into this same state.
    const PoseParameters shown = stateFor(row, templateId).parameters;
    DialogInterface* d = dialog(templateId);
    if (d) {
        // The dialog reads the values back and applies them into the state.
        d->showValues(shown);
        // The state is looked up again after showValues rather than held across that call.
        if (stateFor(row, templateId).running)
            d->start();
        else
            d->stop();
        for (auto& [id, other] : dialogs_)
            if (other)
                other->setShown(false);
        d->setShown(true);
    }
    if (current_ >= 0)
        reportPose(current_);
}

void AlgorithmManager::applyDialogValues() {
    if (current_ < 0)
        return;
    // Does nothing without a current row or its template; readValues writes straight into the
    // stored parameters.
    auto it = templates_.find(current_);
    if (it == templates_.end())
        return;
    const int templateId = it->second;
    if (DialogInterface* d = dialog(templateId))
        d->readValues(stateFor(current_, templateId).parameters);
    reportPose(current_);
}

void AlgorithmManager::pulse() {
    if (current_ < 0)
        return;
    auto it = templates_.find(current_);
    if (it == templates_.end())
        return;
    const int templateId = it->second;
    // This only asks the dialog to stop; the step below happens whether or not the row was
    // running.
    if (stateFor(current_, templateId).running)
        if (DialogInterface* d = dialog(templateId))
            d->stop();
    stepBeacon(current_, stateFor(current_, templateId));
}

void AlgorithmManager::tick() {
    // A copy: an observer may change the table while it is told.
    const std::map<int, int> templates = templates_;
    // Rows are visited in ascending order. Calling stateFor for a row may create its state with
    // the row's current template.
    for (const auto& [row, templateId] : templates) {
        BeaconAlgorithmState& state = stateFor(row, templateId);
        if (state.running)
            stepBeacon(row, state);
    }
}

void AlgorithmManager::stepBeacon(int row, BeaconAlgorithmState& state) {
    // The pose is reported even without an algorithm, so a row with an unknown path type still
    // reports its pose based on the origin.
    if (state.algorithm)
        state.algorithm->step();
    reportPose(row);
}

void AlgorithmManager::removeBeacon(int row) {
    std::map<StateKey, BeaconAlgorithmState> states;
    for (auto& [key, state] : states_) {
        const int r = static_cast<int>(key.first);
        if (r == row)
            continue;
        // When row 1 is removed, row 0 keeps its key and rows 2 and 3 become 1 and 2. The states
        // are moved, not copied.
        states.emplace(StateKey(static_cast<unsigned>(r > row ? r - 1 : r), key.second), std::move(state));
    }
    states_ = std::move(states);
    std::map<int, int> templates;
    for (const auto& [r, t] : templates_) {
        if (r == row)
            continue;
        templates.emplace(r > row ? r - 1 : r, t);
    }
    templates_ = std::move(templates);
    // The current row's data moved or went: its dialog must not keep editing it.
    if (current_ >= 0 && row <= current_)
        current_ = -1;
}

std::pair<Eigen::Vector3d, Eigen::Vector3d> AlgorithmManager::computePose(int row) {
    auto it = templates_.find(row);
    // A row with no template reports zeros and does not create a state.
    if (it == templates_.end())
        return {Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    const BeaconAlgorithmState& state = stateFor(row, it->second);
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
    if (state.algorithm)
        point = Eigen::Vector3d(state.algorithm->x, state.algorithm->y, state.algorithm->z);
    const PoseParameters& p = state.parameters;
    // The orientation is taken straight from 16-18; it is not transformed.
    return {poseTransform(p, point), Eigen::Vector3d(p[16], p[17], p[18])};
}

void AlgorithmManager::reportPose(int row) {
    if (!observer_)
        return;
    const auto [position, orientation] = computePose(row);
    observer_->poseChanged(row, position, orientation);
}

LedOffsetAlgorithm::LedOffsetAlgorithm(std::vector<double>* formOffsets, std::vector<int>* formEnabled)
    : formOffsets_(formOffsets), formEnabled_(formEnabled) {}

// operator[] creates a missing row with zero offsets and all three LEDs on.
LedOffsetAlgorithm::Entry& LedOffsetAlgorithm::entry(int row) { return entries_[row]; }

void LedOffsetAlgorithm::selectBeacon(int row) {
    if (row == -1)
        return;
    // Rows other than -1 are taken as given, including other negative values.
    current_ = row;
    const Entry& e = entry(row);
    // assign resizes the form vectors to 9 offsets and 3 flags; a null pointer skips that vector.
    if (formOffsets_)
        formOffsets_->assign(e.offsets.begin(), e.offsets.end());
    if (formEnabled_)
        formEnabled_->assign(e.enabled.begin(), e.enabled.end());
}

double LedOffsetAlgorithm::offset(int row, int k, int a) {
    // An out-of-range k or a returns 0 without creating an entry. Otherwise, for example, k = 1
    // and a = 2 read index 5.
    if (k < 0 || k > 2 || a < 0 || a > 2)
        return 0.0;
    return entry(row).offsets[static_cast<std::size_t>(3 * k + a)] + extraOffset(k, a);
}

// The base class adds nothing, so offset is the stored value unless a subclass overrides this.
double LedOffsetAlgorithm::extraOffset(int, int) const { return 0.0; }

}  // namespace sorvint
