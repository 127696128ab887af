/*
 * Builds a ClientSettingsMessage from the beacon table and sends it to the controller through the
 * client. The message holds one device with a beacon per table id, and each beacon has three LEDs
 * whose ids come from the table detail. sendDeviceSettings logs whether the report was sent, and
 * chooses the failure reason from the model's connected flag.
 */
#include "tracker/network/device_settings_report.h"

#include "tracker/network/vx_client.h"

#include <boost/make_shared.hpp>

namespace pontel {

using vexmark::data::Beacon;
using vexmark::data::BeaconLED;

boost::shared_ptr<vexmark::protocol::ClientSettingsMessage> buildDeviceSettingsMessage(
    const BeaconTable::Map& beacons) {
    auto message = boost::make_shared<vexmark::protocol::ClientSettingsMessage>();
    auto settings = boost::make_shared<NaturalPointSettings>();
    message->settings = settings;
    settings->type = "constant";
    auto device = boost::make_shared<vexmark::data::NaturalPointDevice>("Device0");
    settings->device = device;
    for (const auto& [id, detail] : beacons) {
        // One beacon per table id, named by the id in decimal, so ids are unique keys in
        // motionSources.
        auto beacon = boost::make_shared<Beacon>(std::string(), std::string());
        beacon->number = 0;
        beacon->name = std::to_string(id);
        device->motionSources[beacon->name] = beacon;
        beacon->leds.resize(3);
        for (int index = 0; index < 3; ++index) {
            auto led = boost::make_shared<BeaconLED>(index, beacon.get());
            // -1 (code not in the current set) goes out as 65535.
            const int ledId = detail ? detail->ledIds[static_cast<std::size_t>(index)] : -1;
            led->ledId = static_cast<std::uint16_t>(ledId & 0xFFFF);
            led->name = "LED " + std::to_string(index);
            beacon->leds[static_cast<std::size_t>(index)] = led;
        }
    }
    return message;
}

void sendDeviceSettings(const BeaconTable::Map& beacons, vxclient::data::VXClient* client,
                        const std::function<void(const std::string&)>& print) {
    if (!client)
        return;
    const auto message = buildDeviceSettingsMessage(beacons);
    // sendMessage returns whether the message went out; the branches below tell the two kinds of
    // failure apart for the log.
    const bool sent = client->sendMessage(*message);
    // Without a print callback, the result is not reported.
    if (!print)
        return;
    if (sent)
        print("Device settings sent to Controller");
    else if (client->model() && client->model()->connected)
        print("Device settings not sent: too large for one controller frame");
    else
        print("Device settings not sent: no controller connection");
}

}  // namespace pontel
