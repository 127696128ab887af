#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cmath>

namespace pontel {

// The rotation that learns a beacon's LED model from its three LEDs, in closed
// form. The learnt model is built from the LEDs' own edge lengths (LED 1 on
// +x, LED 2 on the -y side, z = 0), so the centred LEDs and the centred model
// are congruent: the least-squares proper rotation of the fit (V U^T of the
// SVD of H = P * centredModel^T, the reflection undone) maps them onto each
// other exactly. It is therefore the rotation taking the LEDs' edge p1 - p0 to
// +x and their normal (p1 - p0) x (p2 - p0) to -z, which is unique as long as
// the second singular value is positive.
struct LedModelFit {
    // Second largest singular value of H. The singular values of H are the
    // eigenvalues of the model's 2x2 scatter matrix and zero (the model has
    // no z), so this is the scatter's smaller eigenvalue.
    double secondSingularValue = 0.0;
    // Stage into the model frame: rows a/|a|, a x n / |a|, -n with
    // n = (a x b)/|a x b|. The identity when secondSingularValue is zero.
    Eigen::Matrix3d stageToModel = Eigen::Matrix3d::Identity();
};

// a = p1 - p0 and b = p2 - p0; centredModel as updateLedModel stores it for
// them (columns modelLeds[i] - modelCentroid). Inline: the caller needs one
// row and has the norms at hand already.
inline LedModelFit fitLedModel(const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                               const Eigen::Matrix3d& centredModel) {
    const Eigen::Vector3d n = a.cross(b);
    const double na = a.norm();
    const double nn = n.norm();

    LedModelFit fit;
    if (nn == 0.0)
        return fit;  // collinear: no second singular value, no rotation

    // Smaller eigenvalue of the 2x2 scatter as det / larger eigenvalue, which
    // keeps its relative accuracy for thin triangles; the determinant of the
    // scatter of three centred points is |a x b|^2 / 3.
    const auto xy = centredModel.topRows<2>();
    const double g00 = xy.row(0).squaredNorm();
    const double g11 = xy.row(1).squaredNorm();
    const double g01 = xy.row(0).dot(xy.row(1));
    const double half = 0.5 * (g00 - g11);
    const double largest = 0.5 * (g00 + g11) + std::sqrt(half * half + g01 * g01);
    fit.secondSingularValue = nn * nn / 3.0 / largest;

    fit.stageToModel.row(0) = a / na;
    fit.stageToModel.row(1) = a.cross(n) / (na * nn);
    fit.stageToModel.row(2) = -n / nn;
    return fit;
}

}  // namespace pontel
