#pragma once
// Delivery of UDP results to the relay's window: every completion travels as
// a posted CommQEvent (type 1101) to a receiver object, whose event filter
// runs it on the GUI thread, in posting order.

#include "core/messaging/udp_messenger_hook.h"
#include "relay/engine/engine_types.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <memory>
#include <utility>

namespace UDP {

inline constexpr QEvent::Type kCommQEventType = static_cast<QEvent::Type>(QEvent::User + 101);

// Carries one completion. It owns the carrier until it runs, so an event
// that Qt drops unrun (its receiver gone) frees it; it runs only while the
// messenger that made it exists.
class CommQEvent : public QEvent {
public:
    CommQEvent(std::unique_ptr<udp_comm::BaseCompletionCarrier> carrier, udp_comm::Invoker invoker,
               std::weak_ptr<void> alive)
        : QEvent(kCommQEventType), carrier_(std::move(carrier)), invoker_(invoker), alive_(std::move(alive)) {}
    ~CommQEvent() override = default;

    // Runs the carrier's bound call once and frees the carrier.
    void run() {
        if (carrier_ && invoker_ && alive_.lock())
            invoker_(std::move(carrier_));
        carrier_.reset();
    }

private:
    std::unique_ptr<udp_comm::BaseCompletionCarrier> carrier_;
    udp_comm::Invoker invoker_;
    std::weak_ptr<void> alive_;
};

// For the receiver's event filter: runs a CommQEvent and returns true;
// returns false for every other event.
inline bool runCommQEvent(QEvent* event) {
    if (event == nullptr || event->type() != kCommQEventType)
        return false;
    static_cast<CommQEvent*>(event)->run();
    return true;
}

template <class T>
class QtMessenger : public udp_comm::MessengerHook<T> {
public:
    // Create on the GUI thread; the engine's worker starts at once. The
    // receiver (normally the owner window) must outlive this messenger.
    QtMessenger(T* owner, QObject* receiver, const udp_comm::EngineFactory& factory = udp_comm::makeBaseComm)
        : udp_comm::MessengerHook<T>(owner, factory), receiver_(receiver) {}

    // Stops before this object's dispatch goes away.
    ~QtMessenger() override { this->stop(); }

protected:
    void dispatch(std::unique_ptr<udp_comm::BaseCompletionCarrier> carrier, udp_comm::Invoker invoker) override {
        QCoreApplication::postEvent(receiver_, new CommQEvent(std::move(carrier), invoker, this->aliveToken()),
                                    Qt::NormalEventPriority);
    }

private:
    QObject* receiver_;
};

}  // namespace UDP

namespace relay {

// The processor's send sink for an output connection: counts the record's
// sequence and sends with it as tag, whatever the connection's state (the
// engine drops a datagram for a socket id it does not know).
inline SendSink sendThrough(udp_comm::Messenger& messenger, udp_comm::ConnectionPtr record) {
    return [&messenger, record = std::move(record)](const std::vector<unsigned char>& datagram) {
        record->sequence = udp_comm::nextSequence(record->sequence);
        messenger.send(record->socketId, datagram, record->sequence);
    };
}

}  // namespace relay
