// The alternative command listener's own socket and thread: its stop while
// datagrams keep arriving, and its bound on what waits for the owner's thread.

#include "tracker/network/alternative_listener.h"
#include "platform/testing/test_app.h"

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using platform::testing::waitFor;

// Listener, flood sender and test senders all use this address, so no datagram leaves the machine.
const auto kLoopback = asio::ip::make_address_v4("127.0.0.1");

// The owner's thread as the test runs it: tasks wait here until run.
class OwnerQueue {
public:
    // The listener gets this callback as its way to reach the owner's thread. Tasks are only
    // queued, never run here, so the test decides when they run; the mutex is needed because the
    // callback and runAll can be on different threads. most_ keeps the peak queue length, which
    // the bound test checks.
    pontel::AlternativeCommandListener::Deliver deliver() {
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            most_ = std::max(most_, tasks_.size());
        };
    }
    // Swapping under the lock and running outside it means a task may queue more work without
    // deadlocking on mutex_; anything queued meanwhile waits for the next call.
    void runAll() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard lock(mutex_);
            now.swap(tasks_);
        }
        for (auto& task : now)
            task();
    }
    // Peak number of tasks that were waiting at once, not the current count.
    std::size_t most() {
        std::lock_guard lock(mutex_);
        return most_;
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
    std::size_t most_ = 0;
};

// Sends to the port from its own thread until destroyed.
class Flood {
public:
    // Sends from an ephemeral loopback port. Send errors go to an ignored error_code, so a full
    // buffer or a closed listener never throws and the loop keeps going until stop_ is set.
    explicit Flood(std::uint16_t port) {
        thread_ = std::thread([this, port] {
            asio::io_context io;
            udp::socket socket(io, udp::endpoint(kLoopback, 0));
            const std::vector<unsigned char> datagram{0x42, 0, 9};
            boost::system::error_code ignored;
            while (!stop_)
                socket.send_to(asio::buffer(datagram), udp::endpoint(kLoopback, port), 0, ignored);
        });
    }
    // stop_ must be set before join, or the send loop never ends and join blocks forever.
    ~Flood() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Forty rounds make it more likely that stop() lands while a datagram is being handed over.
TEST(AlternativeListener, StopWhileDatagramsFloodInLeavesNothingToRun) {
    for (int round = 0; round < 40; ++round) {
        OwnerQueue owner;
        auto listener = std::make_unique<pontel::AlternativeCommandListener>(owner.deliver());
        std::uint16_t port = 0;
        int received = 0;
        listener->open(
            udp::endpoint(kLoopback, 0), [&](std::uint16_t p) { port = p; },
            [&](const asio::ip::address&, std::vector<unsigned char>) { ++received; }, {});
        // Each check also drains the queue, because the test's thread stands in for the owner's
        // thread and nothing queued would run otherwise.
        ASSERT_TRUE(waitFor([&] {
            owner.runAll();
            return port != 0;
        }));
        Flood flood(port);
        ASSERT_TRUE(waitFor([&] {
            owner.runAll();
            return received > 20;
        }));
        // Tasks already queued stay in owner's queue; after stop they must not reach the receive
        // handler, so running them leaves received unchanged.
        listener->stop();
        const int atStop = received;
        owner.runAll();  // handed over before the stop: not run any more
        EXPECT_EQ(received, atStop) << "round " << round;
        // The listener is destroyed while the flood still sends; the Flood is destroyed only
        // afterwards, at the end of the round.
        listener.reset();
    }
}

TEST(AlternativeListener, DatagramsBeyondTheBoundAreDroppedAndCounted) {
    OwnerQueue owner;
    // The Limits braces give 5 as the queue bound for this test; with one drop notice on top, at
    // most six tasks can wait.
    pontel::AlternativeCommandListener listener(owner.deliver(), comm_io::HandoffGate::Limits{5, 1 << 20});
    std::uint16_t port = 0;
    std::vector<unsigned char> firstBytes;
    int received = 0;
    std::uint64_t dropped = 0;
    int notices = 0;
    listener.open(
        udp::endpoint(kLoopback, 0), [&](std::uint16_t p) { port = p; },
        [&](const asio::ip::address&, std::vector<unsigned char> bytes) {
            // Only the first datagram's bytes are kept; expecting {0} shows the earliest datagram
            // was delivered, not dropped.
            if (received++ == 0)
                firstBytes = std::move(bytes);
        },
        {},
        [&](std::uint64_t count) {
            dropped += count;
            ++notices;
        });
    ASSERT_TRUE(waitFor([&] {
        owner.runAll();
        return port != 0;
    }));
    asio::io_context io;
    udp::socket sender(io, udp::endpoint(kLoopback, 0));
    // All 50 are sent before the queue is run, so it fills past the bound and later datagrams must
    // be dropped.
    constexpr int kSent = 50;
    for (int i = 0; i < kSent; ++i)
        sender.send_to(asio::buffer(std::vector<unsigned char>{static_cast<unsigned char>(i)}),
                       udp::endpoint(kLoopback, port));
    // Five datagrams and one notice wait while the test's thread is busy.
    ASSERT_TRUE(waitFor([&] { return owner.most() >= 6; }));
    // Loops until each datagram is accounted for, as received or as counted in a drop notice; the
    // check relies on no loopback datagram being lost.
    ASSERT_TRUE(waitFor([&] {
        owner.runAll();
        return received + static_cast<int>(dropped) == kSent;
    }));
    EXPECT_LE(owner.most(), 6u);
    EXPECT_GE(dropped, 1u);
    EXPECT_GE(notices, 1);
    EXPECT_EQ(firstBytes, std::vector<unsigned char>{0});
    listener.stop();
}

}  // namespace
