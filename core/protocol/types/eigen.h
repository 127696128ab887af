#pragma once
// Archive forms of the fixed-size Eigen types the protocol carries.
// A 3-vector is three doubles, a 4-vector four; a quaternion is its
// coefficient 4-vector (x, y, z, w) as a nested object.

#include <cstddef>
#include <new>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "core/protocol/archive/export.h"

// In the public part of a class T that holds Eigen members and is read through
// a pointer. The archive reader allocates with the class's own operator new,
// not with aligned new; these keep T's alignment either way.
#define VEXMARK_ARCHIVE_ALIGNED_NEW(T)                                                                          \
    static void* operator new(std::size_t size) { return ::operator new (size, std::align_val_t{alignof(T)}); } \
    static void operator delete(void* p) { ::operator delete (p, std::align_val_t{alignof(T)}); }               \
    static void* operator new(std::size_t, void* place) noexcept { return place; }                              \
    static void operator delete(void*, void*) noexcept {}

namespace boost::serialization {

template <class Archive>
void serialize(Archive& ar, Eigen::Vector3d& v, const unsigned int /*version*/) {
    ar& v.x();
    ar& v.y();
    ar& v.z();
}

template <class Archive>
void serialize(Archive& ar, Eigen::Vector4d& v, const unsigned int /*version*/) {
    for (int i = 0; i < 4; ++i)
        ar& v[i];
}

template <class Archive>
void serialize(Archive& ar, Eigen::Quaterniond& q, const unsigned int /*version*/) {
    // Storage order is x, y, z, w, whatever the constructor's argument order.
    ar& q.coeffs();
}

}  // namespace boost::serialization

// Never reached through a pointer; pinned so nothing linked elsewhere can
// turn on object tracking for them.
VEXMARK_SERIAL_CLASS(Eigen::Vector3d, 0, track_never)
VEXMARK_SERIAL_CLASS(Eigen::Vector4d, 0, track_never)
VEXMARK_SERIAL_CLASS(Eigen::Quaterniond, 0, track_never)
