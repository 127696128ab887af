#pragma once
// The UDP messenger bound to an owner: keeps the owner's endpoint records by
// socket id and by lookup request id, carries every engine result to the
// owner's thread and there updates the record and calls the owner.

#include "core/log/rate_limited_log.h"
#include "core/messaging/handoff_gate.h"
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

// The text of the line about an endpoint's datagrams that were too large to send.
inline std::string oversizeSendText(const std::string& endpointName, std::size_t bytes) {
    return endpointName + ": datagram of " + std::to_string(bytes) + " bytes not sent, too large for UDP";
}

// True when serial number a is older than b (wrap-around safe).
inline bool serialOlder(int a, int b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)) < 0;
}

// T is checked against UdpOwner where the hook is built, not where it is
// named, so an owner can hold its own messenger as a member.
template <class T>
class MessengerHook : public Messenger {
public:
    // `receiveLimits` bounds, per listener, the datagrams waiting for the owner's thread.
    explicit MessengerHook(T* owner, const EngineFactory& factory = makeBaseComm,
                           comm_io::HandoffGate::Limits receiveLimits = comm_io::HandoffGate::kDefaultLimits)
        : Messenger(factory), owner_(owner), receiveLimits_(receiveLimits) {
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
    void onSendSkipped(int socketId, int, std::size_t bytes) override {
        carry([this, socketId, bytes] { handleSendSkipped(socketId, bytes); });
    }
    // A datagram beyond the listener's bound is dropped here and only counted;
    // the owner's thread learns the count from one notice at a time.
    void onReceive(int socketId, int receiveNumber, const std::vector<unsigned char>& datagram) override {
        auto& gate = receiveGates_[socketId];
        if (!gate)
            gate = std::make_shared<comm_io::HandoffGate>(receiveLimits_);
        auto ticket = comm_io::HandoffGate::admit(gate, datagram.size());
        if (!ticket) {
            if (gate->claimNotice())
                carry([this, socketId, gate] { handleDropped(socketId, gate->takeDrops()); });
            return;
        }
        carry([this, socketId, receiveNumber, datagram, ticket = std::move(ticket)] {
            handleReceive(socketId, receiveNumber, datagram);
        });
    }
    void onClose(int socketId, int reason, const boost::system::error_code& error) override {
        receiveGates_.erase(socketId);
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

    // Owner's thread: where the lines about dropped datagrams go (received ones
    // the owner's thread had no room for, and ones too large to send), one
    // kind of line per endpoint, each at most once a second with its exact count.
    void setDropLog(core_log::RateLimitedLog::Sink sink, core_log::Scheduler scheduler,
                    core_log::CountStyle style = core_log::CountStyle::Dropped) {
        dropLogs_.clear();
        oversizeLogs_.clear();
        dropSink_ = std::move(sink);
        dropScheduler_ = std::move(scheduler);
        dropStyle_ = style;
    }

    // Owner's thread: datagrams of the record's endpoint dropped because too
    // many waited for this thread, as far as reported here.
    std::uint64_t receiveDrops(const ConnectionPtr& record) const {
        auto it = dropLogs_.find(record->name);
        return it == dropLogs_.end() ? 0 : it->second->total();
    }

    // Owner's thread: datagrams of the record's endpoint not sent because
    // they were too large for UDP, as far as reported here.
    std::uint64_t oversizeSends(const ConnectionPtr& record) const {
        auto it = oversizeLogs_.find(record->name);
        return it == oversizeLogs_.end() ? 0 : it->second->total();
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

    void handleDropped(int socketId, std::uint64_t count) {
        auto record = find(socketId);
        if (!record || count == 0)
            return;
        auto& log = dropLogs_[record->name];
        if (!log)
            log = std::make_unique<core_log::RateLimitedLog>(comm_io::handoffDropText(record->name), dropSink_,
                                                             dropScheduler_, dropStyle_);
        log->count(count);
    }

    // Neither a sent count nor a callback: the owner learns it from the log.
    void handleSendSkipped(int socketId, std::size_t bytes) {
        auto record = find(socketId);
        if (!record)
            return;
        auto& log = oversizeLogs_[record->name];
        if (!log)
            log = std::make_unique<core_log::RateLimitedLog>(std::string(), dropSink_, dropScheduler_, dropStyle_);
        log->count(oversizeSendText(record->name, bytes));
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
    const comm_io::HandoffGate::Limits receiveLimits_;
    std::map<int, std::shared_ptr<comm_io::HandoffGate>> receiveGates_;  // engine's thread only
    core_log::RateLimitedLog::Sink dropSink_;
    core_log::Scheduler dropScheduler_;
    core_log::CountStyle dropStyle_ = core_log::CountStyle::Dropped;
    std::map<std::string, std::unique_ptr<core_log::RateLimitedLog>> dropLogs_;      // by endpoint name
    std::map<std::string, std::unique_ptr<core_log::RateLimitedLog>> oversizeLogs_;  // by endpoint name
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace udp_comm
