/*
 * Holds the engine that the factory builds and turns its results into events: each postXEvent
 * builds one event and hands it to post, which a derived messenger overrides to reach the owner's
 * thread. The posting operations forward only while an engine exists, so after stop they do
 * nothing. dispatchMessengerEvent is the owner's side, routing an event to the sink by its type
 * number.
 */
#include "core/messaging/tcp_messenger.h"

#include "core/messaging/controller_frame.h"
#include "core/messaging/net_policy.h"

#include <boost/asio/error.hpp>

namespace vexmark::comm {

// An empty factory leaves the messenger without an engine, the same as a stopped one.
Messenger::Messenger(const EngineFactory& factory) : engine_(factory ? factory(*this) : nullptr) {}

Messenger::~Messenger() = default;

// The base takes ownership and lets go, so with no override every event is freed unseen.
void Messenger::post(std::unique_ptr<EventBase>) {}

void Messenger::postResolveEvent(int requestId, const boost::system::error_code& error, const ResolveResults& results) {
    post(std::make_unique<EventResolve>(requestId, error, comm_net::firstEndpoint(error, results)));
}

void Messenger::postConnectEvent(int connectionId) { post(std::make_unique<EventConnect>(connectionId)); }

void Messenger::postWriteEvent(int connectionId, int tag, int payloadBytes) {
    post(std::make_unique<EventWrite>(connectionId, tag, payloadBytes));
}

void Messenger::postReceiveEvent(int connectionId, int readSequence, const std::vector<char>& payload,
                                 comm_io::HandoffGate::Ticket ticket) {
    post(std::make_unique<EventReceive>(connectionId, readSequence, payload, std::move(ticket)));
}

void Messenger::postCloseEvent(int connectionId, const boost::system::error_code& error) {
    // Every close is posted with reason -1; the cause travels only in the error.
    post(std::make_unique<EventCloseConnection>(connectionId, -1, error));
}

void Messenger::resolve(const std::string& host, std::uint16_t port, int requestId) {
    if (engine_)
        engine_->resolve(host, port, requestId);
}

void Messenger::connect(const boost::asio::ip::tcp::endpoint& endpoint, int connectionId) {
    if (engine_)
        engine_->connect(endpoint, connectionId);
}

boost::system::error_code Messenger::send(const std::vector<char>& payload, int connectionId, int tag) {
    // The size check comes before the engine check, so even a stopped messenger refuses an
    // oversized payload; any other send returns success, and its outcome shows only in later
    // events.
    if (payload.size() > frame::kMaxPayload)
        return boost::asio::error::message_size;
    if (engine_)
        engine_->send(payload, connectionId, tag);
    return {};
}

void Messenger::close(int connectionId) {
    if (engine_)
        engine_->close(connectionId);
}

void Messenger::stop() { engine_.reset(); }

namespace {

// Calls the operation when the event is of the class its type number names.
template <class Event, class Operation>
void deliverAs(const Messenger::EventBase& event, MessengerEventInterface& sink, Operation operation) {
    if (auto* typed = dynamic_cast<const Event*>(&event))
        (sink.*operation)(*typed);
}

}  // namespace

void dispatchMessengerEvent(std::unique_ptr<Messenger::EventBase> event, MessengerEventInterface& sink) {
    if (!event)
        return;
    switch (event->type()) {
        case ResolveEventType:
            deliverAs<Messenger::EventResolve>(*event, sink, &MessengerEventInterface::onResolve);
            break;
        case ConnectEventType:
            deliverAs<Messenger::EventConnect>(*event, sink, &MessengerEventInterface::onConnect);
            break;
        case ConnectErrorEventType:
            // The error types reach the sink as EventBase, with no class check.
            sink.onConnectError(*event);
            break;
        case WriteEventType:
            deliverAs<Messenger::EventWrite>(*event, sink, &MessengerEventInterface::onWrite);
            break;
        case ReceiveEventType:
            deliverAs<Messenger::EventReceive>(*event, sink, &MessengerEventInterface::onReceive);
            break;
        case CloseConnectionEventType:
            deliverAs<Messenger::EventCloseConnection>(*event, sink, &MessengerEventInterface::onCloseConnection);
            break;
        case WriteErrorEventType:
            sink.onWriteError(*event);
            break;
        case ReadErrorEventType:
            sink.onReadError(*event);
            break;
        // An unknown number, such as 4, ends here, and the event is freed on return.
        default:
            break;
    }
}

}  // namespace vexmark::comm
