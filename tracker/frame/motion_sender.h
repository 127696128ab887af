#pragma once

#include <cstdint>
#include <span>

namespace pontel {

// One motion output as the per-frame road sees it: the sender endpoint's
// state and send sequence, and a send that takes the bytes of one datagram
// with its tag. The dialog backs it with its endpoint record and the UDP
// messenger; tests and benchmarks capture the bytes.
class MotionSender {
public:
    virtual ~MotionSender() = default;

    virtual bool ready() const = 0;
    virtual int sequence() const = 0;
    virtual void setSequence(int sequence) = 0;
    // The bytes are only valid during the call.
    virtual void send(std::span<const std::uint8_t> datagram, int tag) = 0;
};

// sequence + 1, wrapping like the endpoint record's counter.
inline int nextSendSequence(int sequence) { return static_cast<int>(static_cast<std::uint32_t>(sequence) + 1u); }

}  // namespace pontel
