/*
 * Value equality for tracker payloads, comparing nested beacons and rotations by content rather
 * than by pointer.
 */
#include "core/protocol/types/payload.h"

namespace vexmark {

bool PontelBeaconData::operator==(const PontelBeaconData& other) const {
    auto sameRotation = [](const auto& a, const auto& b) {
        if (a.has_value() != b.has_value())
            return false;
        // Two empty orientations are equal and one empty against one set is not; set ones compare
        // their four coefficients exactly.
        return !a || a->coeffs() == b->coeffs();
    };
    return ledPositions == other.ledPositions && buttons == other.buttons && battery == other.battery &&
           position == other.position && sameRotation(orientation, other.orientation);
}

bool PontelData::operator==(const PontelData& other) const {
    if (clientName != other.clientName || secondText != other.secondText || firstValue != other.firstValue ||
        secondValue != other.secondValue || frameNumber != other.frameNumber || beacons.size() != other.beacons.size())
        return false;
    // The size test above keeps b in range. Entries are compared pairwise in iteration order, and
    // two null beacons count as equal.
    for (auto a = beacons.begin(), b = other.beacons.begin(); a != beacons.end(); ++a, ++b) {
        if (a->first != b->first)
            return false;
        if (bool(a->second) != bool(b->second))
            return false;
        if (a->second && !(*a->second == *b->second))
            return false;
    }
    return true;
}

}  // namespace vexmark
