/*
 * Resolves paths to beacons and their LEDs, and supports the check that an LED read from an
 * archive points at a beacon read before it. The device matches its own name, then finds a beacon
 * by the next element. The beacon then turns a last element of 0 to 2 into one of its LEDs.
 */
#include "core/protocol/types/data_model.h"

#include <charconv>

#include <boost/archive/archive_exception.hpp>

namespace vexmark::data {

namespace detail {
std::uint64_t& beaconsRead() {
    // The counter is thread_local, so reads on other threads can't move the count between an LED's
    // before and after checks.
    thread_local std::uint64_t count = 0;
    return count;
}

void rejectUnreadParent(Beacon*& parent) {
    delete parent;
    parent = nullptr;
    throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception,
                                            "LED parent is not a beacon read before it");
}
}  // namespace detail

Beacon::Beacon(std::string path, std::string name) : path(std::move(path)), name(std::move(name)), leds(3) {}

Beacon::~Beacon() = default;

MotionSource* Beacon::resolvePath(PathCursor cursor) {
    if (cursor.at_end())
        return nullptr;
    ++cursor;
    if (cursor.at_end())
        return this;
    const std::string& element = *cursor;
    int i = 0;
    const char* end = element.data() + element.size();
    auto [next, ec] = std::from_chars(element.data(), end, i);
    // For example, "1" gives leds[1], while "1x", "-1" and "3" give null. The size check covers a
    // leds vector read from an archive with fewer entries.
    if (ec != std::errc() || next != end || i < 0 || i > 2)
        return nullptr;
    if (static_cast<std::size_t>(i) >= leds.size())
        return nullptr;
    return leds[i].get();
}

BeaconLED::BeaconLED(int index, Beacon* parent)
    : index(index),
      parent(parent),
      path((parent ? parent->path : std::string()) + "/" + std::to_string(index)),
      name(std::to_string(index)) {}

BeaconLED::~BeaconLED() = default;

NaturalPointDevice::NaturalPointDevice(std::string name) : name(std::move(name)) {}

NaturalPointDevice::~NaturalPointDevice() = default;

// Any other object compares equal.
bool NaturalPointDevice::isEqual(const VXComparableInterface&) const { return true; }

MotionSource* NaturalPointDevice::resolvePath(PathCursor cursor) {
    if (cursor.at_end())
        return nullptr;
    if (*cursor != name)
        return nullptr;
    ++cursor;
    if (cursor.at_end())
        return nullptr;
    auto found = motionSources.find(*cursor);
    if (found == motionSources.end())
        return nullptr;
    auto* beacon = dynamic_cast<Beacon*>(found->second.get());
    return beacon ? beacon->resolvePath(cursor) : nullptr;
}

}  // namespace vexmark::data

VEXMARK_EXPORT_IMPLEMENT(vexmark::data::Beacon)
VEXMARK_EXPORT_IMPLEMENT(vexmark::data::NaturalPointDevice)
