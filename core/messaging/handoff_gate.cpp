#include "core/messaging/handoff_gate.h"

#include <utility>

namespace comm_io {

HandoffGate::Ticket& HandoffGate::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::move(other.gate_);
        bytes_ = other.bytes_;
    }
    return *this;
}

HandoffGate::Ticket::~Ticket() { release(); }

void HandoffGate::Ticket::release() {
    if (!gate_)
        return;
    gate_->bytes_ -= bytes_;
    gate_->items_ -= 1;
    gate_.reset();
}

bool HandoffGate::refuses(std::size_t bytes) const {
    const std::size_t items = items_.load();
    if (items == 0)
        return false;
    return items >= limits_.items || bytes_.load() + bytes > limits_.bytes;
}

// Only the I/O thread adds, so what it reads cannot grow before it adds.
HandoffGate::Ticket HandoffGate::admit(const std::shared_ptr<HandoffGate>& gate, std::size_t bytes) {
    if (gate->refuses(bytes)) {
        ++gate->drops_;
        return {};
    }
    return take(gate, bytes);
}

HandoffGate::Ticket HandoffGate::take(const std::shared_ptr<HandoffGate>& gate, std::size_t bytes) {
    gate->items_ += 1;
    gate->bytes_ += bytes;
    return Ticket(gate, bytes);
}

bool HandoffGate::claimNotice() { return !noticeOut_.exchange(true); }

std::uint64_t HandoffGate::takeDrops() {
    // Cleared first: a drop counted after the exchange below claims a notice
    // of its own, so none is left without one.
    noticeOut_.store(false);
    return drops_.exchange(0);
}

}  // namespace comm_io
