#pragma once
// The bound on results that an I/O thread has handed to the owner's thread
// and that wait there to be run. The I/O thread admits each result with a
// ticket that travels with it and gives its place back when the result is
// run or freed, on whichever thread that happens. A listener drops what the
// gate refuses and counts it, as a full socket receive buffer would.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace comm_io {

// The text of the line about an endpoint's datagrams dropped at the gate.
inline std::string handoffDropText(const std::string& endpointName) {
    return endpointName + ": received datagram dropped, too many still waiting to be handled";
}

class HandoffGate {
public:
    struct Limits {
        std::size_t items;
        std::size_t bytes;
    };
    // Results waiting for one program's window thread, per socket: a burst
    // of a few seconds of traffic; far more means that thread cannot keep up.
    // The byte budget keeps large datagrams from using 4096 places' worth of
    // memory (4096 of 64 KiB would be 256 MiB).
    static constexpr Limits kDefaultLimits{4096, 16 * 1024 * 1024};

    // A place at the gate; gives it back when destroyed. Empty when refused.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket();
        explicit operator bool() const { return static_cast<bool>(gate_); }

    private:
        friend class HandoffGate;
        Ticket(std::shared_ptr<HandoffGate> gate, std::size_t bytes) : gate_(std::move(gate)), bytes_(bytes) {}
        void release();
        std::shared_ptr<HandoffGate> gate_;
        std::size_t bytes_ = 0;
    };

    explicit HandoffGate(Limits limits = kDefaultLimits) : limits_(limits) {}

    // I/O thread. A ticket for a result of `bytes`, or an empty one (and the
    // drop counted) when the gate is full. One result is always admitted
    // while none waits, however large.
    static Ticket admit(const std::shared_ptr<HandoffGate>& gate, std::size_t bytes);
    // I/O thread. A ticket whatever the gate holds, for a stream that stops
    // reading while the gate is full instead of dropping.
    static Ticket take(const std::shared_ptr<HandoffGate>& gate, std::size_t bytes);

    // True when the next result would be refused.
    bool full() const { return refuses(0); }
    std::size_t waitingItems() const { return items_.load(); }
    std::size_t waitingBytes() const { return bytes_.load(); }

    // I/O thread, after a refusal: true when the owner's thread is to be told
    // (nothing told yet since it last took the count), so at most one notice
    // per gate is on its way at a time.
    bool claimNotice();
    // Owner's thread: the drops since the last call; the next drop claims a new notice.
    std::uint64_t takeDrops();

private:
    bool refuses(std::size_t bytes) const;

    const Limits limits_;
    std::atomic<std::size_t> items_{0};
    std::atomic<std::size_t> bytes_{0};
    std::atomic<std::uint64_t> drops_{0};
    std::atomic<bool> noticeOut_{false};
};

}  // namespace comm_io
