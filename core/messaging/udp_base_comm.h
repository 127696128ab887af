#pragma once
// The UDP socket engine: one I/O service with one worker thread, sockets kept
// by the id the messenger assigns. Everything below the public operations
// runs on the worker thread.

#include "core/messaging/io_worker.h"
#include "core/messaging/name_lookup.h"
#include "core/messaging/udp_messenger.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace udp_comm {

class BaseComm final : public Engine {
public:
    // No datagram is ever cut: the largest UDP payload fits.
    static constexpr std::uint32_t kReceiveSize = 65536;
    // Kernel receive buffer a listener asks for: a second of ZelpoM output
    // for a hundred trackables at a thousand packets a second.
    static constexpr int kListenerReceiveBufferBytes = 8 * 1024 * 1024;

    // An empty lookup is the system's resolver.
    explicit BaseComm(Messenger& messenger, comm_net::Lookup lookup = {});
    ~BaseComm() override;

    void resolve(const std::string& host, std::uint16_t port, int requestId) override;
    void connectSender(const boost::asio::ip::address& interfaceAddress,
                       const boost::asio::ip::udp::endpoint& destination, int socketId) override;
    void bindReceiver(int socketId, const boost::asio::ip::udp::endpoint& local) override;
    void bindMulticastReceiver(const boost::asio::ip::address& group, int socketId,
                               const boost::asio::ip::udp::endpoint& local) override;
    void send(int socketId, std::vector<unsigned char> datagram, int tag) override;
    void close(int socketId) override;

    struct Packet {
        std::vector<unsigned char> bytes;
        int tag = 0;
    };

    struct SocketCB {
        explicit SocketCB(boost::asio::io_context& io) : socket(io) {}
        std::deque<boost::shared_ptr<Packet>> sendQueue;
        std::vector<unsigned char> receiveBuffer;
        boost::asio::ip::udp::socket socket;
        std::uint32_t receiveCounter = 0;
        bool closed = false;
        bool isListener = false;
        bool hasSource = false;  // a listener has a reply destination once it received
        std::uint32_t receiveSize = kReceiveSize;
        // Sender: destination. Listener: source of the last datagram received.
        boost::asio::ip::udp::endpoint endpoint{boost::asio::ip::address_v4::any(), 0};
        boost::asio::ip::udp::endpoint source;  // filled by the receive in flight
    };

private:
    using SocketPtr = boost::shared_ptr<SocketCB>;
    using SocketRef = boost::weak_ptr<SocketCB>;

    void doResolve(const std::string& host, std::uint16_t port, int requestId);
    void doConnectSender(const boost::asio::ip::address& interfaceAddress,
                         const boost::asio::ip::udp::endpoint& destination, int socketId);
    void doBind(const boost::asio::ip::address* group, int socketId, const boost::asio::ip::udp::endpoint& local);
    void doSend(int socketId, std::vector<unsigned char> datagram, int tag);
    void doClose(int socketId);

    void startReceive(int socketId, const SocketPtr& cb);
    void startSend(int socketId, const SocketPtr& cb);
    void shutdownSocket(int socketId, const SocketPtr& cb);
    void fail(int socketId, const SocketPtr& cb, const boost::system::error_code& error);
    bool inUse(int socketId) const;
    // The socket a completion belongs to, or null when it is closed or gone.
    SocketPtr live(int socketId, const SocketRef& ref) const;

    Messenger& messenger_;
    comm_io::IoWorker worker_;       // declared first among the I/O members: outlives the sockets
    comm_net::NameLookups lookups_;  // never joined: a stop abandons them
    std::map<int, SocketPtr> sockets_;
};

}  // namespace udp_comm
