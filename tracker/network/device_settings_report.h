#pragma once

#include "core/protocol/messages/payload_messages.h"
#include "tracker/beacons/beacon_table.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <string>

namespace vxclient::data {
class VXClient;
}

namespace pontel {

// The report of the tracker's known beacons: one device "Device0" with one
// beacon per table record (named by its id in decimal) and its three LEDs.
boost::shared_ptr<vexmark::protocol::ClientSettingsMessage> buildDeviceSettingsMessage(const BeaconTable::Map& beacons);

// Builds the report and sends it through the client, which lets it out only
// while the link is connected; the log line says which happened. Does
// nothing without a client.
void sendDeviceSettings(const BeaconTable::Map& beacons, vxclient::data::VXClient* client,
                        const std::function<void(const std::string&)>& print);

}  // namespace pontel
