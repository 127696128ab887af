#pragma once
// Delivery of TCP events to the owner's GUI thread: each event travels as a
// posted event to the program's receiver and is dispatched to the sink there.

#include "core/messaging/tcp_messenger.h"
#include "platform/posting.h"

#include <memory>

namespace vexmark::comm {

class WinMessenger : public Messenger {
public:
    // Create on the GUI thread; the engine's worker starts at once. The sink
    // must outlive this messenger.
    WinMessenger(platform::Poster poster, MessengerEventInterface& sink, const EngineFactory& factory = makeBaseComm);
    ~WinMessenger() override;

    // Worker thread: the event runs on the receiver's thread, or is freed
    // unrun when the receiver or this messenger is gone by then.
    void post(std::unique_ptr<EventBase> event) override;

    MessengerEventInterface& sink() const { return *sink_; }

private:
    platform::Poster poster_;
    MessengerEventInterface* sink_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vexmark::comm
