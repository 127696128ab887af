#include "core/messaging/udp_base_comm.h"

#include "core/messaging/comm_error.h"
#include "core/messaging/net_policy.h"
#include "core/messaging/socket_records.h"

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

namespace udp_comm {

namespace asio = boost::asio;
using boost::system::error_code;
using udp = asio::ip::udp;

std::unique_ptr<Engine> makeBaseComm(Messenger& messenger) { return std::make_unique<BaseComm>(messenger); }

EngineFactory makeBaseCommWith(comm_net::Lookup lookup) {
    return [lookup](Messenger& messenger) { return std::make_unique<BaseComm>(messenger, lookup); };
}

BaseComm::BaseComm(Messenger& messenger, comm_net::Lookup lookup)
    : messenger_(messenger), lookups_(worker_.context(), std::move(lookup)) {}

BaseComm::~BaseComm() {
    lookups_.abandon();  // a lookup still running is not waited for
    worker_.stop();
    // Sockets go while the I/O service still exists; handlers left in its
    // queue hold no socket.
    sockets_.clear();
}

void BaseComm::resolve(const std::string& host, std::uint16_t port, int requestId) {
    asio::post(worker_.context(), [this, host, port, requestId] { doResolve(host, port, requestId); });
}

void BaseComm::connectSender(const asio::ip::address& interfaceAddress, const udp::endpoint& destination,
                             int socketId) {
    asio::post(worker_.context(), [this, interfaceAddress, destination, socketId] {
        doConnectSender(interfaceAddress, destination, socketId);
    });
}

void BaseComm::bindReceiver(int socketId, const udp::endpoint& local) {
    asio::post(worker_.context(), [this, socketId, local] { doBind(nullptr, socketId, local); });
}

void BaseComm::bindMulticastReceiver(const asio::ip::address& group, int socketId, const udp::endpoint& local) {
    asio::post(worker_.context(), [this, group, socketId, local] { doBind(&group, socketId, local); });
}

void BaseComm::send(int socketId, std::vector<unsigned char> datagram, int tag) {
    asio::post(worker_.context(), [this, socketId, datagram = std::move(datagram), tag]() mutable {
        doSend(socketId, std::move(datagram), tag);
    });
}

void BaseComm::close(int socketId) {
    asio::post(worker_.context(), [this, socketId] { doClose(socketId); });
}

void BaseComm::doResolve(const std::string& host, std::uint16_t port, int requestId) {
    lookups_.resolveV4<udp>(host, port, [this, requestId](const error_code& error, ResolveResults results) {
        messenger_.onResolve(requestId, error, std::move(results));
    });
}

void BaseComm::doConnectSender(const asio::ip::address& interfaceAddress, const udp::endpoint& destination,
                               int socketId) {
    if (inUse(socketId)) {
        messenger_.onClose(socketId, -1, makeError(CommError::IdInUse));
        return;
    }
    auto cb = boost::make_shared<SocketCB>(worker_.context());
    error_code error;
    cb->socket.open(udp::v4(), error);
    if (error) {
        messenger_.onClose(socketId, -1, error);
        return;
    }
    if (!interfaceAddress.is_unspecified()) {
        // Multicast loopback stays on: Linux applies it on the sending side,
        // and other programs on this machine must see the datagrams.
        if (!interfaceAddress.is_v4())
            error = asio::error::address_family_not_supported;
        else
            cb->socket.set_option(asio::ip::multicast::outbound_interface(interfaceAddress.to_v4()), error);
        if (error) {
            messenger_.onClose(socketId, -1, makeError(CommError::MulticastSetupFailed));
            return;
        }
    }
    // Not connected: a connected UDP socket fails its next send with
    // "connection refused" whenever nobody listens at the destination.
    cb->endpoint = destination;
    sockets_[socketId] = cb;
    asio::post(worker_.context(), [this, socketId, ref = SocketRef(cb)] {
        if (live(socketId, ref))
            messenger_.onOpen(socketId);
    });
}

void BaseComm::doBind(const asio::ip::address* group, int socketId, const udp::endpoint& local) {
    if (inUse(socketId)) {
        messenger_.onClose(socketId, -1, makeError(CommError::IdInUse));
        return;
    }
    auto cb = boost::make_shared<SocketCB>(worker_.context());
    cb->isListener = true;
    error_code error;
    udp::endpoint bindTo = local;
    if (group) {
        // Linux hands group traffic only to sockets bound to the wildcard
        // (or the group); the requested address names the interface instead.
        if (!group->is_v4() || !local.address().is_v4())
            error = asio::error::address_family_not_supported;
        bindTo = udp::endpoint(asio::ip::address_v4::any(), local.port());
    }
    if (!error)
        cb->socket.open(udp::v4(), error);
    if (!error)
        cb->socket.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) {
        // A receiver that falls behind for a moment (a scheduling gap, a busy
        // window) loses datagrams once the kernel's buffer is full; ask for a
        // deep one. The kernel grants at most twice net.core.rmem_max, and a
        // refusal leaves the default, so the result is not checked.
        error_code ignored;
        cb->socket.set_option(asio::socket_base::receive_buffer_size(kListenerReceiveBufferBytes), ignored);
    }
    if (!error && group)
        error = comm_net::disableMulticastAll(cb->socket);
    if (!error)
        cb->socket.bind(bindTo, error);
    if (!error && group)
        cb->socket.set_option(asio::ip::multicast::join_group(group->to_v4(), local.address().to_v4()), error);
    if (error) {
        messenger_.onClose(socketId, -1, makeError(CommError::OpenFailed));
        return;
    }
    sockets_[socketId] = cb;
    messenger_.onBound(socketId, cb->socket.local_endpoint(error));
    messenger_.onOpen(socketId);
    startReceive(socketId, cb);
}

void BaseComm::startReceive(int socketId, const SocketPtr& cb) {
    ++cb->receiveCounter;
    const int number = static_cast<int>(cb->receiveCounter);
    cb->receiveBuffer.resize(cb->receiveSize);
    cb->socket.async_receive_from(
        asio::buffer(cb->receiveBuffer), cb->source,
        [this, socketId, number, ref = SocketRef(cb)](const error_code& error, std::size_t bytes) {
            auto cb = live(socketId, ref);
            if (!cb)
                return;
            if (error) {
                fail(socketId, cb, error);
                return;
            }
            cb->endpoint = cb->source;
            cb->hasSource = true;
            cb->receiveBuffer.resize(bytes);
            messenger_.onReceive(socketId, number, cb->receiveBuffer);
            startReceive(socketId, cb);
        });
}

void BaseComm::doSend(int socketId, std::vector<unsigned char> datagram, int tag) {
    auto cb = comm_io::openRecord(sockets_, socketId);
    if (!cb)
        return;
    // A listener has nowhere to reply before its first datagram; on Linux the
    // send would fail and close the listener.
    if (cb->isListener && !cb->hasSource)
        return;
    auto packet = boost::make_shared<Packet>();
    packet->bytes = std::move(datagram);
    packet->tag = tag;
    cb->sendQueue.push_back(std::move(packet));
    if (cb->sendQueue.size() == 1)
        startSend(socketId, cb);
}

void BaseComm::startSend(int socketId, const SocketPtr& cb) {
    auto packet = cb->sendQueue.front();
    const int tag = packet->tag;
    cb->socket.async_send_to(
        asio::buffer(packet->bytes), cb->endpoint,
        [this, socketId, tag, packet, ref = SocketRef(cb)](const error_code& error, std::size_t bytes) {
            auto cb = live(socketId, ref);
            if (!cb)
                return;
            if (cb->sendQueue.empty() || cb->sendQueue.front()->tag != tag) {
                fail(socketId, cb, makeError(CommError::QueueMismatch));
                return;
            }
            // A datagram too large for UDP is refused before it leaves, and the
            // socket is as good as before: skip it rather than close a sender
            // over one oversized message.
            const bool tooLarge = error == asio::error::message_size;
            if (error && !tooLarge) {
                fail(socketId, cb, error);
                return;
            }
            cb->sendQueue.pop_front();
            if (tooLarge)
                messenger_.onSendSkipped(socketId, tag, packet->bytes.size());
            else
                messenger_.onSent(socketId, tag, bytes);
            if (!cb->sendQueue.empty())
                startSend(socketId, cb);
        });
}

void BaseComm::doClose(int socketId) {
    auto cb = comm_io::openRecord(sockets_, socketId);
    if (!cb)
        return;
    cb->closed = true;
    shutdownSocket(socketId, cb);
    messenger_.onClose(socketId, -1, error_code(0, boost::system::system_category()));
}

void BaseComm::fail(int socketId, const SocketPtr& cb, const error_code& error) {
    if (cb->closed)
        return;
    cb->closed = true;
    shutdownSocket(socketId, cb);
    messenger_.onClose(socketId, -1, error);
}

void BaseComm::shutdownSocket(int socketId, const SocketPtr& cb) {
    comm_io::closeRecord(worker_.context(), sockets_, socketId, cb);
}

bool BaseComm::inUse(int socketId) const { return comm_io::openRecord(sockets_, socketId) != nullptr; }

BaseComm::SocketPtr BaseComm::live(int socketId, const SocketRef& ref) const {
    return comm_io::liveRecord(sockets_, socketId, ref);
}

}  // namespace udp_comm
