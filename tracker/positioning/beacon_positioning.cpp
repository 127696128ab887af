#include "tracker/positioning/beacon_positioning.h"

#include "tracker/positioning/euler_angles.h"
#include "tracker/positioning/led_model_fit.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pontel {
namespace {

using Eigen::Vector3d;

constexpr double kTiny = 1e-10;

// Whether every coordinate of `v` is finite, by one test of their sum: a sum
// that overflows sends finite ones to refinedMean too, which keeps them.
bool finiteByItsSum(const Vector3d& v) { return std::isfinite(v.x() + v.y() + v.z()); }

// `mean` of the present LEDs among `indices` as their sum gave it, with the
// coordinates near the largest double (a far offset from the controller)
// where the sum overflowed though the mean is finite averaged again from the
// values divided first, kept within the double range their rounding could
// leave. A coordinate that is not finite on input keeps the sum's result.
// Out of line: only such far values come here.
[[gnu::noinline]] Vector3d refinedMean(Vector3d mean, const BeaconLeds& leds, std::initializer_list<int> indices) {
    constexpr double max = std::numeric_limits<double>::max();
    double n = 0.0;
    for (int i : indices)
        n += leds.present[static_cast<std::size_t>(i)] ? 1.0 : 0.0;
    for (int c = 0; c < 3; ++c) {
        if (std::isfinite(mean[c]))
            continue;
        double divided = 0.0;
        bool finite = true;
        for (int i : indices) {
            const auto k = static_cast<std::size_t>(i);
            if (!leds.present[k])
                continue;
            finite = finite && std::isfinite(leds.position[k][c]);
            divided += leds.position[k][c] / n;
        }
        if (finite)
            mean[c] = std::clamp(divided, -max, max);
    }
    return mean;
}

// Mean of the present LEDs of indices I, unrolled for each set of them.
template <int... I>
std::optional<Vector3d> meanOf(const BeaconLeds& leds) {
    Vector3d sum = Vector3d::Zero();
    int n = 0;
    const auto take = [&](std::size_t k) {
        if (leds.present[k]) {
            sum += leds.position[k];
            ++n;
        }
    };
    (take(I), ...);
    if (n == 0)
        return std::nullopt;
    const Vector3d mean = sum / n;
    if (finiteByItsSum(mean)) [[likely]]
        return mean;
    return refinedMean(mean, leds, {I...});
}

std::optional<Vector3d> single(const BeaconLeds& leds, std::size_t k) {
    if (!leds.present[k])
        return std::nullopt;
    return leds.position[k];
}

// Reference point of the model seen from LED k.
Vector3d fromLed(const LedModel& model, const BeaconLeds& leds, std::size_t k) {
    return leds.position[k] + ledModelPose(model) * (model.modelCentroid - model.modelLeds[k]);
}

}  // namespace

Eigen::Matrix3d ledModelPose(const LedModel& model) {
    // Rz(h) * Rx(t) multiplied out: two sine/cosine pairs and no quaternion.
    const double ch = std::cos(model.modelHeading), sh = std::sin(model.modelHeading);
    const double ct = std::cos(model.modelTilt), st = std::sin(model.modelTilt);
    Eigen::Matrix3d w;
    w << ch, -sh * ct, sh * st,  //
        sh, ch * ct, -ch * st,   //
        0.0, st, ct;
    return w;
}

std::optional<Vector3d> beaconPosition(int positionMode, const BeaconLeds& leds, LedModel& model) {
    if (positionMode == 7)
        return ledModelPosition(model, leds);
    return ledCombinationPosition(positionMode, leds);
}

std::optional<Vector3d> ledCombinationPosition(int positionMode, const BeaconLeds& leds) {
    switch (positionMode) {
        case 0:
            return meanOf<0, 1, 2>(leds);
        case 1:
            return meanOf<0, 1>(leds);
        case 2:
            return meanOf<0, 2>(leds);
        case 3:
            return meanOf<1, 2>(leds);
        case 4:
            return single(leds, 0);
        case 5:
            return single(leds, 1);
        case 6:
            return single(leds, 2);
        default:
            return std::nullopt;
    }
}

std::optional<Vector3d> ledModelPosition(LedModel& model, const BeaconLeds& leds) {
    const auto& p = leds.position;
    switch (leds.count()) {
        case 3: {
            updateLedModel(model, p[0], p[1], p[2]);
            const Vector3d mean = (p[0] + p[1] + p[2]) / 3.0;
            return finiteByItsSum(mean) ? mean : refinedMean(mean, leds, {0, 1, 2});
        }

        case 2: {
            if (!model.modelValid)
                return meanOf<0, 1, 2>(leds);
            if (leds.present[0] && leds.present[1]) {
                const Vector3d d = p[1] - p[0];
                if (std::abs(d.y()) > kTiny || std::abs(d.x()) > kTiny)
                    model.modelHeading = std::atan2(d.y(), d.x());
                return fromLed(model, leds, 0);
            }
            // LED 2 with LED 0 or LED 1 as reference.
            const std::size_t r = leds.present[0] ? 0 : 1;
            const Vector3d d = p[2] - p[r];
            const Vector3d e = model.modelLeds[2] - model.modelLeds[r];
            const double sinTilt = clampUnit(d.z() / e.y());
            model.modelTilt = std::asin(sinTilt);
            const double cosTiltEy = std::sqrt((1.0 - sinTilt) * (1.0 + sinTilt)) * e.y();  // cos(asin s)
            if ((std::abs(d.x()) > kTiny || std::abs(d.y()) > kTiny) &&
                (std::abs(e.x()) > kTiny || std::abs(cosTiltEy) > kTiny)) {
                model.modelHeading = std::atan2(d.x(), -d.y()) - std::atan2(e.x(), -cosTiltEy);
            }
            return fromLed(model, leds, r);
        }

        case 1: {
            const std::size_t k = leds.present[0] ? 0 : (leds.present[1] ? 1 : 2);
            if (!model.modelValid)
                return p[k];
            return fromLed(model, leds, k);
        }

        default:
            return std::nullopt;
    }
}

void updateLedModel(LedModel& model, const Vector3d& p0, const Vector3d& p1, const Vector3d& p2) {
    const Vector3d a = p1 - p0;
    const Vector3d b = p2 - p0;
    const double na = a.norm();
    if (na < kTiny || b.norm() < kTiny)
        return;

    // Model frame: LED 0 at the origin, LED 1 on +x, LED 2 on the -y side.
    model.modelLeds[0] = Vector3d::Zero();
    model.modelLeds[1] = Vector3d(na, 0.0, 0.0);
    model.modelLeds[2] = Vector3d(a.dot(b) / na, -a.cross(b).norm() / na, 0.0);
    model.modelCentroid = (model.modelLeds[0] + model.modelLeds[1] + model.modelLeds[2]) / 3.0;
    for (int i = 0; i < 3; ++i)
        model.centredModel.col(i) = model.modelLeds[std::size_t(i)] - model.modelCentroid;

    // The SVD fit of the centred LEDs onto this model, in closed form (see
    // fitLedModel). Non-finite coordinates count as degenerate.
    const LedModelFit fit = fitLedModel(a, b, model.centredModel);
    if (!(fit.secondSingularValue >= 1e-5))
        return;

    // Only row 1 of the stage-into-model rotation is needed; cos(asin r) is
    // sqrt(1 - r^2), and atan2 ignores the common positive factor 1/cos t.
    const Eigen::Matrix3d& R = fit.stageToModel;
    const double r12 = clampUnit(R(1, 2));
    const double ct = std::sqrt((1.0 - r12) * (1.0 + r12));
    if (ct < kTiny)
        return;
    model.modelTilt = std::asin(r12);
    model.modelHeading = std::atan2(-R(1, 0), R(1, 1));
    model.modelValid = true;
}

}  // namespace pontel
