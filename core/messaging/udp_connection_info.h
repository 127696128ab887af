#pragma once
// The record of one UDP endpoint, shared by its owner and the messenger, and
// the callbacks an owner provides.

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

namespace udp_comm {

enum ConnectionState : int {
    Resolving = 0,
    Resolved = 1,
    Opening = 2,
    Ready = 3,
    Closing = 4,
    Closed = 5,
};

enum ResolveProgress : int {
    BothPending = 0,
    PrimaryDone = 1,
    SecondaryDone = 2,
    OneFailed = 3,
    BothDone = 4,
};

struct OperationResult {
    int code = 0;
    std::string text;

    bool accepted() const { return code == 0; }
};

class UDPConnectionInfo {
public:
    explicit UDPConnectionInfo(std::string n) : name(std::move(n)) {}
    virtual ~UDPConnectionInfo() = default;

    std::string name;
    // Sender: destination of every datagram. Listener: local address to bind.
    boost::asio::ip::udp::endpoint endpoint{boost::asio::ip::address_v4::any(), 0};
    // Sender: outgoing multicast interface. Listener: group to join. 0.0.0.0 = none.
    boost::asio::ip::address secondaryAddress{boost::asio::ip::address_v4::any()};
    std::uint32_t sentCount = 0;
    std::uint32_t receivedCount = 0;
    int sequence = 0;
    int receiveSequence = 0;
    bool isListener = false;
    ConnectionState state = Closed;
    int socketId = -2;
    // Listener: the port its socket is bound to while it is open (the one the
    // system picked when port 0 was asked); 0 otherwise.
    std::uint16_t boundPort = 0;
    // Meaningful only while Resolving; request ids start at 1, so 0 matches none.
    ResolveProgress resolveProgress = BothDone;
    int primaryRequestId = 0;
    int secondaryRequestId = 0;
    bool autoOpen = true;
};

using ConnectionPtr = boost::shared_ptr<UDPConnectionInfo>;

// Returns sequence + 1 with two's-complement wrap, for owners that number
// their sends.
inline int nextSequence(int sequence) { return static_cast<int>(static_cast<std::uint32_t>(sequence) + 1u); }

// The five callbacks the messenger calls on the owner's thread.
template <class T>
concept UdpOwner = requires(T& owner, const ConnectionPtr& record, const boost::system::error_code& error,
                            const std::vector<unsigned char>& datagram) {
    owner.onConnectionResolved(record, error);
    owner.onConnectionReady(record);
    owner.onDatagramSent(record);
    owner.onDatagramReceived(record, datagram);
    owner.onConnectionClosed(record, error);
};

}  // namespace udp_comm
