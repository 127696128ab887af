#pragma once
// The UDP messenger interface: result slots called by the engine on its
// worker thread, connection operations called by the owner, and the posting
// operations that hand work to the engine.

#include "core/messaging/name_lookup.h"
#include "core/messaging/udp_connection_info.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace udp_comm {

using ResolveResults = boost::asio::ip::udp::resolver::results_type;

// What the messenger needs of a socket engine. Every operation only queues
// work and returns; results come back through the messenger's slots on the
// engine's thread. Destroying the engine stops it: nothing is reported after.
class Engine {
public:
    virtual ~Engine() = default;
    virtual void resolve(const std::string& host, std::uint16_t port, int requestId) = 0;
    virtual void connectSender(const boost::asio::ip::address& interfaceAddress,
                               const boost::asio::ip::udp::endpoint& destination, int socketId) = 0;
    virtual void bindReceiver(int socketId, const boost::asio::ip::udp::endpoint& local) = 0;
    virtual void bindMulticastReceiver(const boost::asio::ip::address& group, int socketId,
                                       const boost::asio::ip::udp::endpoint& local) = 0;
    virtual void send(int socketId, std::vector<unsigned char> datagram, int tag) = 0;
    virtual void close(int socketId) = 0;
};

class Messenger;
using EngineFactory = std::function<std::unique_ptr<Engine>(Messenger&)>;

// The production engine (a BaseComm with its own worker thread).
std::unique_ptr<Engine> makeBaseComm(Messenger& messenger);
// The production engine with another name lookup (a stand-in in tests).
EngineFactory makeBaseCommWith(comm_net::Lookup lookup);

class Messenger {
public:
    explicit Messenger(const EngineFactory& factory = makeBaseComm);
    virtual ~Messenger();
    Messenger(const Messenger&) = delete;
    Messenger& operator=(const Messenger&) = delete;

    // Results, called on the engine's worker thread.
    virtual void onResolve(int requestId, const boost::system::error_code& error, ResolveResults results);
    // A listener's socket is bound at `local` (the port the system picked
    // when 0 was asked); comes just before its onOpen.
    virtual void onBound(int socketId, const boost::asio::ip::udp::endpoint& local);
    virtual void onOpen(int socketId);
    virtual void onSent(int socketId, int tag, std::size_t bytes);
    // The datagram of `bytes` was too large for UDP and was not sent; the
    // socket stays open and goes on with the next one.
    virtual void onSendSkipped(int socketId, int tag, std::size_t bytes);
    virtual void onReceive(int socketId, int receiveNumber, const std::vector<unsigned char>& datagram);
    virtual void onClose(int socketId, int reason, const boost::system::error_code& error);

    // Connection operations, called on the owner's thread.
    virtual OperationResult openSender(const ConnectionPtr& record) = 0;
    virtual OperationResult startSender(const ConnectionPtr& record, const std::string& destinationHost,
                                        std::uint16_t port, const std::string& interfaceHost) = 0;
    virtual OperationResult openListener(const ConnectionPtr& record) = 0;
    virtual OperationResult startListener(const ConnectionPtr& record, const std::string& bindHost, std::uint16_t port,
                                          const std::string& groupHost) = 0;
    virtual OperationResult resolveConnection(const ConnectionPtr& record, const std::string& host, std::uint16_t port,
                                              const std::string& secondHost, bool listener) = 0;
    virtual OperationResult closeConnection(const ConnectionPtr& record) = 0;

    // Posting operations (owner's thread); each does nothing after stop.
    void resolve(const std::string& host, std::uint16_t port, int requestId);
    void connectSender(const boost::asio::ip::address& interfaceAddress,
                       const boost::asio::ip::udp::endpoint& destination, int socketId);
    void bindReceiver(int socketId, const boost::asio::ip::udp::endpoint& local);
    void bindMulticastReceiver(const boost::asio::ip::address& group, int socketId,
                               const boost::asio::ip::udp::endpoint& local);
    void send(int socketId, const std::vector<unsigned char>& datagram, int tag);
    void close(int socketId);

    // Stops the engine, joining its worker, and forgets it. A name lookup
    // still running is abandoned, not waited for. Idempotent.
    void stop();
    bool stopped() const { return !engine_; }

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace udp_comm
