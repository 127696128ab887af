#pragma once

#include "core/messaging/udp_messenger.h"
#include "tracker/frame/motion_sender.h"

#include <boost/system/error_code.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class LocalSettings;

namespace pontel {

class FrameRoad;

// The tracker's five UDP endpoints, in the order of their first start.
enum class EndpointId : int { NaturalPoint = 0, HubListener = 1, HubSender = 2, InternalOutput = 3, ZelpomOutput = 4 };
inline constexpr std::size_t kEndpointCount = 5;

struct EndpointRow {
    EndpointId id;
    const char* name;
    bool listener;
    int checkBox;     // control id of its switch
    int counterEdit;  // control id of its counter
    std::uint16_t defaultPort;
    bool followsSocket;  // its box is cleared when resolution fails or the socket closes
};

inline constexpr std::array<EndpointRow, kEndpointCount> kEndpointRows{{
    {EndpointId::NaturalPoint, "Natural Point Listener", true, 1032, 1040, 1511, true},
    {EndpointId::HubListener, "Chronode Listener", true, 1036, 1041, 23000, true},
    {EndpointId::HubSender, "Chronode Command Sender", false, 1042, 1049, 23001, true},
    {EndpointId::InternalOutput, "Internal Motion Sender", false, 1017, 1052, 24001, false},
    {EndpointId::ZelpomOutput, "Third Party Motion Sender", false, 1018, 1053, 24100, false},
}};

inline const EndpointRow& endpointRow(EndpointId id) { return kEndpointRows[static_cast<std::size_t>(id)]; }

// The hosts and port one start uses. Listener: bind host, port, group host.
// Sender: destination host, port, interface host.
struct EndpointHosts {
    std::string host;
    std::uint16_t port = 0;
    std::string secondHost;
};

// The hosts of an endpoint as the local settings hold them; the hub command
// sender always starts with an empty interface host.
EndpointHosts endpointHosts(EndpointId id, const LocalSettings& settings);

// What the endpoint table needs of the main dialog.
class EndpointViewInterface {
public:
    virtual ~EndpointViewInterface() = default;
    virtual void print(const std::string& text) = 0;
    // Clears the endpoint's check box member.
    virtual void clearCheckBox(EndpointId id) = 0;
    // Shows the dialog members in the controls.
    virtual void showMembers() = 0;
    virtual void setCounterText(int controlId, const std::string& text) = 0;
};

// One sender endpoint as the per-frame output and the hub commands see it:
// sends only while the record is Ready.
class EndpointSender : public MotionSender {
public:
    EndpointSender(udp_comm::ConnectionPtr record, udp_comm::Messenger* const& messenger)
        : record_(std::move(record)), messenger_(messenger) {}

    bool ready() const override { return messenger_ && record_->state == udp_comm::Ready; }
    int sequence() const override { return record_->sequence; }
    void setSequence(int sequence) override { record_->sequence = sequence; }
    void send(std::span<const std::uint8_t> datagram, int tag) override;

private:
    udp_comm::ConnectionPtr record_;
    udp_comm::Messenger* const& messenger_;
};

// The endpoint table of the main dialog with its check-box handlers and the
// five owner callbacks of the UDP messenger. The dialog forwards to it.
class TrackerEndpoints {
public:
    using DatagramHandler = std::function<void(std::span<const std::uint8_t>)>;

    explicit TrackerEndpoints(EndpointViewInterface& view);
    TrackerEndpoints(const TrackerEndpoints&) = delete;
    TrackerEndpoints& operator=(const TrackerEndpoints&) = delete;

    void setMessenger(udp_comm::Messenger* messenger) { messenger_ = messenger; }
    // The camera listener's datagrams (the main road, FrameRoad::onCameraFrame).
    void setCameraFrameHandler(DatagramHandler handler) { cameraFrame_ = std::move(handler); }
    // The hub listener's datagrams (the hub packet parser).
    void setHubDatagramHandler(DatagramHandler handler) { hubDatagram_ = std::move(handler); }

    const udp_comm::ConnectionPtr& record(EndpointId id) const { return records_[static_cast<std::size_t>(id)]; }
    // A listener's port as its socket is bound (the system's pick when 0 was
    // asked), known from its "is ready"; 0 while it is not open.
    std::uint16_t boundPort(EndpointId id) const { return record(id)->boundPort; }
    EndpointSender& sender(EndpointId id);
    EndpointSender& internalOutput() { return sender(EndpointId::InternalOutput); }
    EndpointSender& zelpomOutput() { return sender(EndpointId::ZelpomOutput); }
    EndpointSender& hubCommandSender() { return sender(EndpointId::HubSender); }

    // A check box click, after the dialog moved its control values into the
    // members (a failed exchange never gets here).
    void onClicked(EndpointId id, bool ticked, const EndpointHosts& hosts);

    void onConnectionResolved(const udp_comm::ConnectionPtr& record, const boost::system::error_code& error);
    void onConnectionReady(const udp_comm::ConnectionPtr& record);
    void onDatagramSent(const udp_comm::ConnectionPtr& record);
    void onDatagramReceived(const udp_comm::ConnectionPtr& record, const std::vector<unsigned char>& datagram);
    void onConnectionClosed(const udp_comm::ConnectionPtr& record, const boost::system::error_code& error);

private:
    // The endpoint of a record, by socket id; -1 for none of the five.
    int indexOf(const udp_comm::ConnectionPtr& record) const;

    EndpointViewInterface& view_;
    udp_comm::Messenger* messenger_ = nullptr;
    std::array<udp_comm::ConnectionPtr, kEndpointCount> records_;
    std::vector<EndpointSender> senders_;
    DatagramHandler cameraFrame_;
    DatagramHandler hubDatagram_;
};

// The camera listener feeds the main road, whose outputs are the two motion senders.
void connectFrameRoad(TrackerEndpoints& endpoints, FrameRoad& road);

}  // namespace pontel
