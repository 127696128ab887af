#pragma once
// One simulated beacon orientation, and the text form in which the emulator
// hands a batch of them to the tracker (the body of the hub's simulator
// orientation record).

#include <map>
#include <string>

#include <boost/serialization/access.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "core/protocol/archive/export.h"
#include "core/protocol/types/values.h"

namespace sim {

// Rotation angles rx, ry, rz of one beacon, in radians. Always held by a
// shared pointer.
class SimCNData {
public:
    vexmark::Double3D angles;

    SimCNData() = default;
    explicit SimCNData(const vexmark::Double3D& a) : angles(a) {}

    bool operator==(const SimCNData&) const = default;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& angles;
    }
};

// Orientations keyed by the low byte of the beacon id.
using SimCNDataMap = std::map<unsigned char, boost::shared_ptr<SimCNData>>;

// The text archive of `orientations`, without the line end the archive adds
// when it closes: the record carries the text as it stands.
std::string saveOrientationText(const SimCNDataMap& orientations);

// Reads what saveOrientationText wrote (any whitespace between tokens);
// throws boost::archive::archive_exception on malformed text.
SimCNDataMap loadOrientationText(const std::string& text);

}  // namespace sim

// Reached through shared pointers, hence tracked: its class information and
// object ids are part of the text.
VEXMARK_SERIAL_CLASS(sim::SimCNData, 0, track_always)
