/*
 * Hands each event to the poster for dispatch to the sink on the receiver's thread; the weak
 * reference to alive_, which dies with the messenger, stops a late event from running.
 */
#include "core/delivery/tcp_win_messenger.h"

namespace vexmark::comm {

WinMessenger::WinMessenger(platform::Poster poster, MessengerEventInterface& sink, const EngineFactory& factory)
    : Messenger(factory), poster_(std::move(poster)), sink_(&sink) {}

WinMessenger::~WinMessenger() { stop(); }

void WinMessenger::post(std::unique_ptr<EventBase> event) {
    poster_.postCall(
        [alive = std::weak_ptr<int>(alive_), sink = sink_, event = std::move(event)]() mutable {
            if (alive.lock())
                dispatchMessengerEvent(std::move(event), *sink);
        },
        platform::kTcpEvent);
}

}  // namespace vexmark::comm
