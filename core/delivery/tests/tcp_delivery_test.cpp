// TCP events: dispatch by type, and their way to the sink on the GUI thread.

#include "core/delivery/tcp_win_messenger.h"
#include "core/messaging/tests/test_support.h"
#include "platform/testing/test_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using messaging_test::LookupCalls;
using messaging_test::pollUntil;
using messaging_test::standInLookup;
using messaging_test::TcpPeer;
using platform::testing::app;
using platform::testing::waitFor;
using namespace vexmark::comm;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Records each sink call by name and whether it ran on the thread that built the sink, which is
// the test's GUI thread; received payloads are kept as strings.
class RecordingSink : public MessengerEventInterface {
public:
    void onResolve(const Messenger::EventResolve& e) override { add("onResolve", e); }
    void onConnect(const Messenger::EventConnect& e) override { add("onConnect", e); }
    void onConnectError(const Messenger::EventBase& e) override { add("onConnectError", e); }
    void onWrite(const Messenger::EventWrite& e) override { add("onWrite", e); }
    void onReceive(const Messenger::EventReceive& e) override {
        add("onReceive", e);
        payloads.emplace_back(e.payload.begin(), e.payload.end());
    }
    void onCloseConnection(const Messenger::EventCloseConnection& e) override { add("onCloseConnection", e); }
    void onWriteError(const Messenger::EventBase& e) override { add("onWriteError", e); }
    void onReadError(const Messenger::EventBase& e) override { add("onReadError", e); }

    std::vector<std::string> calls;
    std::vector<std::string> payloads;
    bool allOnGui = true;
    std::thread::id gui = std::this_thread::get_id();

private:
    void add(const char* name, const Messenger::EventBase&) {
        calls.push_back(name);
        allOnGui = allOnGui && std::this_thread::get_id() == gui;
    }
};

// Counts destructions of Counted and OtherEvent instances; each test resets it just before the
// step it measures.
std::atomic<int> destroyed{0};

template <class Base>
struct Counted : Base {
    using Base::Base;
    ~Counted() override { ++destroyed; }
};

// An event of a class of its own that may claim any type number.
struct OtherEvent : Messenger::EventBase {
    // Passes 1 to the base like the real events, but reports whatever type it was given, so a
    // dispatcher that trusted type() alone would cast it wrongly.
    OtherEvent(int type) : EventBase(1), type_(type) {}
    ~OtherEvent() override { ++destroyed; }
    int type() const override { return type_; }
    int type_;
};

struct DispatchCase {
    int type;
    const char* call;      // empty: none
    bool foreign = false;  // an event of another class that claims the type
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.type << (c.foreign ? " foreign" : ""); }

class DispatchTable : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTable, CallsTheOperationOfTheTypeAndFreesTheEventOnce) {
    const auto& c = GetParam();
    std::unique_ptr<Messenger::EventBase> event;
    switch (c.type) {
        case 0:
            event = std::make_unique<Counted<Messenger::EventResolve>>(1, boost::system::error_code(), tcp::endpoint());
            break;
        case 1:
            event = std::make_unique<Counted<Messenger::EventConnect>>(1);
            break;
        case 2:
            event = std::make_unique<Counted<Messenger::EventWrite>>(1, 7, 300);
            break;
        case 3:
            event = std::make_unique<Counted<Messenger::EventReceive>>(1, 1, std::vector<char>());
            break;
        case 6:
            event = std::make_unique<Counted<Messenger::EventCloseConnection>>(1, -1, boost::system::error_code());
            break;
        default:
            event = std::make_unique<OtherEvent>(c.type);
            break;
    }
    if (c.foreign)
        event = std::make_unique<OtherEvent>(c.type);
    EXPECT_EQ(event->type(), c.type);
    // Reset after the event is built, because a foreign case has already destroyed the real event
    // it replaced.
    destroyed = 0;
    RecordingSink sink;
    dispatchMessengerEvent(std::move(event), sink);
    // Exactly one destruction: dispatch takes ownership and frees the event whether or not a sink
    // operation ran.
    EXPECT_EQ(destroyed.load(), 1);
    // An empty call string marks types 4 and 42 and the foreign cases, none of which may reach the
    // sink.
    if (*c.call)
        EXPECT_EQ(sink.calls, std::vector<std::string>{c.call});
    else
        EXPECT_TRUE(sink.calls.empty());
}

// Types 5, 7 and 8 are built as OtherEvent yet still reach the error operations, so those are
// chosen by number alone; a foreign 0, 1, 2, 3 or 6 must reach nothing.
INSTANTIATE_TEST_SUITE_P(
    TcpEvents, DispatchTable,
    ::testing::Values(DispatchCase{0, "onResolve"}, DispatchCase{1, "onConnect"}, DispatchCase{2, "onWrite"},
                      DispatchCase{3, "onReceive"}, DispatchCase{6, "onCloseConnection"},
                      DispatchCase{5, "onConnectError"}, DispatchCase{7, "onWriteError"},
                      DispatchCase{8, "onReadError"}, DispatchCase{4, ""}, DispatchCase{42, ""},
                      // Never cast blindly: the type number alone calls nothing.
                      DispatchCase{0, "", true}, DispatchCase{1, "", true}, DispatchCase{2, "", true},
                      DispatchCase{3, "", true}, DispatchCase{6, "", true}),
    [](const auto& info) { return "Type" + std::to_string(info.param.type) + (info.param.foreign ? "Foreign" : ""); });

TEST(TcpDelivery, EventsOfALinkReachTheSinkOnTheGuiThreadInOrderAndNothingAfterStop) {
    app();
    platform::PostReceiver receiver;
    RecordingSink sink;
    WinMessenger messenger(receiver.poster(), sink, makeBaseCommWith(standInLookup()));
    TcpPeer peer;
    messenger.resolve("127.0.0.1", peer.endpoint().port(), 1);
    messenger.connect(peer.endpoint(), 1);
    peer.accept();
    // The same frame is written twenty times; the test needs each copy to arrive as one payload.
    const std::vector<unsigned char> frame{'M', 'O', 'R', 'L', 'C', 'O', 'M', 'M', 1, 0, 1, 0,   0,
                                           0,   2,   0,   0,   0,   0,   0,   0,   0, 0, 0, 'h', 'i'};
    for (int i = 0; i < 20; ++i)
        peer.write(frame);
    ASSERT_TRUE(waitFor([&] { return sink.payloads.size() == 20; }));
    EXPECT_FALSE(messenger.send({'x'}, 1, 3));
    ASSERT_TRUE(waitFor([&] { return sink.calls.back() == "onWrite"; }));
    messenger.close(1);
    ASSERT_TRUE(waitFor([&] { return sink.calls.back() == "onCloseConnection"; }));
    EXPECT_EQ(sink.calls.front(), "onResolve");
    EXPECT_EQ(sink.calls[1], "onConnect");
    EXPECT_EQ(std::count(sink.calls.begin(), sink.calls.end(), "onReceive"), 20);
    EXPECT_TRUE(sink.allOnGui);

    // A connect issued just before stop may still deliver one event, which the bound allows; the
    // resolve after stop must add nothing.
    messenger.connect(peer.endpoint(), 1);
    messenger.stop();
    const auto n = sink.calls.size();
    messenger.resolve("127.0.0.1", 1, 2);
    QCoreApplication::processEvents();
    EXPECT_LE(sink.calls.size(), n + 1) << "at most the connect produced before the stop";
}

TEST(TcpDelivery, EventsWithNoReceiverOrAGoneMessengerAreFreedUnrun) {
    app();
    RecordingSink sink;
    destroyed = 0;
    {
        // A default-constructed Poster has no receiver, and the test expects post itself to free
        // the event.
        WinMessenger detached(platform::Poster(), sink, nullptr);
        detached.post(std::make_unique<Counted<Messenger::EventConnect>>(1));
        EXPECT_EQ(destroyed.load(), 1) << "freed at once";
    }
    {
        platform::PostReceiver receiver;
        auto messenger = std::make_unique<WinMessenger>(receiver.poster(), sink, nullptr);
        messenger->post(std::make_unique<Counted<Messenger::EventConnect>>(1));
        // The messenger goes before the queue runs, so alive has expired and the posted call frees
        // the event without dispatching it.
        messenger.reset();
        QCoreApplication::processEvents();
    }
    {
        auto receiver = std::make_unique<platform::PostReceiver>();
        WinMessenger messenger(receiver->poster(), sink, nullptr);
        messenger.post(std::make_unique<Counted<Messenger::EventConnect>>(1));
        // Here the receiver goes first; the expected total of three says its queued event is freed
        // as well.
        receiver.reset();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(destroyed.load(), 3);
    EXPECT_TRUE(sink.calls.empty());
}

// Closing a window destroys its messenger on the GUI thread: a name lookup
// still running must not hold it there.
TEST(TcpDelivery, DestroyingTheMessengerDuringASlowLookupReturnsAtOnce) {
    app();
    platform::PostReceiver receiver;
    RecordingSink sink;
    auto calls = std::make_shared<LookupCalls>();
    auto messenger = std::make_unique<WinMessenger>(
        receiver.poster(), sink,
        makeBaseCommWith(standInLookup({{"controller", "127.0.0.1"}}, std::chrono::seconds(3), calls)));
    messenger->resolve("controller", 12000, 1);
    // Waiting until the lookup has begun makes sure the reset happens while it is in progress.
    ASSERT_TRUE(pollUntil([&] { return calls->started == 1; }));
    const auto start = std::chrono::steady_clock::now();
    messenger.reset();
    // The reset must return within 500 ms, well before the lookup ends, and the later
    // processEvents shows no result reached the sink.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
