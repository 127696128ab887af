#pragma once
// What a tracking device offers to the show controller: a device holding
// motion sources by name, a motion source being a beacon or one of its LEDs.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/serialization/access.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/tokenizer.hpp>

#include "core/protocol/archive/export.h"
#include "core/protocol/types/values.h"

namespace vexmark::data {

class MotionSource;

// A cursor over the elements of a path (device name, beacon name, LED index).
using PathTokenizer = boost::tokenizer<boost::char_separator<char>>;
using PathCursor = PathTokenizer::iterator;

using MotionSourceMap = std::map<std::string, boost::shared_ptr<MotionSource>>;

// The interfaces are never owned through their own pointers, so their
// destructors are protected rather than virtual.
class VXComparableInterface {
public:
    virtual bool isEqual(const VXComparableInterface& other) const = 0;

protected:
    ~VXComparableInterface() = default;
};

class IOContainerInterface : public virtual VXComparableInterface {
protected:
    ~IOContainerInterface() = default;
};

class MotionSourceContainerInterface : public IOContainerInterface {
public:
    virtual MotionSourceMap& getMotionSources() = 0;

protected:
    ~MotionSourceContainerInterface() = default;
};

class DeviceInterface : public virtual VXComparableInterface {
public:
    virtual const std::string& getName() const = 0;

protected:
    ~DeviceInterface() = default;
};

class MotionSourceDeviceInterface : public MotionSourceContainerInterface, public DeviceInterface {
protected:
    ~MotionSourceDeviceInterface() = default;
};

class IMotionSourcePath {
public:
    // The cursor stands on the element naming this object; null when the
    // remaining elements name nothing.
    virtual MotionSource* resolvePath(PathCursor cursor) = 0;

protected:
    ~IMotionSourcePath() = default;
};

class MotionSource {
public:
    // Virtual although the object is normally owned through its own class:
    // a device read from an archive owns its beacons as MotionSource pointers.
    virtual ~MotionSource() = default;
    virtual const std::string& getPath() const = 0;
    virtual const std::string& getName() const = 0;
    virtual int getNumber() const = 0;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive&, const unsigned int /*version*/) {}
};

class Beacon;
class BeaconLED;

namespace detail {
// Counts beacons read on this thread, so an LED can tell whether reading its
// parent pointer made a new beacon.
std::uint64_t& beaconsRead();
// Frees a parent that reading made afresh (nothing else owns it) and throws
// the archive error.
[[noreturn]] void rejectUnreadParent(Beacon*& parent);
}  // namespace detail

class Beacon : public MotionSource, public IMotionSourcePath {
public:
    Beacon() : Beacon(std::string(), std::string()) {}
    Beacon(std::string path, std::string name);
    ~Beacon() override;

    const std::string& getPath() const override { return path; }
    const std::string& getName() const override { return name; }
    int getNumber() const override { return number; }
    MotionSource* resolvePath(PathCursor cursor) override;

    std::string path;
    std::string name;
    std::int32_t number = 0;
    Double3D firstVector;
    Double3D secondVector;
    float value = 0.0f;
    char tag[2] = {0, 0};
    std::vector<boost::shared_ptr<BeaconLED>> leds;  // indexed by LED index

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        if constexpr (Archive::is_loading::value)
            ++detail::beaconsRead();
        ar& boost::serialization::base_object<MotionSource>(*this);
        ar& number;
        ar& name;
        ar& path;
        ar& firstVector;
        ar& secondVector;
        ar& value;
        ar& tag;  // counted fixed array
        ar& leds;
    }
};

class BeaconLED : public MotionSource {
public:
    BeaconLED() = default;
    BeaconLED(int index, Beacon* parent);
    ~BeaconLED() override;

    const std::string& getPath() const override { return path; }
    const std::string& getName() const override { return name; }
    int getNumber() const override { return number; }

    std::int32_t index = 0;
    Beacon* parent = nullptr;  // not owned
    std::string path;
    std::string name;
    std::uint16_t ledId = 0;
    Double3D offset;
    std::int32_t number = 0;  // not archived

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& boost::serialization::base_object<MotionSource>(*this);
        ar& index;
        // The beacon is written before its LEDs, so this is a reference. A
        // parent made afresh here would belong to nobody: reject it.
        if constexpr (Archive::is_loading::value) {
            const std::uint64_t before = detail::beaconsRead();
            ar& parent;
            if (detail::beaconsRead() != before)
                detail::rejectUnreadParent(parent);
        } else {
            ar& parent;
        }
        ar& path;
        ar& name;
        ar& ledId;
        ar& offset;
    }
};

class NaturalPointDevice : public MotionSourceDeviceInterface, public IMotionSourcePath {
public:
    NaturalPointDevice() = default;
    explicit NaturalPointDevice(std::string name);
    virtual ~NaturalPointDevice();

    bool isEqual(const VXComparableInterface& other) const override;
    MotionSourceMap& getMotionSources() override { return motionSources; }
    const std::string& getName() const override { return name; }
    MotionSource* resolvePath(PathCursor cursor) override;

    MotionSourceMap motionSources;
    std::string name;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        // The interface bases carry nothing.
        ar& motionSources;
        ar& name;
    }
};

}  // namespace vexmark::data

// The abstract base is never written as an object of its own; it can't be
// untracked because it sits inside shared pointers.
VEXMARK_SERIAL_CLASS(vexmark::data::MotionSource, 0, track_selectively)
VEXMARK_SERIAL_CLASS(vexmark::data::Beacon, 0, track_always)
VEXMARK_SERIAL_CLASS(vexmark::data::BeaconLED, 0, track_always)
VEXMARK_SERIAL_CLASS(vexmark::data::NaturalPointDevice, 0, track_always)

VEXMARK_EXPORT_KEY(vexmark::data::Beacon, "VX_DATA_BEACON")
VEXMARK_EXPORT_KEY(vexmark::data::NaturalPointDevice, "VX_DATA_NPDEVICE")
