#pragma once
// The UDP messenger bound to an owner: keeps the owner's endpoint records by
// socket id and by lookup request id, carries every engine result to the
// owner's thread and there updates the record and calls the owner.

#include "core/messaging/net_policy.h"
#include "core/messaging/udp_completion_carrier.h"
#include "core/messaging/udp_messenger.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace udp_comm {

inline constexpr const char* kNotClosedText = "Connection is not closed yet";
inline constexpr const char* kNotEstablishedText = "Connection is not established yet";

// True when serial number a is older than b (wrap-around safe).
inline bool serialOlder(int a, int b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)) < 0;
}

// T is checked against UdpOwner where the hook is built, not where it is
// named, so an owner can hold its own messenger as a member.
template <class T>
class MessengerHook : public Messenger {
public:
    explicit MessengerHook(T* owner, const EngineFactory& factory = makeBaseComm) : Messenger(factory), owner_(owner) {
        static_assert(UdpOwner<T>, "the owner must provide the five UDP callbacks");
    }

    ~MessengerHook() override { stop(); }

    // Results (engine's worker thread): each becomes a carrier for dispatch.
    void onResolve(int requestId, const boost::system::error_code& error, ResolveResults results) override {
        const auto endpoint = comm_net::firstEndpoint(error, results);
        carry([this, requestId, error, endpoint] { handleResolve(requestId, error, endpoint); });
    }
    void onBound(int socketId, const boost::asio::ip::udp::endpoint& local) override {
        carry([this, socketId, port = local.port()] { handleBound(socketId, port); });
    }
    void onOpen(int socketId) override {
        carry([this, socketId] { handleOpen(socketId); });
    }
    void onSent(int socketId, int tag, std::size_t bytes) override {
        carry([this, socketId, tag, bytes] { handleSent(socketId, tag, bytes); });
    }
    void onReceive(int socketId, int receiveNumber, const std::vector<unsigned char>& datagram) override {
        carry([this, socketId, receiveNumber, datagram] { handleReceive(socketId, receiveNumber, datagram); });
    }
    void onClose(int socketId, int reason, const boost::system::error_code& error) override {
        carry([this, socketId, reason, error] { handleClose(socketId, reason, error); });
    }

    // Connection operations (owner's thread).
    OperationResult openSender(const ConnectionPtr& record) override {
        if (record->state != Closed && record->state != Resolved)
            return refused(kNotClosedText);
        record->isListener = false;
        registerConnection(record);
        record->state = Opening;
        const auto& iface = record->secondaryAddress;
        connectSender(iface.is_unspecified() ? boost::asio::ip::address(boost::asio::ip::address_v4::any()) : iface,
                      record->endpoint, record->socketId);
        return {};
    }

    OperationResult startSender(const ConnectionPtr& record, const std::string& destinationHost, std::uint16_t port,
                                const std::string& interfaceHost) override {
        return resolveConnection(record, destinationHost, port, interfaceHost, false);
    }

    OperationResult openListener(const ConnectionPtr& record) override {
        if (record->state != Closed && record->state != Resolved)
            return refused(kNotClosedText);
        record->isListener = true;
        registerConnection(record);
        record->state = Opening;
        if (record->secondaryAddress.is_unspecified())
            bindReceiver(record->socketId, record->endpoint);
        else
            bindMulticastReceiver(record->secondaryAddress, record->socketId, record->endpoint);
        return {};
    }

    OperationResult startListener(const ConnectionPtr& record, const std::string& bindHost, std::uint16_t port,
                                  const std::string& groupHost) override {
        return resolveConnection(record, bindHost, port, groupHost, true);
    }

    OperationResult resolveConnection(const ConnectionPtr& record, const std::string& host, std::uint16_t port,
                                      const std::string& secondHost, bool listener) override {
        if (record->state != Closed)
            return refused(kNotClosedText);
        record->isListener = listener;
        record->state = Resolving;
        record->secondaryAddress = boost::asio::ip::address_v4::any();
        record->primaryRequestId = ++requestCounter_;
        pending_[record->primaryRequestId] = record;
        // A listener without a bind host listens on every interface.
        resolve(listener && host.empty() ? std::string("0.0.0.0") : host, port, record->primaryRequestId);
        if (!secondHost.empty()) {
            record->resolveProgress = BothPending;
            record->secondaryRequestId = ++requestCounter_;
            pending_[record->secondaryRequestId] = record;
            resolve(secondHost, 0, record->secondaryRequestId);
        } else {
            record->resolveProgress = SecondaryDone;
            record->secondaryRequestId = 0;
        }
        return {};
    }

    OperationResult closeConnection(const ConnectionPtr& record) override {
        if (record->state != Ready)
            return refused(kNotEstablishedText);
        record->state = Closing;
        close(record->socketId);
        return {};
    }

protected:
    // Hands a carrier to the owner's thread. The hook itself has no way to
    // get there and frees it unrun.
    virtual void dispatch(std::unique_ptr<BaseCompletionCarrier> carrier, Invoker invoker) {
        (void)carrier;
        (void)invoker;
    }

    // Expires when the hook is destroyed, so carriers still queued for the
    // owner's thread can tell that their hook is gone.
    std::weak_ptr<void> aliveToken() const { return alive_; }

    void handleResolve(int requestId, const boost::system::error_code& error,
                       const boost::asio::ip::udp::endpoint& endpoint) {
        auto it = pending_.find(requestId);
        if (it == pending_.end())
            return;
        ConnectionPtr record = it->second;
        pending_.erase(it);
        const bool first = requestId == record->primaryRequestId;
        if (!first && requestId != record->secondaryRequestId)
            return;
        const bool ok = !error;
        switch (record->resolveProgress) {
            case BothPending:
                if (!ok) {
                    record->resolveProgress = OneFailed;
                } else if (first) {
                    record->endpoint = endpoint;
                    record->resolveProgress = PrimaryDone;
                } else {
                    record->secondaryAddress = endpoint.address();
                    record->resolveProgress = SecondaryDone;
                }
                return;
            case PrimaryDone:
                if (first)
                    return;
                if (!ok)
                    return failResolution(record);
                record->secondaryAddress = endpoint.address();
                break;
            case SecondaryDone:
                if (!first)
                    return;
                if (!ok)
                    return failResolution(record);
                record->endpoint = endpoint;
                break;
            case OneFailed:
                return failResolution(record);
            case BothDone:
                return;
        }
        record->resolveProgress = BothDone;
        record->state = Resolved;
        owner_->onConnectionResolved(record, error);
        if (record->autoOpen)
            record->isListener ? openListener(record) : openSender(record);
    }

    // Comes before the listener's open, so the owner sees the port when it is Ready.
    void handleBound(int socketId, std::uint16_t port) {
        auto record = find(socketId);
        if (!record)
            return;
        record->boundPort = port;
    }

    void handleOpen(int socketId) {
        auto record = find(socketId);
        if (!record)
            return;
        record->state = Ready;
        owner_->onConnectionReady(record);
    }

    void handleSent(int socketId, int tag, std::size_t) {
        auto record = find(socketId);
        if (!record)
            return;
        // With several sends in flight an older tag must not move the
        // owner's running packet number back.
        if (!serialOlder(tag, record->sequence))
            record->sequence = tag;
        ++record->sentCount;
        owner_->onDatagramSent(record);
    }

    void handleReceive(int socketId, int receiveNumber, const std::vector<unsigned char>& datagram) {
        auto record = find(socketId);
        if (!record)
            return;
        record->receiveSequence = receiveNumber;
        ++record->receivedCount;
        owner_->onDatagramReceived(record, datagram);
    }

    void handleClose(int socketId, int, const boost::system::error_code& error) {
        auto record = find(socketId);
        if (!record)
            return;
        record->state = Closed;
        record->boundPort = 0;
        connections_.erase(socketId);
        owner_->onConnectionClosed(record, error);
    }

private:
    static OperationResult refused(const char* text) { return {1, text}; }

    template <class F>
    void carry(F bound) {
        dispatch(makeCarrier(std::move(bound)), &CompletionCarrier<F>::invoke);
    }

    void registerConnection(const ConnectionPtr& record) {
        connections_.erase(record->socketId);
        record->socketId = ++socketCounter_;
        connections_[record->socketId] = record;
    }

    ConnectionPtr find(int socketId) const {
        auto it = connections_.find(socketId);
        return it == connections_.end() ? ConnectionPtr() : it->second;
    }

    void failResolution(const ConnectionPtr& record) {
        record->resolveProgress = BothDone;
        record->state = Closed;
        owner_->onConnectionResolved(record, boost::system::error_code(14, boost::system::system_category()));
    }

    T* owner_;
    int socketCounter_ = 0;
    int requestCounter_ = 0;
    std::map<int, ConnectionPtr> connections_;
    std::map<int, ConnectionPtr> pending_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace udp_comm
