/*
 * Lets the hook's state machine run with no sockets and no threads. FakeUdpEngine turns each
 * engine request into a text line in an EngineLog that the test shares. RecordingOwner stores
 * every owner callback with the record's state as it was during the call. QueueingHook replaces
 * dispatch so that carriers pile up in a vector. Nothing reaches the owner until the test calls
 * drain(), which runs them in FIFO order on the test's own thread. The usual cycle is: call the
 * hook's engine callbacks (onOpen, onReceive, ...), then drain(), then inspect owner.calls and
 * log->ops.
 */
#pragma once
// A recording engine, a recording owner and a hook whose dispatch queues the
// carriers, so the hook's state machine runs without sockets or threads.

#include "core/messaging/udp_messenger_hook.h"

#include <boost/asio/ip/address.hpp>

#include <memory>
#include <string>
#include <vector>

namespace messaging_test {

using udp_comm::ConnectionPtr;

// The factory and every engine it makes share this log, so the test can read it even though the
// engine is created inside the hook.
struct EngineLog {
    std::vector<std::string> ops;
};

class FakeUdpEngine : public udp_comm::Engine {
public:
    explicit FakeUdpEngine(std::shared_ptr<EngineLog> log) : log_(std::move(log)) {}
    // Records the request as text, for example "resolve dest.example 5000 #1".
    void resolve(const std::string& host, std::uint16_t port, int requestId) override {
        add("resolve " + host + " " + std::to_string(port) + " #" + std::to_string(requestId));
    }
    void connectSender(const boost::asio::ip::address& iface, const boost::asio::ip::udp::endpoint& destination,
                       int socketId) override {
        add("connectSender " + iface.to_string() + " " + str(destination) + " #" + std::to_string(socketId));
    }
    void bindReceiver(int socketId, const boost::asio::ip::udp::endpoint& local) override {
        add("bindReceiver #" + std::to_string(socketId) + " " + str(local));
    }
    void bindMulticastReceiver(const boost::asio::ip::address& group, int socketId,
                               const boost::asio::ip::udp::endpoint& local) override {
        add("bindMulticastReceiver " + group.to_string() + " #" + std::to_string(socketId) + " " + str(local));
    }
    // Only the datagram's size and tag are recorded, not its bytes.
    void send(int socketId, std::vector<unsigned char> datagram, int tag) override {
        add("send #" + std::to_string(socketId) + " " + std::to_string(datagram.size()) + " tag " +
            std::to_string(tag));
    }
    void close(int socketId) override { add("close #" + std::to_string(socketId)); }

    static std::string str(const boost::asio::ip::udp::endpoint& e) {
        return e.address().to_string() + ":" + std::to_string(e.port());
    }

private:
    void add(std::string op) { log_->ops.push_back(std::move(op)); }
    std::shared_ptr<EngineLog> log_;
};

// The Messenger argument is ignored. Each call makes a new fake that writes into the same log.
inline udp_comm::EngineFactory fakeEngineFactory(std::shared_ptr<EngineLog> log) {
    return [log](udp_comm::Messenger&) { return std::make_unique<FakeUdpEngine>(log); };
}

// Snapshot of one owner callback. stateInside and receiveSequence are copied from the record
// during the call, and record identifies which record was passed.
struct OwnerCall {
    std::string kind;
    int socketId = 0;
    boost::system::error_code error;
    udp_comm::ConnectionState stateInside = udp_comm::Closed;
    std::vector<unsigned char> datagram;
    const udp_comm::UDPConnectionInfo* record = nullptr;
    int receiveSequence = 0;
};

class RecordingOwner {
public:
    void onConnectionResolved(const ConnectionPtr& r, const boost::system::error_code& e) { add("resolved", r, e); }
    void onConnectionReady(const ConnectionPtr& r) { add("ready", r, {}); }
    void onDatagramSent(const ConnectionPtr& r) { add("sent", r, {}); }
    void onDatagramReceived(const ConnectionPtr& r, const std::vector<unsigned char>& d) {
        add("received", r, {});
        // The datagram is copied in after add() has already run onCall, so an onCall hook sees an
        // empty datagram here.
        calls.back().datagram = d;
    }
    void onConnectionClosed(const ConnectionPtr& r, const boost::system::error_code& e) { add("closed", r, e); }

    std::vector<OwnerCall> calls;
    std::function<void(const OwnerCall&)> onCall;

private:
    void add(std::string kind, const ConnectionPtr& r, const boost::system::error_code& e) {
        // Reads the record's fields at call time, so a test can compare them with the record's
        // later state.
        calls.push_back({std::move(kind), r->socketId, e, r->state, {}, r.get(), r->receiveSequence});
        if (onCall)
            onCall(calls.back());
    }
};

// Queues the carriers; the test runs them on its own thread.
template <class Owner>
class QueueingHook : public udp_comm::MessengerHook<Owner> {
public:
    QueueingHook(Owner* owner, std::shared_ptr<EngineLog> log,
                 comm_io::HandoffGate::Limits limits = comm_io::HandoffGate::kDefaultLimits)
        : udp_comm::MessengerHook<Owner>(owner, fakeEngineFactory(std::move(log)), limits) {}
    ~QueueingHook() override { this->stop(); }

    // Takes the front carrier off the queue before running it. A carrier that is dispatched while
    // another one runs (for example by an operation done inside an owner callback) joins the end
    // and still runs in this same drain.
    void drain() {
        while (!queue_.empty()) {
            auto item = std::move(queue_.front());
            queue_.erase(queue_.begin());
            item.second(std::move(item.first));
        }
    }
    std::size_t queued() const { return queue_.size(); }

protected:
    // Holds the carrier together with its invoker instead of running it. This is how the tests can
    // check that nothing reaches the owner before drain().
    void dispatch(std::unique_ptr<udp_comm::BaseCompletionCarrier> carrier, udp_comm::Invoker invoker) override {
        queue_.emplace_back(std::move(carrier), invoker);
    }

private:
    std::vector<std::pair<std::unique_ptr<udp_comm::BaseCompletionCarrier>, udp_comm::Invoker>> queue_;
};

}  // namespace messaging_test
