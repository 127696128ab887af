#pragma once
// Per-frame tracking results and button events sent on the internal output.

#include <cstdint>
#include <map>
#include <string>

#include <boost/optional.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "core/protocol/archive/export.h"
#include "core/protocol/archive/optional.h"
#include "core/protocol/types/eigen.h"
#include "core/protocol/types/values.h"

namespace vexmark {

// One beacon's results of one frame.
class PontelBeaconData {
public:
    std::map<std::uint32_t, Eigen::Vector3d> ledPositions;
    std::map<std::uint32_t, bool> buttons;
    boost::optional<float> battery;
    boost::optional<Eigen::Vector3d> position;
    boost::optional<Eigen::Quaterniond> orientation;

    bool operator==(const PontelBeaconData& other) const;

    VEXMARK_ARCHIVE_ALIGNED_NEW(PontelBeaconData)

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        if (version > 2) {
            ar& position;
            ar& orientation;
            ar& ledPositions;
        }
        ar& buttons;
        if (version >= 2)
            ar& battery;
    }
};

// One tracker's results of one frame, keyed by motion source path.
class PontelData {
public:
    std::string clientName;
    std::map<std::string, boost::shared_ptr<PontelBeaconData>> beacons;
    std::string secondText;
    double firstValue = 0.0;
    double secondValue = 0.0;
    boost::optional<std::uint32_t> frameNumber;

    // Compares the beacon data by value, not by pointer.
    bool operator==(const PontelData& other) const;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& clientName;
        ar& beacons;
        ar& secondText;
        ar& firstValue;
        ar& secondValue;
        ar& frameNumber;
    }
};

// A button press, release or double click of one beacon.
class BeaconButtonEvent {
public:
    std::string beaconPath;
    std::uint32_t event = 0;   // 0 release, 1 press, 2 double click
    std::uint32_t button = 0;  // 0 first button, 1 second button

    bool operator==(const BeaconButtonEvent&) const = default;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& beaconPath;
        ar& event;
        ar& button;
    }
};

}  // namespace vexmark

// Held by shared pointers, hence tracked.
VEXMARK_SERIAL_CLASS(vexmark::PontelData, 0, track_always)
VEXMARK_SERIAL_CLASS(vexmark::PontelBeaconData, 3, track_always)
VEXMARK_SERIAL_CLASS(vexmark::BeaconButtonEvent, 0, track_always)
