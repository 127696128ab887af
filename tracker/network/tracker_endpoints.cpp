/*
 * Maps the tracker's five UDP endpoints onto one messenger. Each endpoint gets a connection record
 * at construction, and that record is shared with an EndpointSender used by the frame output and
 * the hub commands. Check-box clicks start or close a record with hosts taken from the settings.
 * The messenger's callbacks come back through the on* methods, which find the endpoint by record
 * or socket id and report to the view through print lines, counters and cleared check boxes.
 * Senders see setMessenger through a reference, so none of them sends anything until a non-null
 * messenger is set.
 */
#include "tracker/network/tracker_endpoints.h"

#include "tracker/frame/frame_road.h"
#include "tracker/settings/local_settings.h"

#include <boost/algorithm/string/trim.hpp>

namespace pontel {

namespace {

std::string trimmed(const std::string& text) { return boost::algorithm::trim_copy(text); }

// Ports outside 1..65535 become 0: for example -1 and 70000 both give 0, while 1511 stays 1511.
std::uint16_t port16(std::int32_t port) { return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0; }

}  // namespace

// Listeners get bind interface, port and group host, and senders get destination, port and
// interface host, in the field order of EndpointHosts.
EndpointHosts endpointHosts(EndpointId id, const LocalSettings& s) {
    switch (id) {
        case EndpointId::NaturalPoint:
            return {s.cameraInterface.text, port16(s.cameraPort), s.cameraGroup.text};
        case EndpointId::HubListener:
            return {s.hubInterface.text, port16(s.hubPort), s.hubGroup.text};
        case EndpointId::HubSender:
            return {s.hubCommandDestination.text, port16(s.hubCommandPort), std::string()};
        case EndpointId::InternalOutput:
            return {s.internalDestination.text, port16(s.internalPort), s.internalInterface.text};
        case EndpointId::ZelpomOutput:
            return {s.zelpomDestination.text, port16(s.zelpomPort), s.zelpomInterface.text};
    }
    // Reached only for an id value outside the five cases, giving empty hosts and port 0.
    return {};
}

// Copies the span into a new vector for the messenger; while not ready, the datagram is dropped
// without any report.
void EndpointSender::send(std::span<const std::uint8_t> datagram, int tag) {
    if (ready())
        messenger_->send(record_->socketId, std::vector<unsigned char>(datagram.begin(), datagram.end()), tag);
}

TrackerEndpoints::TrackerEndpoints(EndpointViewInterface& view) : view_(view) {
    // Each sender holds the same record pointer as records_ and a reference to this object's
    // messenger_, so a later setMessenger reaches all five. sender() relies on this loop building
    // them in enum order, which kEndpointRows also follows.
    senders_.reserve(kEndpointCount);
    for (std::size_t i = 0; i < kEndpointCount; ++i) {
        records_[i].reset(new udp_comm::UDPConnectionInfo(kEndpointRows[i].name));
        records_[i]->isListener = kEndpointRows[i].listener;
        senders_.emplace_back(records_[i], messenger_);
    }
}

EndpointSender& TrackerEndpoints::sender(EndpointId id) { return senders_[static_cast<std::size_t>(id)]; }

void TrackerEndpoints::onClicked(EndpointId id, bool ticked, const EndpointHosts& hosts) {
    const auto& row = endpointRow(id);
    const auto& record = this->record(id);
    const std::string name = row.name;
    // Without a messenger the click does nothing and prints nothing.
    if (!messenger_)
        return;
    // An unticked box closes the record and prints the messenger's verdict.
    if (!ticked) {
        const auto result = messenger_->closeConnection(record);
        view_.print(result.accepted() ? "Stopping " + name : "Error: " + result.text + " when stopping " + name);
        return;
    }
    const std::string host = trimmed(hosts.host);
    const std::string second = trimmed(hosts.secondHost);
    std::string where = " at " + host + ":" + std::to_string(hosts.port);
    if (!row.listener)
        where += " via " + second;
    else if (!second.empty())
        where += " via " + second;
    // The trimmed hosts, not the raw ones, go to the messenger.
    const auto result = row.listener ? messenger_->startListener(record, host, hosts.port, second)
                                     : messenger_->startSender(record, host, hosts.port, second);
    view_.print(result.accepted() ? "Starting " + name + where
                                  : "Error: " + result.text + " when starting " + name + where);
}

// Matches by pointer first, then by socket id; a record whose id is negative matches only by
// pointer.
int TrackerEndpoints::indexOf(const udp_comm::ConnectionPtr& record) const {
    for (std::size_t i = 0; i < kEndpointCount; ++i)
        if (record == records_[i] || (record && record->socketId == records_[i]->socketId && record->socketId >= 0))
            return static_cast<int>(i);
    return -1;
}

void TrackerEndpoints::onConnectionResolved(const udp_comm::ConnectionPtr& record,
                                            const boost::system::error_code& error) {
    // Only the first three rows follow their socket and lose their tick here, but showMembers runs
    // on every resolution error. The record must be non-null, since its name is read first.
    if (error) {
        view_.print("Error resolving " + record->name);
        const int i = indexOf(record);
        if (i >= 0 && kEndpointRows[static_cast<std::size_t>(i)].followsSocket)
            view_.clearCheckBox(kEndpointRows[static_cast<std::size_t>(i)].id);
        view_.showMembers();
        return;
    }
    std::string line = record->name + " resolved: " + record->endpoint.address().to_string() + ":" +
                       std::to_string(record->endpoint.port());
    // The via part appears only when the messenger set a secondary address.
    if (!record->secondaryAddress.is_unspecified())
        line += " via: " + record->secondaryAddress.to_string();
    view_.print(line);
}

void TrackerEndpoints::onConnectionReady(const udp_comm::ConnectionPtr& record) {
    view_.print(record->name + " is ready");
}

void TrackerEndpoints::onDatagramSent(const udp_comm::ConnectionPtr& record) {
    const int i = indexOf(record);
    // Listeners and unknown records leave the counters alone; the sent count is narrowed to int
    // for display.
    if (i < 0 || kEndpointRows[static_cast<std::size_t>(i)].listener)
        return;
    view_.setCounterText(kEndpointRows[static_cast<std::size_t>(i)].counterEdit,
                         std::to_string(static_cast<int>(record->sentCount)));
}

void TrackerEndpoints::onDatagramReceived(const udp_comm::ConnectionPtr& record,
                                          const std::vector<unsigned char>& datagram) {
    const std::span<const std::uint8_t> bytes(datagram.data(), datagram.size());
    const auto& camera = records_[static_cast<std::size_t>(EndpointId::NaturalPoint)];
    const auto& hub = records_[static_cast<std::size_t>(EndpointId::HubListener)];
    // The record is matched by socket id against the camera listener and then the hub listener,
    // and any other record's datagram is ignored. The counter updates even when no handler is set.
    if (record->socketId == camera->socketId) {
        if (cameraFrame_)
            cameraFrame_(bytes);
        view_.setCounterText(endpointRow(EndpointId::NaturalPoint).counterEdit,
                             std::to_string(static_cast<int>(camera->receivedCount)));
    } else if (record->socketId == hub->socketId) {
        if (hubDatagram_)
            hubDatagram_(bytes);
        view_.setCounterText(endpointRow(EndpointId::HubListener).counterEdit,
                             std::to_string(static_cast<int>(hub->receivedCount)));
    }
}

void TrackerEndpoints::onConnectionClosed(const udp_comm::ConnectionPtr& record, const boost::system::error_code&) {
    view_.print(record->name + " closed");
    const int i = indexOf(record);
    // Unlike a resolution error, a close refreshes the view only for rows that follow their
    // socket.
    if (i >= 0 && kEndpointRows[static_cast<std::size_t>(i)].followsSocket) {
        view_.clearCheckBox(kEndpointRows[static_cast<std::size_t>(i)].id);
        view_.showMembers();
    }
}

void connectFrameRoad(TrackerEndpoints& endpoints, FrameRoad& road) {
    // The lambda holds road by reference, so road must outlive every datagram the camera listener
    // delivers.
    endpoints.setCameraFrameHandler([&road](std::span<const std::uint8_t> datagram) { road.onCameraFrame(datagram); });
}

}  // namespace pontel
