#pragma once
// The emulator's three UDP endpoints: their switches and settings, the owner
// callbacks of the UDP messenger with their log lines and counters, and the
// hand-over of hub commands and sends to the traffic.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/system/error_code.hpp>

#include "core/messaging/udp_connection_info.h"
#include "emulator/engine/traffic.h"

namespace udp_comm {
class Messenger;
}

namespace sorvint {

class MessageLog;
struct PersistentSet;

enum class Endpoint { CameraSender = 0, HubListener = 1, HubSender = 2 };

inline constexpr const char* kCameraSenderName = "Natural Point Simulation Sender";
inline constexpr const char* kHubListenerName = "Chronode Simulation Listener";
inline constexpr const char* kHubSenderName = "Chronode Simulation Sender";

// One endpoint's form values. `host`: the destination of a sender, the
// (unused) group of the listener.
struct EndpointSettings {
    int port = 0;
    std::string host;
    std::string interfaceHost;
};

class EmulatorEndpoints : public TrafficHost {
public:
    // The dialog's side of the endpoints.
    class View {
    public:
        virtual ~View() = default;
        // A switch was cleared by a record event: refresh the form.
        virtual void switchesChanged() = 0;
        // Sent count of a sender or received count of the listener.
        virtual void counterChanged(Endpoint endpoint, std::uint32_t count) = 0;
    };

    EmulatorEndpoints(MessageLog& log, View* view);
    EmulatorEndpoints(const EmulatorEndpoints&) = delete;
    EmulatorEndpoints& operator=(const EmulatorEndpoints&) = delete;

    // The messenger bound to this owner and the traffic it feeds; both must
    // outlive their use here.
    void attach(udp_comm::Messenger* messenger, SimTraffic* traffic);

    // Form values, bound by the dialog's data exchange.
    std::array<int, 3> switches{1, 1, 1};  // by Endpoint: 1032, 1036, 1042
    std::array<EndpointSettings, 3> settings;
    int routerTypeValue = 0;

    // Ports, hosts and router type from / into the configuration.
    void applyConfig(const PersistentSet& set);
    void storeConfig(PersistentSet& set) const;

    // A switch handler, after the dialog has read the form: starts or stops
    // the endpoint as switches[] says.
    void onSwitchClicked(Endpoint endpoint);

    const udp_comm::ConnectionPtr& record(Endpoint endpoint) const { return records_[index(endpoint)]; }
    // The listener's port as its socket is bound (the system's pick when 0
    // was asked), known from its "is ready"; 0 while it is not open.
    std::uint16_t boundPort(Endpoint endpoint) const { return record(endpoint)->boundPort; }

    // Owner callbacks of the UDP messenger.
    void onConnectionResolved(const udp_comm::ConnectionPtr& record, const boost::system::error_code& error);
    void onConnectionReady(const udp_comm::ConnectionPtr& record);
    void onDatagramSent(const udp_comm::ConnectionPtr& record);
    void onDatagramReceived(const udp_comm::ConnectionPtr& record, const std::vector<unsigned char>& datagram);
    void onConnectionClosed(const udp_comm::ConnectionPtr& record, const boost::system::error_code& error);

    // TrafficHost.
    bool cameraSenderOpen() const override;
    bool hubSenderOpen() const override;
    void sendCamera(std::vector<unsigned char> datagram) override;
    void sendHub(std::vector<unsigned char> datagram) override;
    int routerType() const override { return routerTypeValue; }
    void log(const std::string& text) override;
    void logData(const std::string& text) override;

private:
    static std::size_t index(Endpoint e) { return static_cast<std::size_t>(e); }
    int which(const udp_comm::ConnectionPtr& record) const;  // -1 for none of ours
    void clearSwitch(int i);

    MessageLog& log_;
    View* view_;
    udp_comm::Messenger* messenger_ = nullptr;
    SimTraffic* traffic_ = nullptr;
    std::array<udp_comm::ConnectionPtr, 3> records_;
};

// The "Starting "/"Error: ... when starting " line of a start.
std::string startLine(Endpoint endpoint, const std::string& name, const EndpointSettings& settings,
                      const udp_comm::OperationResult& result);

}  // namespace sorvint
