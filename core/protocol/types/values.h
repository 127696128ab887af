#pragma once
// Small value types carried inside messages, configuration and settings files.

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>

#include "core/protocol/archive/export.h"

namespace vexmark {

// Three doubles, archived as a counted fixed array (count 3, then the values).
struct Double3D {
    double values[3] = {0.0, 0.0, 0.0};

    Double3D() = default;
    Double3D(double x, double y, double z) : values{x, y, z} {}

    double& operator[](int i) { return values[i]; }
    double operator[](int i) const { return values[i]; }
    bool operator==(const Double3D&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        // A plain C array: the archive writes its count, and a reader
        // rejects a stored count larger than 3.
        ar& values;
    }
};

// Three floats, the same layout as Double3D; only ever read.
struct Float3D {
    float values[3] = {0.0f, 0.0f, 0.0f};

    float& operator[](int i) { return values[i]; }
    float operator[](int i) const { return values[i]; }
    bool operator==(const Float3D&) const = default;

    template <class Archive>
    void load(Archive& ar, const unsigned int /*version*/) {
        ar& values;
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

// A fixture property animation: a mode and its (time, value) points.
template <class T>
struct Animation {
    std::int32_t mode = 0;
    std::vector<std::pair<T, T>> points;

    bool operator==(const Animation&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& mode;
        ar& points;
    }
};

// Two-coefficient DMX model of a fixture axis; only ever read.
template <class T>
struct FixtureAngleDMXModel {
    T firstValue{};
    T secondValue{};

    bool operator==(const FixtureAngleDMXModel&) const = default;

    template <class Archive>
    void load(Archive& ar, const unsigned int /*version*/) {
        ar& firstValue;
        ar& secondValue;
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

}  // namespace vexmark

// Pinned so the bytes never depend on what else is linked: none of these is
// ever reached through a pointer.
VEXMARK_SERIAL_CLASS(vexmark::Double3D, 0, track_never)
VEXMARK_SERIAL_CLASS(vexmark::Float3D, 0, track_never)

namespace boost::serialization {
template <class T>
struct version<vexmark::Animation<T>> {
    typedef mpl::integral_c_tag tag;
    typedef mpl::int_<0> type;
    BOOST_STATIC_CONSTANT(int, value = 0);
};
template <class T>
struct tracking_level<vexmark::Animation<T>> {
    typedef mpl::integral_c_tag tag;
    typedef mpl::int_<track_never> type;
    BOOST_STATIC_CONSTANT(int, value = track_never);
};
template <class T>
struct version<vexmark::FixtureAngleDMXModel<T>> {
    typedef mpl::integral_c_tag tag;
    typedef mpl::int_<0> type;
    BOOST_STATIC_CONSTANT(int, value = 0);
};
template <class T>
struct tracking_level<vexmark::FixtureAngleDMXModel<T>> {
    typedef mpl::integral_c_tag tag;
    typedef mpl::int_<track_never> type;
    BOOST_STATIC_CONSTANT(int, value = track_never);
};
}  // namespace boost::serialization
