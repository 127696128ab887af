#pragma once
// The TCP messenger of the controller link: posting operations that hand
// work to the engine, and the events through which the engine's results
// travel to the owner's thread.

#include "core/messaging/handoff_gate.h"
#include "core/messaging/name_lookup.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexmark::comm {

using ResolveResults = boost::asio::ip::tcp::resolver::results_type;

class Stub {
public:
    virtual ~Stub() = default;
};

// What the messenger needs of a socket engine; every operation queues work
// and returns. Destroying the engine stops it: nothing is reported after.
class Engine : public Stub {
public:
    virtual void resolve(const std::string& host, std::uint16_t port, int requestId) = 0;
    virtual void connect(const boost::asio::ip::tcp::endpoint& endpoint, int connectionId) = 0;
    virtual void send(std::vector<char> payload, int connectionId, int tag) = 0;
    virtual void close(int connectionId) = 0;
};

class Messenger;
using EngineFactory = std::function<std::unique_ptr<Engine>(Messenger&)>;

// The production engine (a BaseComm with its own worker thread).
std::unique_ptr<Engine> makeBaseComm(Messenger& messenger);
// The production engine with another name lookup (a stand-in in tests) and
// other bounds on the frames waiting for the owner's thread.
EngineFactory makeBaseCommWith(comm_net::Lookup lookup,
                               comm_io::HandoffGate::Limits receiveLimits = comm_io::HandoffGate::kDefaultLimits);

// Event type numbers; 4 has no meaning, 5, 7 and 8 are never produced.
enum EventTypeId : int {
    ResolveEventType = 0,
    ConnectEventType = 1,
    WriteEventType = 2,
    ReceiveEventType = 3,
    ConnectErrorEventType = 5,
    CloseConnectionEventType = 6,
    WriteErrorEventType = 7,
    ReadErrorEventType = 8,
};

class Messenger {
public:
    class EventBase {
    public:
        explicit EventBase(int id_) : id(id_) {}
        virtual ~EventBase() = default;
        virtual int type() const = 0;
        int id;  // connection id, or the request id of a lookup
    };

    class EventResolve : public EventBase {
    public:
        EventResolve(int id_, boost::system::error_code error_, boost::asio::ip::tcp::endpoint endpoint_)
            : EventBase(id_), error(error_), endpoint(endpoint_) {}
        int type() const override { return ResolveEventType; }
        boost::system::error_code error;
        boost::asio::ip::tcp::endpoint endpoint;
    };

    class EventConnect : public EventBase {
    public:
        using EventBase::EventBase;
        int type() const override { return ConnectEventType; }
    };

    class EventWrite : public EventBase {
    public:
        EventWrite(int id_, int tag_, int payloadBytes_) : EventBase(id_), tag(tag_), payloadBytes(payloadBytes_) {}
        int type() const override { return WriteEventType; }
        int tag;
        int payloadBytes;
    };

    class EventReceive : public EventBase {
    public:
        EventReceive(int id_, int readSequence_, std::vector<char> payload_, comm_io::HandoffGate::Ticket ticket_ = {})
            : EventBase(id_), readSequence(readSequence_), payload(std::move(payload_)), ticket(std::move(ticket_)) {}
        int type() const override { return ReceiveEventType; }
        int readSequence;
        std::vector<char> payload;
        // Its place among the frames waiting for the owner's thread, given back with the event.
        comm_io::HandoffGate::Ticket ticket;
    };

    class EventCloseConnection : public EventBase {
    public:
        EventCloseConnection(int id_, int reason_, boost::system::error_code error_)
            : EventBase(id_), reason(reason_), error(error_) {}
        int type() const override { return CloseConnectionEventType; }
        int reason;
        boost::system::error_code error;
    };

    explicit Messenger(const EngineFactory& factory = makeBaseComm);
    virtual ~Messenger();
    Messenger(const Messenger&) = delete;
    Messenger& operator=(const Messenger&) = delete;

    // Hands an event to the owner's thread; the base only frees it.
    virtual void post(std::unique_ptr<EventBase> event);

    // Event factories, called by the engine on its worker thread.
    void postResolveEvent(int requestId, const boost::system::error_code& error, const ResolveResults& results);
    void postConnectEvent(int connectionId);
    void postWriteEvent(int connectionId, int tag, int payloadBytes);
    void postReceiveEvent(int connectionId, int readSequence, const std::vector<char>& payload,
                          comm_io::HandoffGate::Ticket ticket = {});
    void postCloseEvent(int connectionId, const boost::system::error_code& error);

    // Posting operations (owner's thread); each does nothing after stop.
    void resolve(const std::string& host, std::uint16_t port, int requestId);
    void connect(const boost::asio::ip::tcp::endpoint& endpoint, int connectionId);
    // A payload longer than a frame may carry is refused here (message_size)
    // and no frame is written.
    boost::system::error_code send(const std::vector<char>& payload, int connectionId, int tag);
    void close(int connectionId);

    // Stops the engine, joining its worker, and forgets it. A name lookup
    // still running is abandoned, not waited for. Idempotent.
    void stop();
    bool stopped() const { return !engine_; }

private:
    std::unique_ptr<Engine> engine_;
};

// Receives the events on the owner's thread; must not keep them.
class MessengerEventInterface {
public:
    virtual ~MessengerEventInterface() = default;
    virtual void onResolve(const Messenger::EventResolve& event) = 0;
    virtual void onConnect(const Messenger::EventConnect& event) = 0;
    virtual void onConnectError(const Messenger::EventBase& event) = 0;
    virtual void onWrite(const Messenger::EventWrite& event) = 0;
    virtual void onReceive(const Messenger::EventReceive& event) = 0;
    virtual void onCloseConnection(const Messenger::EventCloseConnection& event) = 0;
    virtual void onWriteError(const Messenger::EventBase& event) = 0;
    virtual void onReadError(const Messenger::EventBase& event) = 0;
};

// Calls the interface operation for the event's type, then frees the event.
// An event whose class does not match its type number is freed unrun.
void dispatchMessengerEvent(std::unique_ptr<Messenger::EventBase> event, MessengerEventInterface& sink);

}  // namespace vexmark::comm
