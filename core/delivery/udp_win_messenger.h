#pragma once
// Delivery of UDP results to the owner's GUI thread: each carrier travels as
// a posted event to the program's receiver and runs there, in posting order.

#include "core/messaging/udp_messenger_hook.h"
#include "platform/posting.h"

#include <memory>
#include <utility>

namespace udp_comm {

// Posts the carrier to the receiver behind the poster. It runs only while
// the hook behind `alive` exists; otherwise, or when the receiver is gone,
// it is freed unrun.
inline void postCompletion(const platform::Poster& poster, std::weak_ptr<void> alive,
                           std::unique_ptr<BaseCompletionCarrier> carrier, Invoker invoker,
                           QEvent::Type type = platform::kUdpCarrierEvent) {
    poster.postCall(
        [alive = std::move(alive), carrier = std::move(carrier), invoker]() mutable {
            if (alive.lock())
                invoker(std::move(carrier));
        },
        type);
}

}  // namespace udp_comm

namespace UDP {

template <class T>
class WinMessenger : public udp_comm::MessengerHook<T> {
public:
    // Create on the GUI thread; the engine's worker starts at once.
    WinMessenger(T* owner, platform::Poster poster, const udp_comm::EngineFactory& factory = udp_comm::makeBaseComm)
        : udp_comm::MessengerHook<T>(owner, factory), poster_(std::move(poster)) {}

    // Stops before this object's dispatch goes away.
    ~WinMessenger() override { this->stop(); }

protected:
    void dispatch(std::unique_ptr<udp_comm::BaseCompletionCarrier> carrier, udp_comm::Invoker invoker) override {
        udp_comm::postCompletion(poster_, this->aliveToken(), std::move(carrier), invoker);
    }

private:
    platform::Poster poster_;
};

}  // namespace UDP
