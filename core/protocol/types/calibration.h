/*
 * Reads fixture calibration from archives into plain records. A FixtureCalData names a fixture and
 * holds shared pan/tilt and zoom parts. The pan/tilt part keeps its measurements in a
 * random-access set, in the order they were read. Each load reads its fields in a fixed order and
 * tests the version stored with the archive, so a record from an older writer leaves its later
 * fields at the defaults given here. SingleFixtureCalData is a separate record of optional values
 * for one fixture.
 */
#pragma once
// Fixture calibration records the show controller can describe. Only the
// reading side exists: nothing in the system writes them.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/random_access_index.hpp>
#include <boost/multi_index_container.hpp>
#include <boost/optional.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "core/protocol/archive/export.h"
#include "core/protocol/archive/optional.h"
#include "core/protocol/types/values.h"

namespace calibration {

// A version 1 record holds only the value, the four coefficients and the samples, so flag stays
// true and both numbers stay at -1.
class Measurement {
public:
    double value = 0.0;
    double coefficients[4] = {0.0, 0.0, 0.0, 0.0};
    std::vector<double> samples;
    bool flag = true;
    std::int32_t firstNumber = -1;
    std::int32_t secondNumber = -1;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void load(Archive& ar, const unsigned int version) {
        ar& value;
        // The fixed array is filled one element at a time, so the archive must hold exactly four
        // doubles here, ahead of the sample vector.
        for (double& c : coefficients)
            ar& c;  // no count
        ar& samples;
        // A version 2 record reads the flag but not the numbers, so firstNumber and secondNumber
        // keep -1.
        if (version >= 2)
            ar& flag;
        if (version >= 3) {
            ar& firstNumber;
            ar& secondNumber;
        }
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

using MeasurementSet =
    boost::multi_index_container<boost::shared_ptr<Measurement>,
                                 boost::multi_index::indexed_by<boost::multi_index::random_access<>>>;

class PanTiltCalData {
public:
    MeasurementSet measurements;
    vexmark::Float3D firstFloatVector;
    vexmark::Float3D secondFloatVector;
    std::int32_t firstInt = 0;
    std::int32_t secondInt = 0;
    bool firstFlag = false;
    bool secondFlag = false;
    bool thirdFlag = false;
    bool fourthFlag = false;
    double doubleValue = 0.0;
    std::int32_t thirdInt = 0;
    std::int32_t fourthInt = 0;
    std::int32_t fifthInt = 0;
    vexmark::Double3D firstVector;
    vexmark::Double3D secondVector;
    vexmark::FixtureAngleDMXModel<double> firstAngleModel;
    vexmark::FixtureAngleDMXModel<double> secondAngleModel;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void load(Archive& ar, const unsigned int version) {
        // Every version holds the fields up to thirdInt; each later version adds to them, so a
        // version 5 record fills firstVector but leaves secondVector and both angle models
        // default-constructed.
        ar& measurements;
        ar& firstFloatVector;
        ar& secondFloatVector;
        ar& firstInt;
        ar& secondInt;
        ar& firstFlag;
        ar& secondFlag;
        ar& thirdFlag;
        ar& fourthFlag;
        ar& doubleValue;
        ar& thirdInt;
        if (version >= 4) {
            ar& fourthInt;
            ar& fifthInt;
        }
        if (version >= 5)
            ar& firstVector;
        if (version >= 6)
            ar& secondVector;
        if (version >= 7) {
            ar& firstAngleModel;
            ar& secondAngleModel;
        }
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

class ZoomCalData {
public:
    bool firstFlag = false;
    bool secondFlag = true;
    double value = 0.0;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void load(Archive& ar, const unsigned int /*version*/) {
        ar& firstFlag;
        ar& secondFlag;
        ar& value;
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

// FixtureCalDataSet keys these records by fixture through the pointer, so changing fixture on a
// record already in a set bypasses the index and leaves its order wrong.
class FixtureCalData {
public:
    std::string fixture;
    boost::shared_ptr<PanTiltCalData> panTilt;
    boost::shared_ptr<ZoomCalData> zoom;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void load(Archive& ar, const unsigned int version) {
        ar& fixture;
        ar& panTilt;
        // A version 1 archive holds no zoom part, so zoom stays a null pointer.
        if (version >= 2)
            ar& zoom;
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

// Unique by fixture name, and in insertion order.
using FixtureCalDataSet = boost::multi_index_container<
    boost::shared_ptr<FixtureCalData>,
    boost::multi_index::indexed_by<boost::multi_index::ordered_unique<boost::multi_index::member<
                                       FixtureCalData, std::string, &FixtureCalData::fixture>>,
                                   boost::multi_index::random_access<>>>;

}  // namespace calibration

namespace vexmark::protocol {

// The version is ignored, and the optional fields are read in this fixed order after the fixture
// name.
class SingleFixtureCalData {
public:
    std::string fixture;
    boost::optional<std::int32_t> intValue;
    boost::optional<long long> int64Value;  // 64 bits on every target
    boost::optional<double> firstDouble;
    boost::optional<bool> firstBool;
    boost::optional<bool> secondBool;
    boost::optional<double> secondDouble;
    boost::optional<bool> thirdBool;
    boost::optional<bool> fourthBool;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void load(Archive& ar, const unsigned int /*version*/) {
        ar& fixture;
        ar& intValue;
        ar& int64Value;
        ar& firstDouble;
        ar& firstBool;
        ar& secondBool;
        ar& secondDouble;
        ar& thirdBool;
        ar& fourthBool;
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

}  // namespace vexmark::protocol

// These versions match the highest version each load tests (3, 7 and 2), with 0 for the two
// classes whose load ignores the version.
VEXMARK_SERIAL_CLASS(calibration::Measurement, 3, track_always)
VEXMARK_SERIAL_CLASS(calibration::PanTiltCalData, 7, track_always)
VEXMARK_SERIAL_CLASS(calibration::ZoomCalData, 0, track_always)
VEXMARK_SERIAL_CLASS(calibration::FixtureCalData, 2, track_always)
VEXMARK_SERIAL_CLASS(vexmark::protocol::SingleFixtureCalData, 0, track_always)
