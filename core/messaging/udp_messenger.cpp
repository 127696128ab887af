#include "core/messaging/udp_messenger.h"

namespace udp_comm {

Messenger::Messenger(const EngineFactory& factory) : engine_(factory ? factory(*this) : nullptr) {}

// A messenger that still has its engine here was not stopped by its most
// derived class; the engine's own destructor still joins its worker, which
// by now can only reach these empty base slots.
Messenger::~Messenger() = default;

void Messenger::onResolve(int, const boost::system::error_code&, ResolveResults) {}
void Messenger::onBound(int, const boost::asio::ip::udp::endpoint&) {}
void Messenger::onOpen(int) {}
void Messenger::onSent(int, int, std::size_t) {}
void Messenger::onSendSkipped(int, int, std::size_t) {}
void Messenger::onReceive(int, int, const std::vector<unsigned char>&) {}
void Messenger::onClose(int, int, const boost::system::error_code&) {}

void Messenger::resolve(const std::string& host, std::uint16_t port, int requestId) {
    if (engine_)
        engine_->resolve(host, port, requestId);
}

void Messenger::connectSender(const boost::asio::ip::address& interfaceAddress,
                              const boost::asio::ip::udp::endpoint& destination, int socketId) {
    if (engine_)
        engine_->connectSender(interfaceAddress, destination, socketId);
}

void Messenger::bindReceiver(int socketId, const boost::asio::ip::udp::endpoint& local) {
    if (engine_)
        engine_->bindReceiver(socketId, local);
}

void Messenger::bindMulticastReceiver(const boost::asio::ip::address& group, int socketId,
                                      const boost::asio::ip::udp::endpoint& local) {
    if (engine_)
        engine_->bindMulticastReceiver(group, socketId, local);
}

void Messenger::send(int socketId, const std::vector<unsigned char>& datagram, int tag) {
    if (engine_)
        engine_->send(socketId, datagram, tag);
}

void Messenger::close(int socketId) {
    if (engine_)
        engine_->close(socketId);
}

void Messenger::stop() { engine_.reset(); }

}  // namespace udp_comm
