#include "core/messaging/tcp_messenger.h"

#include "core/messaging/controller_frame.h"
#include "core/messaging/net_policy.h"

#include <boost/asio/error.hpp>

namespace vexmark::comm {

Messenger::Messenger(const EngineFactory& factory) : engine_(factory ? factory(*this) : nullptr) {}

Messenger::~Messenger() = default;

void Messenger::post(std::unique_ptr<EventBase>) {}

void Messenger::postResolveEvent(int requestId, const boost::system::error_code& error, const ResolveResults& results) {
    post(std::make_unique<EventResolve>(requestId, error, comm_net::firstEndpoint(error, results)));
}

void Messenger::postConnectEvent(int connectionId) { post(std::make_unique<EventConnect>(connectionId)); }

void Messenger::postWriteEvent(int connectionId, int tag, int payloadBytes) {
    post(std::make_unique<EventWrite>(connectionId, tag, payloadBytes));
}

void Messenger::postReceiveEvent(int connectionId, int readSequence, const std::vector<char>& payload) {
    post(std::make_unique<EventReceive>(connectionId, readSequence, payload));
}

void Messenger::postCloseEvent(int connectionId, const boost::system::error_code& error) {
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

void dispatchMessengerEvent(std::unique_ptr<Messenger::EventBase> event, MessengerEventInterface& sink) {
    if (!event)
        return;
    switch (event->type()) {
    case ResolveEventType:
        sink.onResolve(static_cast<const Messenger::EventResolve&>(*event));
        break;
    case ConnectEventType:
        sink.onConnect(static_cast<const Messenger::EventConnect&>(*event));
        break;
    case ConnectErrorEventType:
        sink.onConnectError(*event);
        break;
    case WriteEventType:
        sink.onWrite(static_cast<const Messenger::EventWrite&>(*event));
        break;
    case ReceiveEventType:
        sink.onReceive(static_cast<const Messenger::EventReceive&>(*event));
        break;
    case CloseConnectionEventType:
        sink.onCloseConnection(static_cast<const Messenger::EventCloseConnection&>(*event));
        break;
    case WriteErrorEventType:
        sink.onWriteError(*event);
        break;
    case ReadErrorEventType:
        sink.onReadError(*event);
        break;
    default:
        break;
    }
}

}  // namespace vexmark::comm
