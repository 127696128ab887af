#pragma once
// The TCP socket engine of the controller link: one I/O service with one
// worker thread, connections kept by the id the caller assigns, controller
// frames read and written on them. Everything below the public operations
// runs on the worker thread.

#include "core/messaging/controller_frame.h"
#include "core/messaging/io_worker.h"
#include "core/messaging/name_lookup.h"
#include "core/messaging/tcp_messenger.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

namespace vexmark::comm {

class BaseComm final : public Engine {
public:
    static frame::Header buildHeader(std::uint32_t payloadLength) { return frame::buildHeader(payloadLength); }
    static int parseHeader(std::span<const unsigned char> bytes, std::uint32_t* payloadLength = nullptr) {
        return frame::parseHeader(bytes, payloadLength);
    }

    // An empty lookup is the system's resolver.
    explicit BaseComm(Messenger& messenger, comm_net::Lookup lookup = {});
    ~BaseComm() override;

    void resolve(const std::string& host, std::uint16_t port, int requestId) override;
    void connect(const boost::asio::ip::tcp::endpoint& endpoint, int connectionId) override;
    void send(std::vector<char> payload, int connectionId, int tag) override;
    void close(int connectionId) override;

    struct Packet {
        std::vector<char> payload;
        frame::Header header{};
        int tag = 0;
    };

    struct SocketCB {
        explicit SocketCB(boost::asio::io_context& io) : socket(io) {}
        std::deque<boost::shared_ptr<Packet>> writeQueue;
        frame::Header headerBuffer{};
        std::vector<char> payloadBuffer;
        boost::asio::ip::tcp::socket socket;
        std::uint32_t readCounter = 0;
        bool closed = false;
        bool connected = false;  // sends made before wait in the queue
    };

private:
    // A connection id is reused after a close; completions of an earlier
    // connection under the same id hold a reference to their own record and
    // find it closed or replaced.
    using SocketPtr = boost::shared_ptr<SocketCB>;
    using SocketRef = boost::weak_ptr<SocketCB>;

    void doResolve(const std::string& host, std::uint16_t port, int requestId);
    void doConnect(const boost::asio::ip::tcp::endpoint& endpoint, int connectionId);
    void doSend(std::vector<char> payload, int connectionId, int tag);
    void doClose(int connectionId);

    void startRead(int connectionId, const SocketPtr& cb);
    void readPayload(int connectionId, const SocketPtr& cb, int readSequence);
    void startWrite(int connectionId, const SocketPtr& cb);
    void shutdownSocket(int connectionId, const SocketPtr& cb);
    void fail(int connectionId, const SocketPtr& cb, const boost::system::error_code& error);
    bool inUse(int connectionId) const;
    SocketPtr live(int connectionId, const SocketRef& ref) const;
    // The record of a completed operation that may go on: null when the
    // record is gone, or when the operation failed (the link is then closed).
    SocketPtr succeeded(int connectionId, const SocketRef& ref, const boost::system::error_code& error);

    Messenger& messenger_;
    comm_io::IoWorker worker_;       // outlives the sockets
    comm_net::NameLookups lookups_;  // never joined: a stop abandons them
    std::map<int, SocketPtr> sockets_;
};

}  // namespace vexmark::comm
