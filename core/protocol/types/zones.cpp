/*
 * Point and volume tests for the three zone shapes, each in the shape's own frame. contains is
 * strict, and isWithinMargin accepts a band just outside the surface whose width is the margin.
 * intersectsVolume samples the shape's bounding box in cells through sampleCells, which uses
 * boxOutside to drop cells that lie wholly beyond one of the five planes. The spheroid skips
 * sampling when its two radii are within 0.01 of each other.
 */
#include "core/protocol/types/zones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vexmark::data {
namespace {

// True when v lies in the strip of width m just below 0 or just above size, ends included. For
// example, with size 2 and m 0.5, the values -0.3 and 2.4 pass and 1 fails.
bool inBand(double v, double size, double m) { return (v >= -m && v <= 0.0) || (v >= size && v <= size + m); }

double sq(double v) { return v * v; }

// Outside when some plane has none of the box's eight corners on its inner side.
bool boxOutside(const PlaneSet& planes, const Eigen::Vector3d& lo, const Eigen::Vector3d& hi) {
    // A true answer proves the box misses the volume, but false only means no single plane
    // separates them, so a box beside a corner of the volume can still count as not outside.
    for (const auto& plane : planes) {
        bool anyInside = false;
        for (int corner = 0; corner < 8 && !anyInside; ++corner) {
            // Bits 0, 1 and 2 of the corner index pick hi or lo for x, y and z. Corner 5 (binary
            // 101) gives (hi.x, lo.y, hi.z).
            const double x = (corner & 1) ? hi.x() : lo.x();
            const double y = (corner & 2) ? hi.y() : lo.y();
            const double z = (corner & 4) ? hi.z() : lo.z();
            // The inequality is strict, so a corner lying exactly on the plane counts as outside
            // it.
            anyInside = plane[0] * x + plane[1] * y + plane[2] * z + plane[3] > 0.0;
        }
        if (!anyInside)
            return true;
    }
    return false;
}

// Walks [lo, hi) in cells of the step; the first cell not outside answers true.
// Cell starts are computed as lo + i*step rather than accumulated, so a step
// too small to move a coordinate cannot stall the walk.
bool sampleCells(const PlaneSet& planes, const Eigen::Vector3d& lo, const Eigen::Vector3d& hi, double step) {
    // Culling the whole box first avoids walking its cells when one plane already rejects it.
    if (boxOutside(planes, lo, hi))
        return false;
    // A box with no x extent, or a NaN bound, answers false. Empty y or z ranges make the inner
    // loops stop at once, and the walk ends with false.
    if (!(hi.x() > lo.x()))
        return false;
    // A step of zero, a negative step or NaN would never advance, so it samples nothing.
    if (!(step > 0.0))
        return false;
    // Each axis gets ceil(extent / step) cells. With an extent of 1 and a step of 0.3, the cells
    // start at 0, 0.3, 0.6 and 0.9, and the last one is clipped to [0.9, 1].
    for (std::uint64_t i = 0;; ++i) {
        const double x = lo.x() + static_cast<double>(i) * step;
        if (!(x < hi.x()))
            break;
        for (std::uint64_t j = 0;; ++j) {
            const double y = lo.y() + static_cast<double>(j) * step;
            if (!(y < hi.y()))
                break;
            for (std::uint64_t k = 0;; ++k) {
                const double z = lo.z() + static_cast<double>(k) * step;
                if (!(z < hi.z()))
                    break;
                const Eigen::Vector3d cellLo(x, y, z);
                const Eigen::Vector3d cellHi(std::min(x + step, hi.x()), std::min(y + step, hi.y()),
                                             std::min(z + step, hi.z()));
                if (!boxOutside(planes, cellLo, cellHi))
                    return true;
            }
        }
    }
    return false;
}

}  // namespace

// Faces are excluded, so a point with x = 0 or x = width is outside.
bool KeshZoneRiser::contains(const Eigen::Vector3d& p) const {
    return p.x() > 0.0 && p.x() < width && p.y() > 0.0 && p.y() < depth && p.z() > 0.0 && p.z() < height;
}

// All three coordinates must lie in their bands at the same time.
bool KeshZoneRiser::isWithinMargin(const Eigen::Vector3d& p, double m) const {
    return inBand(p.x(), width, m) && inBand(p.y(), depth, m) && inBand(p.z(), height, m);
}

// The riser's own box is exactly the region that gets sampled.
bool KeshZoneRiser::intersectsVolume(const PlaneSet& planes, double step) const {
    return sampleCells(planes, Eigen::Vector3d(0.0, 0.0, 0.0), Eigen::Vector3d(width, depth, height), step);
}

bool KeshZoneCylinder::contains(const Eigen::Vector3d& p) const {
    return sq(p.x() / radiusX) + sq(p.y() / radiusY) < 1.0 && p.z() > 0.0 && p.z() < height;
}

bool KeshZoneCylinder::isWithinMargin(const Eigen::Vector3d& p, double m) const {
    // This is the shell between the ellipse and one grown by m on each radius. With both radii 1
    // and m 0.5, a point at distance 1.2 passes (1.44 ≥ 1 and 0.64 ≤ 1), while one at 1.6 fails. z
    // must also lie in its band below 0 or above height.
    return sq(p.x() / radiusX) + sq(p.y() / radiusY) >= 1.0 &&
           sq(p.x() / (radiusX + m)) + sq(p.y() / (radiusY + m)) <= 1.0 && inBand(p.z(), height, m);
}

bool KeshZoneCylinder::intersectsVolume(const PlaneSet& planes, double step) const {
    // The box around the cylinder is sampled, so cells in its corners beyond the curved side count
    // too.
    return sampleCells(planes, Eigen::Vector3d(-radiusX, -radiusY, 0.0), Eigen::Vector3d(radiusX, radiusY, height),
                       step);
}

bool KeshZoneSphere::contains(const Eigen::Vector3d& p) const {
    return sq(p.x() / radius) + sq(p.y() / radius) + sq(p.z() / radiusZ) < 1.0;
}

bool KeshZoneSphere::isWithinMargin(const Eigen::Vector3d& p, double m) const {
    return sq(p.x() / radius) + sq(p.y() / radius) + sq(p.z() / radiusZ) >= 1.0 &&
           sq(p.x() / (radius + m)) + sq(p.y() / (radius + m)) + sq(p.z() / (radiusZ + m)) <= 1.0;
}

bool KeshZoneSphere::intersectsVolume(const PlaneSet& planes, double step) const {
    // On this path step is not used.
    if (std::abs(radius - radiusZ) < 0.01) {
        // Close enough to a ball: compare each plane's value at the centre
        // with the radius.
        for (const auto& plane : planes)
            if (!(plane[3] > -radius))
                return false;
        // plane[3] is the plane's value at the centre. The test is in distance units only for
        // planes whose (a, b, c) has unit length.
        return true;
    }
    // The spheroid's bounding box is sampled, with the same corner cells as the cylinder's.
    return sampleCells(planes, Eigen::Vector3d(-radius, -radius, -radiusZ), Eigen::Vector3d(radius, radius, radiusZ),
                       step);
}

}  // namespace vexmark::data

// Registering each shape under its exported key lets KeshZone write and read a shape through its
// base-class shared pointer.
VEXMARK_EXPORT_IMPLEMENT(vexmark::data::KeshZoneShape)
VEXMARK_EXPORT_IMPLEMENT(vexmark::data::KeshZoneRiser)
VEXMARK_EXPORT_IMPLEMENT(vexmark::data::KeshZoneCylinder)
VEXMARK_EXPORT_IMPLEMENT(vexmark::data::KeshZoneSphere)
