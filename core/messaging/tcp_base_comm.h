#pragma once
// The TCP socket engine of the controller link: one I/O service with one
// worker thread, connections kept by the id the caller assigns, controller
// frames read and written on them. Everything below the public operations
// runs on the worker thread.

#include "core/messaging/controller_frame.h"
#include "core/messaging/io_worker.h"
#include "core/messaging/name_lookup.h"
#include "core/messaging/tcp_messenger.h"

#include "core/messaging/handoff_gate.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

namespace vexmark::comm {

class BaseComm final : public Engine {
public:
    // Frames (header and payload) waiting to be written on one connection.
    // Only a peer that stops reading fills it: the link is then closed
    // with WriteQueueFull rather than let it grow for good.
    static constexpr std::size_t kWriteQueueLimitBytes = 16 * 1024 * 1024;
    // While the frames waiting for the owner's thread fill their gate the
    // connection stops reading (the peer's sends then wait in the network)
    // and looks again this often.
    static constexpr std::chrono::milliseconds kReadPausePoll{5};

    static frame::Header buildHeader(std::uint32_t payloadLength) { return frame::buildHeader(payloadLength); }
    static int parseHeader(std::span<const unsigned char> bytes, std::uint32_t* payloadLength = nullptr) {
        return frame::parseHeader(bytes, payloadLength);
    }

    // An empty lookup is the system's resolver. `receiveLimits` bounds, per
    // connection, the frames handed to the owner's thread and not yet run there.
    explicit BaseComm(Messenger& messenger, comm_net::Lookup lookup = {},
                      comm_io::HandoffGate::Limits receiveLimits = comm_io::HandoffGate::kDefaultLimits);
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
        SocketCB(boost::asio::io_context& io, comm_io::HandoffGate::Limits receiveLimits)
            : socket(io), readPause(io), received(std::make_shared<comm_io::HandoffGate>(receiveLimits)) {}
        std::deque<boost::shared_ptr<Packet>> writeQueue;
        std::size_t queuedBytes = 0;  // header and payload bytes of the write queue
        frame::Header headerBuffer{};
        std::vector<char> payloadBuffer;
        boost::asio::ip::tcp::socket socket;
        std::uint32_t readCounter = 0;
        bool closed = false;
        bool connected = false;  // sends made before wait in the queue
        boost::asio::steady_timer readPause;
        std::shared_ptr<comm_io::HandoffGate> received;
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
    void readWhenRoom(int connectionId, const SocketPtr& cb);
    void startWrite(int connectionId, const SocketPtr& cb);
    void shutdownSocket(int connectionId, const SocketPtr& cb);
    void fail(int connectionId, const SocketPtr& cb, const boost::system::error_code& error);
    bool inUse(int connectionId) const;
    SocketPtr live(int connectionId, const SocketRef& ref) const;
    // The record of a completed operation that may go on: null when the
    // record is gone, or when the operation failed (the link is then closed).
    SocketPtr succeeded(int connectionId, const SocketRef& ref, const boost::system::error_code& error);

    Messenger& messenger_;
    const comm_io::HandoffGate::Limits receiveLimits_;
    comm_io::IoWorker worker_;       // outlives the sockets
    comm_net::NameLookups lookups_;  // never joined: a stop abandons them
    std::map<int, SocketPtr> sockets_;
};

}  // namespace vexmark::comm
