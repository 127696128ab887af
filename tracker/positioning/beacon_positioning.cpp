#include "tracker/positioning/beacon_positioning.h"

#include "tracker/positioning/euler_angles.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>

#include <cmath>

namespace pontel {
namespace {

using Eigen::Vector3d;

constexpr double kTiny = 1e-10;

// Mean of the present LEDs among the given indices.
std::optional<Vector3d> meanOf(const BeaconLeds& leds, std::initializer_list<int> indices) {
    Vector3d sum = Vector3d::Zero();
    int n = 0;
    for (int i : indices) {
        const auto k = static_cast<std::size_t>(i);
        if (!leds.present[k]) continue;
        sum += leds.position[k];
        ++n;
    }
    if (n == 0) return std::nullopt;
    return Vector3d(sum / n);
}

std::optional<Vector3d> single(const BeaconLeds& leds, std::size_t k) {
    if (!leds.present[k]) return std::nullopt;
    return leds.position[k];
}

// Reference point of the model seen from LED k.
Vector3d fromLed(const LedModel& model, const BeaconLeds& leds, std::size_t k) {
    return leds.position[k] + ledModelPose(model) * (model.modelCentroid - model.modelLeds[k]);
}

}  // namespace

Eigen::Matrix3d ledModelPose(const LedModel& model) {
    return (Eigen::AngleAxisd(model.modelHeading, Vector3d::UnitZ()) *
            Eigen::AngleAxisd(model.modelTilt, Vector3d::UnitX()))
        .toRotationMatrix();
}

std::optional<Vector3d> beaconPosition(int positionMode, const BeaconLeds& leds, LedModel& model) {
    if (positionMode == 7) return ledModelPosition(model, leds);
    return ledCombinationPosition(positionMode, leds);
}

std::optional<Vector3d> ledCombinationPosition(int positionMode, const BeaconLeds& leds) {
    switch (positionMode) {
    case 0: return meanOf(leds, {0, 1, 2});
    case 1: return meanOf(leds, {0, 1});
    case 2: return meanOf(leds, {0, 2});
    case 3: return meanOf(leds, {1, 2});
    case 4: return single(leds, 0);
    case 5: return single(leds, 1);
    case 6: return single(leds, 2);
    default: return std::nullopt;
    }
}

std::optional<Vector3d> ledModelPosition(LedModel& model, const BeaconLeds& leds) {
    const auto& p = leds.position;
    switch (leds.count()) {
    case 3:
        updateLedModel(model, p[0], p[1], p[2]);
        return Vector3d((p[0] + p[1] + p[2]) / 3.0);

    case 2: {
        if (!model.modelValid) return meanOf(leds, {0, 1, 2});
        if (leds.present[0] && leds.present[1]) {
            const Vector3d d = p[1] - p[0];
            if (std::abs(d.y()) > kTiny || std::abs(d.x()) > kTiny) model.modelHeading = std::atan2(d.y(), d.x());
            return fromLed(model, leds, 0);
        }
        // LED 2 with LED 0 or LED 1 as reference.
        const std::size_t r = leds.present[0] ? 0 : 1;
        const Vector3d d = p[2] - p[r];
        const Vector3d e = model.modelLeds[2] - model.modelLeds[r];
        model.modelTilt = std::asin(clampUnit(d.z() / e.y()));
        const double cosTiltEy = std::cos(model.modelTilt) * e.y();
        if ((std::abs(d.x()) > kTiny || std::abs(d.y()) > kTiny) &&
            (std::abs(e.x()) > kTiny || std::abs(cosTiltEy) > kTiny)) {
            model.modelHeading = std::atan2(d.x(), -d.y()) - std::atan2(e.x(), -cosTiltEy);
        }
        return fromLed(model, leds, r);
    }

    case 1: {
        const std::size_t k = leds.present[0] ? 0 : (leds.present[1] ? 1 : 2);
        if (!model.modelValid) return p[k];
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
    if (na < kTiny || b.norm() < kTiny) return;

    // Model frame: LED 0 at the origin, LED 1 on +x, LED 2 on the -y side.
    model.modelLeds[0] = Vector3d::Zero();
    model.modelLeds[1] = Vector3d(na, 0.0, 0.0);
    model.modelLeds[2] = Vector3d(a.dot(b) / na, -a.cross(b).norm() / na, 0.0);
    model.modelCentroid = (model.modelLeds[0] + model.modelLeds[1] + model.modelLeds[2]) / 3.0;
    for (int i = 0; i < 3; ++i) model.centredModel.col(i) = model.modelLeds[std::size_t(i)] - model.modelCentroid;

    const Vector3d c = (p0 + p1 + p2) / 3.0;
    Eigen::Matrix3d P;
    P.col(0) = p0 - c;
    P.col(1) = p1 - c;
    P.col(2) = p2 - c;
    const Eigen::Matrix3d H = P * model.centredModel.transpose();
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Vector3d s = svd.singularValues();
    if (s(1) < 1e-5) return;

    // Stage into model. Three points are coplanar, so the SVD leaves the sign
    // of the normal open; keep whichever candidate is a proper rotation.
    Eigen::Matrix3d R = svd.matrixV() * svd.matrixU().transpose();
    if (s(2) / s(1) < 1e-5) {
        Eigen::Matrix3d V = svd.matrixV();
        V.col(2) = -V.col(2);
        const Eigen::Matrix3d R2 = V * svd.matrixU().transpose();
        if (std::abs(R.determinant() - 1.0) > std::abs(R2.determinant() - 1.0)) R = R2;
    }

    const double t = std::asin(clampUnit(R(1, 2)));
    const double ct = std::cos(t);
    if (std::abs(ct) < kTiny) return;
    model.modelTilt = t;
    model.modelHeading = std::atan2(-R(1, 0) / ct, R(1, 1) / ct);
    model.modelValid = true;
}

}  // namespace pontel
