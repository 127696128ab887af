#pragma once
// A result of the UDP engine on its way to the owner's thread: a bound call
// of one of the hook's handlers, with every argument stored by value.

#include <memory>
#include <utility>

namespace udp_comm {

class BaseCompletionCarrier {
public:
    virtual ~BaseCompletionCarrier() = default;
};

// Runs a carrier's bound call; the carrier is freed when it returns.
using Invoker = void (*)(std::unique_ptr<BaseCompletionCarrier>);

template <class Bound>
class CompletionCarrier final : public BaseCompletionCarrier {
public:
    explicit CompletionCarrier(Bound bound) : bound_(std::move(bound)) {}

    // A carrier of another kind is freed unrun, never cast blindly.
    static void invoke(std::unique_ptr<BaseCompletionCarrier> carrier) {
        if (auto* self = dynamic_cast<CompletionCarrier*>(carrier.get()))
            self->bound_();
    }

private:
    Bound bound_;
};

template <class Bound>
std::unique_ptr<BaseCompletionCarrier> makeCarrier(Bound bound) {
    return std::make_unique<CompletionCarrier<Bound>>(std::move(bound));
}

}  // namespace udp_comm
