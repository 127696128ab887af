/*
 * Owns the emulator's three UDP endpoints and sits between the dialog, the UDP messenger and the
 * simulated traffic. The dialog writes switches[] and settings[] and then calls onSwitchClicked,
 * which starts or stops the matching messenger connection. The messenger later reports back
 * through the on* callbacks. Those callbacks match their record to one of the three records_ by
 * pointer, log a line, clear the switch when a connection fails or closes, update the view's
 * counters, and pass hub commands and the first hub send to the traffic. attach must run before
 * any switch or send does something; until then both are silently ignored.
 */
#include "emulator/engine/endpoints.h"

#include <boost/make_shared.hpp>

#include "core/messaging/udp_messenger.h"
#include "emulator/engine/message_log.h"
#include "emulator/engine/sim_beacon.h"

namespace sorvint {

namespace {

// Indexed by Endpoint, so records_[i] gets the name of endpoint i.
const char* const kNames[] = {kCameraSenderName, kHubListenerName, kHubSenderName};

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Any port outside 0..65535 becomes 0, e.g. 70000 or -1 both give 0, instead of being truncated to
// 16 bits.
std::uint16_t portOf(int port) { return static_cast<std::uint16_t>(port < 0 || port > 65535 ? 0 : port); }

}  // namespace

std::string startLine(Endpoint endpoint, const std::string& name, const EndpointSettings& settings,
                      const udp_comm::OperationResult& result) {
    const bool listener = endpoint == Endpoint::HubListener;
    std::string line = result.accepted() ? "Starting " + name : "Error: " + result.text + " when starting " + name;
    line += " at " + (listener ? settings.interfaceHost : settings.host) + ":" + std::to_string(settings.port);
    if (endpoint == Endpoint::HubSender || (endpoint == Endpoint::CameraSender && !settings.interfaceHost.empty()))
        line += " via " + settings.interfaceHost;
    return line;
}

// Records are created once and live as long as this object, so which() can match messenger
// callbacks to them by pointer identity.
EmulatorEndpoints::EmulatorEndpoints(MessageLog& log, View* view) : log_(log), view_(view) {
    for (std::size_t i = 0; i < records_.size(); ++i)
        records_[i] = boost::make_shared<udp_comm::UDPConnectionInfo>(kNames[i]);
    // Starts from the defaults of an empty PersistentSet until a loaded configuration is applied.
    applyConfig(PersistentSet());
}

void EmulatorEndpoints::attach(udp_comm::Messenger* messenger, SimTraffic* traffic) {
    messenger_ = messenger;
    traffic_ = traffic;
}

void EmulatorEndpoints::applyConfig(const PersistentSet& set) {
    settings[index(Endpoint::CameraSender)] = {set.cameraSenderPort, set.cameraSenderHost, set.cameraSenderInterface};
    settings[index(Endpoint::HubListener)] = {set.hubListenerPort, set.hubListenerGroup, set.hubListenerInterface};
    settings[index(Endpoint::HubSender)] = {set.hubSenderPort, set.hubSenderHost, set.hubSenderInterface};
    routerTypeValue = set.routerType;
}

void EmulatorEndpoints::storeConfig(PersistentSet& set) const {
    const auto& camera = settings[index(Endpoint::CameraSender)];
    const auto& listener = settings[index(Endpoint::HubListener)];
    const auto& sender = settings[index(Endpoint::HubSender)];
    set.cameraSenderPort = camera.port;
    set.cameraSenderHost = camera.host;
    set.cameraSenderInterface = camera.interfaceHost;
    set.hubListenerPort = listener.port;
    set.hubListenerGroup = listener.host;
    set.hubListenerInterface = listener.interfaceHost;
    set.hubSenderPort = sender.port;
    set.hubSenderHost = sender.host;
    set.hubSenderInterface = sender.interfaceHost;
    set.routerType = routerTypeValue;
}

// Without an attached messenger the click has no effect and nothing is logged.
void EmulatorEndpoints::onSwitchClicked(Endpoint endpoint) {
    if (!messenger_)
        return;
    const std::size_t i = index(endpoint);
    const auto& record = records_[i];
    const std::string& name = record->name;
    if (switches[i]) {
        EndpointSettings& s = settings[i];
        // Trims the stored settings in place, so storeConfig later saves the trimmed values.
        s.host = trimmed(s.host);
        s.interfaceHost = trimmed(s.interfaceHost);
        udp_comm::OperationResult result;
        // The listener binds on its interface address with the port clamped by portOf; its host
        // (group) field is not passed.
        if (endpoint == Endpoint::HubListener)
            result = messenger_->startListener(record, s.interfaceHost, portOf(s.port), "");
        else
            result = messenger_->startSender(record, s.host, portOf(s.port), s.interfaceHost);
        log(startLine(endpoint, name, s, result));
    } else {
        // A switch turned off closes the connection; onConnectionClosed then logs it and clears
        // the switch again.
        const auto result = messenger_->closeConnection(record);
        log(result.accepted() ? "Stopping " + name : "Error: " + result.text + " when stopping " + name);
    }
}

// Compares shared pointers, not names, so a record the messenger holds for someone else yields -1.
int EmulatorEndpoints::which(const udp_comm::ConnectionPtr& record) const {
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (records_[i] == record)
            return static_cast<int>(i);
    return -1;
}

// i must be a valid index 0..2; every caller has already rejected -1.
void EmulatorEndpoints::clearSwitch(int i) {
    switches[static_cast<std::size_t>(i)] = 0;
    if (view_)
        view_->switchesChanged();
}

void EmulatorEndpoints::onConnectionResolved(const udp_comm::ConnectionPtr& record,
                                             const boost::system::error_code& error) {
    const int i = which(record);
    if (i < 0)
        return;
    // A failed resolution turns the switch off so the form no longer shows the endpoint as on.
    if (error) {
        log("Error resolving " + record->name);
        clearSwitch(i);
        return;
    }
    std::string line = record->name + " resolved: " + record->endpoint.address().to_string() + ":" +
                       std::to_string(record->endpoint.port());
    // The " via" part is added only when the messenger filled in a secondary address.
    if (!record->secondaryAddress.is_unspecified())
        line += " via: " + record->secondaryAddress.to_string();
    log(line);
}

void EmulatorEndpoints::onConnectionReady(const udp_comm::ConnectionPtr& record) {
    const int i = which(record);
    if (i < 0)
        return;
    log(record->name + " is ready");
    // Only the hub sender's readiness triggers an initial send: router type 1 sends beacon
    // reports, any other value sends the beacon table.
    if (i == static_cast<int>(Endpoint::HubSender) && traffic_) {
        if (routerTypeValue == 1)
            traffic_->sendBeaconReports();
        else
            traffic_->sendBeaconTable();
    }
}

void EmulatorEndpoints::onDatagramSent(const udp_comm::ConnectionPtr& record) {
    const int i = which(record);
    // A record that is not ours (-1) or the listener matches neither test, so it changes no
    // counter.
    if (view_ && (i == static_cast<int>(Endpoint::HubSender) || i == static_cast<int>(Endpoint::CameraSender)))
        view_->counterChanged(static_cast<Endpoint>(i), record->sentCount);
}

void EmulatorEndpoints::onDatagramReceived(const udp_comm::ConnectionPtr& record,
                                           const std::vector<unsigned char>& datagram) {
    // Only the listener's datagrams count. The traffic sees the command before the view's received
    // counter is updated.
    if (which(record) != static_cast<int>(Endpoint::HubListener))
        return;
    if (traffic_)
        traffic_->onHubCommand(datagram);
    if (view_)
        view_->counterChanged(Endpoint::HubListener, record->receivedCount);
}

void EmulatorEndpoints::onConnectionClosed(const udp_comm::ConnectionPtr& record, const boost::system::error_code&) {
    const int i = which(record);
    if (i < 0)
        return;
    log(record->name + " closed");
    clearSwitch(i);
}

bool EmulatorEndpoints::cameraSenderOpen() const {
    // Counts as open while its switch is on, even before the connection is ready, or while the
    // record reports Ready.
    return switches[index(Endpoint::CameraSender)] || record(Endpoint::CameraSender)->state == udp_comm::Ready;
}

bool EmulatorEndpoints::hubSenderOpen() const {
    return switches[index(Endpoint::HubSender)] || record(Endpoint::HubSender)->state == udp_comm::Ready;
}

void EmulatorEndpoints::sendCamera(std::vector<unsigned char> datagram) {
    // Sends on the record's current socketId; without a messenger the datagram is dropped.
    if (messenger_)
        messenger_->send(record(Endpoint::CameraSender)->socketId, datagram, 0);
}

void EmulatorEndpoints::sendHub(std::vector<unsigned char> datagram) {
    if (messenger_)
        messenger_->send(record(Endpoint::HubSender)->socketId, datagram, 0);
}

void EmulatorEndpoints::log(const std::string& text) { log_.log(text); }

// Filtering by displayLogData happens inside MessageLog::logData.
void EmulatorEndpoints::logData(const std::string& text) { log_.logData(text); }

}  // namespace sorvint
