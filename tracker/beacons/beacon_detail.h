#pragma once

#include "tracker/positioning/led_model.h"

#include <Eigen/Geometry>
#include <boost/circular_buffer.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <optional>

class PontelDialog;
namespace vexmark {
class BeaconButtonEvent;
}

namespace pontel {

// Motion-sensor decoder of a beacon; defined with the hub's motion-sensor input.
class IMU;

// One of the three most recent button events of a beacon.
struct ButtonHistoryEntry {
    double time = 0.0;  // seconds of the monotonic clock
    boost::shared_ptr<vexmark::BeaconButtonEvent> event;
};

// A known beacon. Held by boost::shared_ptr on 16-byte aligned storage (it
// holds Eigen quaternions); see BeaconTable::createBeacon.
struct BeaconDetail {
    std::uint16_t id = 0;
    std::uint16_t secondId = 0;             // written to the beacon list file only
    std::uint8_t battery = 0;               // raw byte of the last report
    std::array<int, 3> ledIds{-1, -1, -1};  // -1: short code not in the LED code set
    boost::shared_ptr<IMU> imu;
    std::optional<Eigen::Quaterniond> orientation;
    LedModel ledModel;  // written and read only by the positioning
    std::array<bool, 2> buttonStates{false, false};
    boost::circular_buffer<ButtonHistoryEntry> buttonHistory{3};
    int lastSeen = 0;               // whole seconds of the monotonic clock
    PontelDialog* owner = nullptr;  // not owning
    std::uint8_t lastReportSequence = 255;

    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

}  // namespace pontel
