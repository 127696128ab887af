#pragma once
// Named stage zones of the controller's configuration: a simple shape in its
// own frame, placed on stage by a 4x4 transform.

#include <array>
#include <string>

#include <Eigen/Core>
#include <boost/serialization/access.hpp>
#include <boost/serialization/array_wrapper.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "core/protocol/archive/export.h"

namespace vexmark::data {

// Five planes (a, b, c, d); a point p is on a plane's inner side when
// a*p.x + b*p.y + c*p.z + d > 0.
using PlaneSet = std::array<Eigen::Vector4d, 5>;

struct KeshZoneShape {
    virtual ~KeshZoneShape() = default;
    // Strictly inside: points on the surface are outside.
    virtual bool contains(const Eigen::Vector3d& p) const = 0;
    // Just outside, no further than the margin.
    virtual bool isWithinMargin(const Eigen::Vector3d& p, double margin) const = 0;
    // Whether the shape reaches into the volume bounded by the planes,
    // sampled in cells of the given step. A step of zero or less samples
    // nothing.
    virtual bool intersectsVolume(const PlaneSet& planes, double step) const = 0;

    template <class Archive>
    void serialize(Archive&, const unsigned int /*version*/) {}
};

// Box 0 < x < width, 0 < y < depth, 0 < z < height.
struct KeshZoneRiser : KeshZoneShape {
    double width = 0.0;
    double depth = 0.0;
    double height = 0.0;

    KeshZoneRiser() = default;
    KeshZoneRiser(double width, double depth, double height) : width(width), depth(depth), height(height) {}

    bool contains(const Eigen::Vector3d& p) const override;
    bool isWithinMargin(const Eigen::Vector3d& p, double margin) const override;
    bool intersectsVolume(const PlaneSet& planes, double step) const override;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& boost::serialization::base_object<KeshZoneShape>(*this);
        ar& width;
        ar& depth;
        ar& height;
    }
};

// Elliptic cylinder (x/radiusX)^2 + (y/radiusY)^2 < 1, 0 < z < height.
struct KeshZoneCylinder : KeshZoneShape {
    double radiusX = 0.0;
    double radiusY = 0.0;
    double height = 0.0;

    KeshZoneCylinder() = default;
    KeshZoneCylinder(double radiusX, double radiusY, double height)
        : radiusX(radiusX), radiusY(radiusY), height(height) {}

    bool contains(const Eigen::Vector3d& p) const override;
    bool isWithinMargin(const Eigen::Vector3d& p, double margin) const override;
    bool intersectsVolume(const PlaneSet& planes, double step) const override;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& boost::serialization::base_object<KeshZoneShape>(*this);
        ar& radiusX;
        ar& radiusY;
        ar& height;
    }
};

// Spheroid (x/radius)^2 + (y/radius)^2 + (z/radiusZ)^2 < 1 about the origin.
struct KeshZoneSphere : KeshZoneShape {
    double radius = 0.0;
    double radiusZ = 0.0;

    KeshZoneSphere() = default;
    KeshZoneSphere(double radius, double radiusZ) : radius(radius), radiusZ(radiusZ) {}

    bool contains(const Eigen::Vector3d& p) const override;
    bool isWithinMargin(const Eigen::Vector3d& p, double margin) const override;
    bool intersectsVolume(const PlaneSet& planes, double step) const override;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& boost::serialization::base_object<KeshZoneShape>(*this);
        ar& radius;
        ar& radiusZ;
    }
};

struct KeshZone {
    std::string firstText;
    std::string secondText;
    double transform[16] = {};  // 4x4 matrix placing the shape on stage
    boost::shared_ptr<KeshZoneShape> shape;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& firstText;
        ar& secondText;
        // The 16 values without a count: not the counted form of a C array.
        ar& boost::serialization::make_array(transform, 16);
        ar& shape;
    }
};

}  // namespace vexmark::data

VEXMARK_SERIAL_CLASS(vexmark::data::KeshZone, 0, track_always)
// Abstract: never written as an object of its own, but it sits in shared
// pointers and so can't be untracked.
VEXMARK_SERIAL_CLASS(vexmark::data::KeshZoneShape, 0, track_selectively)
VEXMARK_SERIAL_CLASS(vexmark::data::KeshZoneRiser, 0, track_always)
VEXMARK_SERIAL_CLASS(vexmark::data::KeshZoneCylinder, 0, track_always)
VEXMARK_SERIAL_CLASS(vexmark::data::KeshZoneSphere, 0, track_always)

VEXMARK_EXPORT_KEY(vexmark::data::KeshZoneShape, "vexmark::data::KeshZoneShape")
VEXMARK_EXPORT_KEY(vexmark::data::KeshZoneRiser, "vexmark::data::KeshZoneRiser")
VEXMARK_EXPORT_KEY(vexmark::data::KeshZoneCylinder, "vexmark::data::KeshZoneCylinder")
VEXMARK_EXPORT_KEY(vexmark::data::KeshZoneSphere, "vexmark::data::KeshZoneSphere")
