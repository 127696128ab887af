#pragma once
// The settings the tracker reports about itself and the configuration the
// show controller gives it.

#include <cstdint>
#include <map>
#include <string>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <boost/optional.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "core/protocol/archive/export.h"
#include "core/protocol/archive/optional.h"
#include "core/protocol/types/data_model.h"
#include "core/protocol/types/eigen.h"
#include "core/protocol/types/values.h"
#include "core/protocol/types/zones.h"

namespace vxclient::data {

class VXClientSettingsBase {
public:
    virtual ~VXClientSettingsBase();

    std::string type;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& type;
    }
};

class VXClientConfigBase {
public:
    virtual ~VXClientConfigBase();

    std::string firstText;
    std::int32_t number = 0;
    std::string secondText;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& firstText;
        ar& number;
        ar& secondText;
    }
};

}  // namespace vxclient::data

// Per-beacon properties chosen by the show controller.
class BeaconProperties {
public:
    Eigen::Vector3d offset = Eigen::Vector3d::Zero();
    Eigen::Quaterniond rotation = Eigen::Quaterniond::Identity();
    bool firstFlag = true;
    bool sendOrientation = true;
    // 0 mean of all LEDs seen, 1 LEDs 0+1, 2 LEDs 0+2, 3 LEDs 1+2,
    // 4..6 LED 0, 1 or 2 alone, 7 the learnt LED model.
    std::int32_t positionMode = 0;

    bool operator==(const BeaconProperties& other) const;

    VEXMARK_ARCHIVE_ALIGNED_NEW(BeaconProperties)

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        if (version > 1) {
            ar& offset;
            ar& rotation;
        } else {
            // Older data held two optional vectors that are no longer used.
            boost::optional<vexmark::Double3D> legacyFirst;
            boost::optional<vexmark::Double3D> legacySecond;
            ar& legacyFirst;
            ar& legacySecond;
        }
        if (version >= 1) {
            ar& firstFlag;
            ar& sendOrientation;
        }
        if (version > 2)
            ar& positionMode;
    }
};

using BeaconPropertiesMap = std::map<std::string, boost::shared_ptr<BeaconProperties>>;

class NaturalPointSettings : public vxclient::data::VXClientSettingsBase {
public:
    ~NaturalPointSettings() override;

    boost::shared_ptr<vexmark::data::NaturalPointDevice> device;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& boost::serialization::base_object<vxclient::data::VXClientSettingsBase>(*this);
        ar& device;
    }
};

class NaturalPointConfig : public vxclient::data::VXClientConfigBase {
public:
    ~NaturalPointConfig() override;

    BeaconPropertiesMap beaconProperties;                                     // by motion source path
    std::int32_t suppressEuler = 0;                                           // non-zero: no Euler angles
    std::map<std::string, boost::shared_ptr<vexmark::data::KeshZone>> zones;  // by zone name
    std::map<std::uint32_t, BeaconPropertiesMap> chapterBeaconProperties;     // by chapter

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        ar& boost::serialization::base_object<vxclient::data::VXClientConfigBase>(*this);
        if (version > 1)
            ar& beaconProperties;
        if (version > 2)
            ar& suppressEuler;
        if (version > 3)
            ar& zones;
        if (version >= 5)
            ar& chapterBeaconProperties;
    }
};

// The bases are reached through their own pointer type, so they are tracked
// and write an object id even as base parts.
VEXMARK_SERIAL_CLASS(vxclient::data::VXClientSettingsBase, 0, track_always)
VEXMARK_SERIAL_CLASS(vxclient::data::VXClientConfigBase, 0, track_always)
VEXMARK_SERIAL_CLASS(BeaconProperties, 3, track_always)
VEXMARK_SERIAL_CLASS(NaturalPointSettings, 0, track_always)
VEXMARK_SERIAL_CLASS(NaturalPointConfig, 5, track_always)

VEXMARK_EXPORT_KEY(NaturalPointSettings, "NaturalPointSettings")
VEXMARK_EXPORT_KEY(NaturalPointConfig, "NaturalPointConfig")
