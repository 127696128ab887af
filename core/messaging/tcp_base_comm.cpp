/*
 * Runs the TCP connections of the controller link on one worker: each public operation posts a
 * do-step to the worker's context, and all later work runs there, so the record map is touched
 * from one thread. A SocketCB holds a connection's socket, write queue and read buffers. Reads
 * loop from header to payload to the messenger, pausing while the receive gate is full. Writes
 * send the queue head and chain to the next. Completions reach their record through a weak
 * reference, and a record posts at most one close event.
 */
#include "core/messaging/tcp_base_comm.h"

#include "core/messaging/comm_error.h"
#include "core/messaging/net_policy.h"
#include "core/messaging/socket_records.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/make_shared.hpp>

#include <array>

namespace vexmark::comm {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

std::unique_ptr<Engine> makeBaseComm(Messenger& messenger) { return std::make_unique<BaseComm>(messenger); }

EngineFactory makeBaseCommWith(comm_net::Lookup lookup, comm_io::HandoffGate::Limits receiveLimits) {
    return [lookup, receiveLimits](Messenger& messenger) {
        return std::make_unique<BaseComm>(messenger, lookup, receiveLimits);
    };
}

BaseComm::BaseComm(Messenger& messenger, comm_net::Lookup lookup, comm_io::HandoffGate::Limits receiveLimits)
    : messenger_(messenger), receiveLimits_(receiveLimits), lookups_(worker_.context(), std::move(lookup)) {}

// The lookups are abandoned and the worker stopped before the records are dropped, so no queued
// handler runs against a record being cleared.
BaseComm::~BaseComm() {
    lookups_.abandon();  // a lookup still running is not waited for
    worker_.stop();
    sockets_.clear();
}

void BaseComm::resolve(const std::string& host, std::uint16_t port, int requestId) {
    asio::post(worker_.context(), [this, host, port, requestId] { doResolve(host, port, requestId); });
}

void BaseComm::connect(const tcp::endpoint& endpoint, int connectionId) {
    asio::post(worker_.context(), [this, endpoint, connectionId] { doConnect(endpoint, connectionId); });
}

void BaseComm::send(std::vector<char> payload, int connectionId, int tag) {
    asio::post(worker_.context(), [this, payload = std::move(payload), connectionId, tag]() mutable {
        doSend(std::move(payload), connectionId, tag);
    });
}

void BaseComm::close(int connectionId) {
    asio::post(worker_.context(), [this, connectionId] { doClose(connectionId); });
}

void BaseComm::doResolve(const std::string& host, std::uint16_t port, int requestId) {
    lookups_.resolveV4<tcp>(host, port, [this, requestId](const error_code& error, ResolveResults results) {
        messenger_.postResolveEvent(requestId, error, results);
    });
}

void BaseComm::doConnect(const tcp::endpoint& endpoint, int connectionId) {
    // An open record refuses the connect with IdInUse and is left alone; a closed record still
    // awaiting removal does not count.
    if (inUse(connectionId)) {
        messenger_.postCloseEvent(connectionId, makeError(CommError::IdInUse));
        return;
    }
    auto cb = boost::make_shared<SocketCB>(worker_.context(), receiveLimits_);
    // Assigning replaces any closed record under the id; that record's queued removal compares
    // against its own reference and keeps this new one.
    sockets_[connectionId] = cb;
    error_code error;
    cb->socket.open(endpoint.protocol(), error);
    if (error) {
        fail(connectionId, cb, error);
        return;
    }
    // The SYN retry limit is set before async_connect, since it governs the handshake that this
    // connect starts.
    comm_net::limitConnectAttempts(cb->socket);
    cb->socket.async_connect(endpoint, [this, connectionId, ref = SocketRef(cb)](const error_code& error) {
        auto cb = succeeded(connectionId, ref, error);
        if (!cb)
            return;
        // Sends made before this point were queued but not written; the check below starts them,
        // and later sends start their own writes.
        cb->connected = true;
        messenger_.postConnectEvent(connectionId);
        comm_net::applyLinkOptions(cb->socket);
        startRead(connectionId, cb);
        if (!cb->writeQueue.empty())
            startWrite(connectionId, cb);
    });
}

// The counter is bumped once per frame, so a frame's header and payload share one sequence number;
// the third frame on a connection arrives with readSequence 3.
void BaseComm::startRead(int connectionId, const SocketPtr& cb) {
    ++cb->readCounter;
    const int readSequence = static_cast<int>(cb->readCounter);
    asio::async_read(cb->socket, asio::buffer(cb->headerBuffer),
                     [this, connectionId, readSequence, ref = SocketRef(cb)](const error_code& error, std::size_t) {
                         auto cb = succeeded(connectionId, ref, error);
                         if (!cb)
                             return;
                         std::uint32_t length = 0;
                         // A bad header closes the link with BadFrameHeader and its payload is
                         // never read.
                         if (parseHeader(cb->headerBuffer, &length) != frame::HeaderValid) {
                             fail(connectionId, cb, makeError(CommError::BadFrameHeader));
                             return;
                         }
                         cb->payloadBuffer.resize(length);
                         readPayload(connectionId, cb, readSequence);
                     });
}

void BaseComm::readPayload(int connectionId, const SocketPtr& cb, int readSequence) {
    asio::async_read(cb->socket, asio::buffer(cb->payloadBuffer),
                     [this, connectionId, readSequence, ref = SocketRef(cb)](const error_code& error, std::size_t) {
                         auto cb = succeeded(connectionId, ref, error);
                         if (!cb)
                             return;
                         // EventReceive takes its own copy of payloadBuffer, so the next read may
                         // resize the buffer while the event waits; the ticket counts this frame
                         // against the gate.
                         messenger_.postReceiveEvent(
                             connectionId, readSequence, cb->payloadBuffer,
                             comm_io::HandoffGate::take(cb->received, cb->payloadBuffer.size()));
                         readWhenRoom(connectionId, cb);
                     });
}

void BaseComm::readWhenRoom(int connectionId, const SocketPtr& cb) {
    // With room, reading resumes at once; otherwise the timer polls every kReadPausePoll, and a
    // closed record ends the polling through live.
    if (!cb->received->full()) {
        startRead(connectionId, cb);
        return;
    }
    cb->readPause.expires_after(kReadPausePoll);
    cb->readPause.async_wait([this, connectionId, ref = SocketRef(cb)](const error_code&) {
        if (auto cb = live(connectionId, ref))
            readWhenRoom(connectionId, cb);
    });
}

void BaseComm::doSend(std::vector<char> payload, int connectionId, int tag) {
    auto cb = comm_io::openRecord(sockets_, connectionId);
    if (!cb || payload.size() > frame::kMaxPayload)
        return;
    const std::size_t frameBytes = frame::kHeaderSize + payload.size();
    // The limit is checked only when frames already wait, so one frame on an empty queue always
    // goes in; with 16 MiB minus 50 bytes queued, a 100-byte frame closes the link with
    // WriteQueueFull.
    if (!cb->writeQueue.empty() && cb->queuedBytes + frameBytes > kWriteQueueLimitBytes) {
        fail(connectionId, cb, makeError(CommError::WriteQueueFull));
        return;
    }
    cb->queuedBytes += frameBytes;
    auto packet = boost::make_shared<Packet>();
    packet->header = buildHeader(static_cast<std::uint32_t>(payload.size()));
    packet->payload = std::move(payload);
    packet->tag = tag;
    cb->writeQueue.push_back(std::move(packet));
    // A write starts only for the first frame of a connected link; later frames are chained by the
    // completion, so one async_write at most is in flight per socket.
    if (cb->connected && cb->writeQueue.size() == 1)
        startWrite(connectionId, cb);
}

void BaseComm::startWrite(int connectionId, const SocketPtr& cb) {
    auto packet = cb->writeQueue.front();
    const int tag = packet->tag;
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(packet->header), asio::buffer(packet->payload)};
    asio::async_write(
        cb->socket, buffers,
        [this, connectionId, tag, packet, ref = SocketRef(cb)](const error_code& error, std::size_t bytes) {
            auto cb = live(connectionId, ref);
            if (!cb)
                return;
            // live is used instead of succeeded so that the head is matched by tag before the
            // error is acted on; a mismatch closes the link with QueueMismatch.
            if (cb->writeQueue.empty() || cb->writeQueue.front()->tag != tag) {
                fail(connectionId, cb, makeError(CommError::QueueMismatch));
                return;
            }
            if (error) {
                fail(connectionId, cb, error);
                return;
            }
            cb->queuedBytes -= frame::kHeaderSize + cb->writeQueue.front()->payload.size();
            cb->writeQueue.pop_front();
            // bytes includes the header; a 100-byte payload under the 24-byte header completes
            // with 124 and reports 100.
            messenger_.postWriteEvent(connectionId, tag, static_cast<int>(bytes - frame::kHeaderSize));
            if (!cb->writeQueue.empty())
                startWrite(connectionId, cb);
        });
}

void BaseComm::doClose(int connectionId) {
    auto cb = comm_io::openRecord(sockets_, connectionId);
    if (!cb)
        return;
    cb->closed = true;
    shutdownSocket(connectionId, cb);
    messenger_.postCloseEvent(connectionId, error_code(0, boost::system::system_category()));
}

void BaseComm::fail(int connectionId, const SocketPtr& cb, const error_code& error) {
    // This guard makes fail post one close event per record, however many completions fail after
    // the first.
    if (cb->closed)
        return;
    cb->closed = true;
    shutdownSocket(connectionId, cb);
    messenger_.postCloseEvent(connectionId, error);
}

void BaseComm::shutdownSocket(int connectionId, const SocketPtr& cb) {
    comm_io::closeRecord(worker_.context(), sockets_, connectionId, cb);
}

bool BaseComm::inUse(int connectionId) const { return comm_io::openRecord(sockets_, connectionId) != nullptr; }

BaseComm::SocketPtr BaseComm::live(int connectionId, const SocketRef& ref) const {
    return comm_io::liveRecord(sockets_, connectionId, ref);
}

// A stale record yields null even when the operation failed, so the aborted completions of a
// closed link post nothing.
BaseComm::SocketPtr BaseComm::succeeded(int connectionId, const SocketRef& ref, const error_code& error) {
    auto cb = live(connectionId, ref);
    if (cb && error) {
        fail(connectionId, cb, error);
        return nullptr;
    }
    return cb;
}

}  // namespace vexmark::comm
