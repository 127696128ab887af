// UDP results travelling to the owner's GUI thread through posted events.

#include "core/delivery/udp_win_messenger.h"
#include "core/messaging/tests/test_support.h"
#include "core/messaging/tests/udp_fakes.h"
#include "platform/testing/test_app.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace {

using messaging_test::EngineLog;
using messaging_test::fakeEngineFactory;
using messaging_test::OwnerCall;
using messaging_test::RecordingOwner;
using messaging_test::standInLookup;
using platform::testing::app;
using platform::testing::waitFor;
using namespace udp_comm;

// Marks, on each owner call that RecordingOwner records, whether it ran on the thread that built
// the owner; count tallies the calls of one kind.
struct ThreadCheckingOwner : RecordingOwner {
    ThreadCheckingOwner() {
        onCall = [this](const OwnerCall&) { allOnGui = allOnGui && std::this_thread::get_id() == gui; };
    }
    std::thread::id gui = std::this_thread::get_id();
    bool allOnGui = true;
    std::size_t count(const std::string& kind) const {
        return std::count_if(calls.begin(), calls.end(), [&](const OwnerCall& c) { return c.kind == kind; });
    }
};

TEST(UdpDelivery, DatagramsOfEverySizeRoundTripToTheOwnersThread) {
    app();
    platform::PostReceiver receiver;
    ThreadCheckingOwner owner;
    UDP::WinMessenger<ThreadCheckingOwner> messenger(&owner, receiver.poster());
    auto listener = boost::make_shared<UDPConnectionInfo>("Listener");
    auto sender = boost::make_shared<UDPConnectionInfo>("Sender");
    // Ready is awaited separately from the returned code because boundPort is read only after it.
    ASSERT_EQ(messenger.startListener(listener, "127.0.0.1", 0, "").code, 0);
    ASSERT_TRUE(waitFor([&] { return listener->state == Ready; }));
    const std::uint16_t port = listener->boundPort;  // it listens on port 0
    ASSERT_NE(port, 0);
    ASSERT_EQ(messenger.startSender(sender, "127.0.0.1", port, "").code, 0);
    ASSERT_TRUE(waitFor([&] { return sender->state == Ready; }));

    // Sizes run from empty to 65507, the largest UDP payload over IPv4 (65535 minus an 8-byte UDP
    // and a 20-byte IP header).
    const std::vector<std::size_t> sizes{0, 1, 1500, 65507};
    std::vector<std::vector<unsigned char>> sent;
    for (std::size_t size : sizes) {
        std::vector<unsigned char> d(size);
        for (std::size_t i = 0; i < size; ++i)
            d[i] = static_cast<unsigned char>(i * 7 + size);
        // The sequence is advanced before each send; after four sends it must equal the send count
        // checked below.
        sender->sequence = nextSequence(sender->sequence);
        messenger.send(sender->socketId, d, sender->sequence);
        sent.push_back(std::move(d));
    }
    ASSERT_TRUE(
        waitFor([&] { return owner.count("received") == sizes.size() && owner.count("sent") == sizes.size(); }));
    std::size_t n = 0;
    for (auto& c : owner.calls)
        if (c.kind == "received") {
            EXPECT_EQ(c.datagram, sent[n]) << "size " << sizes[n];
            // Receive sequences start at 1 and rise by one per datagram, in send order.
            EXPECT_EQ(c.receiveSequence, static_cast<int>(++n));
        }
    EXPECT_EQ(listener->receivedCount, sizes.size());
    EXPECT_EQ(listener->receiveSequence, static_cast<int>(sizes.size()));
    EXPECT_EQ(sender->sentCount, sizes.size());
    EXPECT_EQ(sender->sequence, static_cast<int>(sizes.size()));

    ASSERT_EQ(messenger.closeConnection(listener).code, 0);
    ASSERT_EQ(messenger.closeConnection(sender).code, 0);
    ASSERT_TRUE(waitFor([&] { return owner.count("closed") == 2; }));
    for (auto& c : owner.calls)
        if (c.kind == "closed") {
            // A requested close reaches the owner with a zero system error code.
            EXPECT_EQ(c.error, boost::system::error_code(0, boost::system::system_category()));
        }
    EXPECT_TRUE(owner.allOnGui);
    EXPECT_EQ(listener->state, Closed);

    // A second start takes a new socket id; the counters run on.
    const int oldId = sender->socketId;
    ASSERT_EQ(messenger.startSender(sender, "127.0.0.1", port, "").code, 0);
    ASSERT_TRUE(waitFor([&] { return sender->state == Ready; }));
    EXPECT_GT(sender->socketId, oldId);
    EXPECT_EQ(sender->sentCount, sizes.size());
}

// A datagram larger than UDP carries does not close its sender: it is left
// out, the owner's log says so, and the next one goes out and is counted.
TEST(UdpDelivery, ADatagramTooLargeForUdpIsLoggedAndTheSenderStaysReady) {
    app();
    platform::PostReceiver receiver;
    ThreadCheckingOwner owner;
    UDP::WinMessenger<ThreadCheckingOwner> messenger(&owner, receiver.poster());
    std::vector<std::string> lines;
    // Lines the messenger drops are gathered in this vector; the second argument stays default.
    messenger.setDropLog([&](const std::string& line) { lines.push_back(line); }, {});
    auto listener = boost::make_shared<UDPConnectionInfo>("Listener");
    auto sender = boost::make_shared<UDPConnectionInfo>("Chronode Simulation Sender");
    ASSERT_EQ(messenger.startListener(listener, "127.0.0.1", 0, "").code, 0);
    ASSERT_TRUE(waitFor([&] { return listener->state == Ready; }));
    ASSERT_EQ(messenger.startSender(sender, "127.0.0.1", listener->boundPort, "").code, 0);
    ASSERT_TRUE(waitFor([&] { return sender->state == Ready; }));

    // 65508 is one byte over the largest UDP payload, so this send is dropped and logged, and the
    // two-byte send after it must still arrive.
    messenger.send(sender->socketId, std::vector<unsigned char>(65508, 1), 0);
    messenger.send(sender->socketId, {2, 3}, 0);
    // The log line is awaited with the owner calls so the checks below see it.
    ASSERT_TRUE(waitFor([&] { return owner.count("received") == 1 && owner.count("sent") == 1 && !lines.empty(); }));
    for (auto& c : owner.calls)
        if (c.kind == "received") {
            EXPECT_EQ(c.datagram, (std::vector<unsigned char>{2, 3}));
        }
    EXPECT_EQ(sender->state, Ready);
    // Only the datagram that went out is counted here; the dropped one appears in oversizeSends
    // instead.
    EXPECT_EQ(sender->sentCount, 1u);
    EXPECT_EQ(owner.count("closed"), 0u);
    EXPECT_EQ(messenger.oversizeSends(sender), 1u);
    EXPECT_EQ(lines, std::vector<std::string>{"Chronode Simulation Sender: datagram of 65508 bytes not sent, too "
                                              "large for UDP (1 dropped since the last line)"});
    EXPECT_TRUE(owner.allOnGui);
}

TEST(UdpDelivery, ResolutionFailureReachesTheOwner) {
    app();
    platform::PostReceiver receiver;
    ThreadCheckingOwner owner;
    UDP::WinMessenger<ThreadCheckingOwner> messenger(&owner, receiver.poster(),
                                                     udp_comm::makeBaseCommWith(standInLookup()));
    auto r = boost::make_shared<UDPConnectionInfo>("Sender");
    // The .invalid top-level domain is reserved and never resolves.
    messenger.startSender(r, "no-such-host.invalid", 1, "");
    ASSERT_TRUE(waitFor([&] { return !owner.calls.empty(); }));
    EXPECT_EQ(owner.calls[0].error, boost::system::error_code(14, boost::system::system_category()));
    EXPECT_EQ(r->state, Closed);
}

TEST(UdpDelivery, ResultsFromAnotherThreadArriveInOrderOnTheGuiThread) {
    app();
    platform::PostReceiver receiver;
    ThreadCheckingOwner owner;
    auto log = std::make_shared<EngineLog>();
    // The fake engine lets the test call the engine-side callbacks directly from a thread of its
    // own.
    UDP::WinMessenger<ThreadCheckingOwner> messenger(&owner, receiver.poster(), fakeEngineFactory(log));
    auto r = boost::make_shared<UDPConnectionInfo>("Listener");
    messenger.openListener(r);
    // One open, 100 receives and a close from a plain thread must reach the owner as 102 calls, in
    // the same order, on the GUI thread.
    std::thread worker([&] {
        messenger.onOpen(r->socketId);
        for (int i = 1; i <= 100; ++i)
            messenger.onReceive(r->socketId, i, {static_cast<unsigned char>(i)});
        messenger.onClose(r->socketId, -1, {});
    });
    worker.join();
    ASSERT_TRUE(waitFor([&] { return owner.calls.size() == 102; }));
    EXPECT_TRUE(owner.allOnGui);
    EXPECT_EQ(owner.calls.front().kind, "ready");
    EXPECT_EQ(owner.calls.back().kind, "closed");
    for (int i = 1; i <= 100; ++i)
        EXPECT_EQ(owner.calls[i].datagram, std::vector<unsigned char>{static_cast<unsigned char>(i)});
}

// Carriers still queued when the messenger or the receiver goes are freed
// without running (the leak checker sees the first, the owner the second).
TEST(UdpDelivery, QueuedCarriersOfAGoneMessengerOrReceiverAreFreedUnrun) {
    app();
    ThreadCheckingOwner owner;
    auto log = std::make_shared<EngineLog>();
    auto r = boost::make_shared<UDPConnectionInfo>("Listener");
    {
        platform::PostReceiver receiver;
        auto messenger =
            std::make_unique<UDP::WinMessenger<ThreadCheckingOwner>>(&owner, receiver.poster(), fakeEngineFactory(log));
        // A ready and a receive are queued, then the messenger is destroyed before processEvents
        // runs the queue, which must call nothing.
        messenger->openListener(r);
        messenger->onOpen(r->socketId);
        messenger->onReceive(r->socketId, 1, std::vector<unsigned char>(100));
        messenger.reset();
        QCoreApplication::processEvents();
    }
    {
        auto messenger = std::make_unique<UDP::WinMessenger<ThreadCheckingOwner>>(&owner, platform::Poster(),
                                                                                  fakeEngineFactory(log));
        messenger->onReceive(1, 1, std::vector<unsigned char>(100));  // no receiver at all
        auto receiver = std::make_unique<platform::PostReceiver>();
        auto second = std::make_unique<UDP::WinMessenger<ThreadCheckingOwner>>(&owner, receiver->poster(),
                                                                               fakeEngineFactory(log));
        second->openListener(r);
        second->onOpen(r->socketId);
        // Only the receiver is destroyed; second is still alive, yet its queued ready call must
        // not run.
        receiver.reset();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(owner.calls.empty());
    // The count must be back to 1, held by r alone, once the messengers and their queued carriers
    // are gone.
    EXPECT_EQ(r.use_count(), 1) << "the gone messengers hold no record";
}

// An owner holds its messenger as a member, naming it while still incomplete.
class SelfOwningOwner {
public:
    // The owner's pointer is handed over while the owner is still being built; its callbacks run
    // only later from the event loop, as the wait below shows.
    explicit SelfOwningOwner(platform::Poster poster)
        : messenger(std::make_unique<UDP::WinMessenger<SelfOwningOwner>>(this, std::move(poster))) {}
    // These five callbacks are what this owner supplies to the messenger; only ready is counted,
    // since the test waits for one.
    void onConnectionResolved(const ConnectionPtr&, const boost::system::error_code&) {}
    void onConnectionReady(const ConnectionPtr&) { ++ready; }
    void onDatagramSent(const ConnectionPtr&) {}
    void onDatagramReceived(const ConnectionPtr&, const std::vector<unsigned char>&) {}
    void onConnectionClosed(const ConnectionPtr&, const boost::system::error_code&) {}

    std::unique_ptr<UDP::WinMessenger<SelfOwningOwner>> messenger;
    int ready = 0;
};

TEST(UdpDelivery, AnOwnerCanHoldItsMessengerAsAMember) {
    app();
    platform::PostReceiver receiver;
    SelfOwningOwner owner(receiver.poster());
    auto r = boost::make_shared<UDPConnectionInfo>("Listener");
    // The address goes on the record directly because openListener takes only the record, unlike
    // startListener.
    r->endpoint = boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
    ASSERT_EQ(owner.messenger->openListener(r).code, 0);
    ASSERT_TRUE(waitFor([&] { return owner.ready == 1; }));
}

}  // namespace
