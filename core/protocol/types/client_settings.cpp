/*
 * Defines the settings and config destructors out of line, and equality for beacon properties.
 */
#include "core/protocol/types/client_settings.h"

namespace vxclient::data {
VXClientSettingsBase::~VXClientSettingsBase() = default;
VXClientConfigBase::~VXClientConfigBase() = default;
}  // namespace vxclient::data

NaturalPointSettings::~NaturalPointSettings() = default;
NaturalPointConfig::~NaturalPointConfig() = default;

bool BeaconProperties::operator==(const BeaconProperties& other) const {
    // The quaternion coefficients are compared exactly, so a rotation and its negated quaternion,
    // which is the same turn, count as different.
    return offset == other.offset && rotation.coeffs() == other.rotation.coeffs() && firstFlag == other.firstFlag &&
           sendOrientation == other.sendOrientation && positionMode == other.positionMode;
}

VEXMARK_EXPORT_IMPLEMENT(NaturalPointSettings)
VEXMARK_EXPORT_IMPLEMENT(NaturalPointConfig)
