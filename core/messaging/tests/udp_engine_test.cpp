// The UDP engine on real sockets on 127.0.0.1, observed through a recording
// messenger on the worker thread. Listeners bind port 0 and the test reads
// the port back; names are looked up by a stand-in that stays on this machine.

#include "core/messaging/comm_error.h"
#include "core/messaging/tests/test_support.h"
#include "core/messaging/udp_messenger.h"

#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace messaging_test;
using namespace udp_comm;
namespace asio = boost::asio;
using udp = asio::ip::udp;

// One entry per messenger callback; kind tells which fields are filled. For sent and skipped,
// bytes is a zero-filled vector of the reported size, so only its size means anything.
struct Result {
    std::string kind;
    int id = 0;
    int number = 0;  // receive number or tag
    boost::system::error_code error;
    std::vector<unsigned char> bytes;
    udp::endpoint endpoint;
};

// The owner-facing operations are stubbed to return default results. The tests call the engine
// requests (resolve, bindReceiver, connectSender, send, close) directly and watch the callbacks.
class RecordingMessenger : public Messenger {
public:
    // By default only "localhost" is known and it gives 127.0.0.1. Every other name fails as an
    // unknown host, so no test depends on a real name server.
    explicit RecordingMessenger(const EngineFactory& factory = makeBaseCommWith(standInLookup({{"localhost",
                                                                                                "127.0.0.1"}})))
        : Messenger(factory) {}
    // Stops the worker while the recorders and onResult still exist. After this body ends, the
    // members are destroyed before the base class.
    ~RecordingMessenger() override { stop(); }

    void onResolve(int id, const boost::system::error_code& e, ResolveResults r) override {
        // An empty result list is stored as a default endpoint. Otherwise only the first address
        // is kept, and that is what the resolve tests compare.
        add({"resolve", id, 0, e, {}, r.empty() ? udp::endpoint() : r.begin()->endpoint()});
    }
    // Bound reports go to a recorder of their own, so they never count among the results that
    // count() and waitCount() look at.
    void onBound(int id, const udp::endpoint& local) override { bound.add({id, local}); }
    void onOpen(int id) override { add({"open", id, 0, {}, {}, {}}); }
    void onSent(int id, int tag, std::size_t bytes) override {
        add({"sent", id, tag, {}, std::vector<unsigned char>(bytes), {}});
    }
    void onSendSkipped(int id, int tag, std::size_t bytes) override {
        add({"skipped", id, tag, {}, std::vector<unsigned char>(bytes), {}});
    }
    void onReceive(int id, int number, const std::vector<unsigned char>& d) override {
        add({"receive", id, number, {}, d, {}});
    }
    // Every close in these tests is expected to carry reason -1.
    void onClose(int id, int reason, const boost::system::error_code& e) override {
        EXPECT_EQ(reason, -1);
        add({"close", id, 0, e, {}, {}});
    }

    OperationResult openSender(const ConnectionPtr&) override { return {}; }
    OperationResult startSender(const ConnectionPtr&, const std::string&, std::uint16_t, const std::string&) override {
        return {};
    }
    OperationResult openListener(const ConnectionPtr&) override { return {}; }
    OperationResult startListener(const ConnectionPtr&, const std::string&, std::uint16_t,
                                  const std::string&) override {
        return {};
    }
    OperationResult resolveConnection(const ConnectionPtr&, const std::string&, std::uint16_t, const std::string&,
                                      bool) override {
        return {};
    }
    OperationResult closeConnection(const ConnectionPtr&) override { return {}; }

    // Runs on the worker after a result was recorded; may block it.
    std::function<void(const Result&)> onResult;
    Recorder<Result> results;
    Recorder<std::pair<int, udp::endpoint>> bound;

    // The port a listener got; known once it reported open.
    std::uint16_t port(int id) const {
        // Uses the first bound report for that id. When there is none, the test is marked failed
        // and 0 is returned, which the callers' checks then catch.
        for (auto& [socketId, local] : bound.snapshot())
            if (socketId == id)
                return local.port();
        ADD_FAILURE() << "listener " << id << " reported no port";
        return 0;
    }

    std::size_t count(const std::string& kind, int id) const {
        // Counts what has been recorded so far; it does not wait.
        auto all = results.snapshot();
        return std::count_if(all.begin(), all.end(), [&](const Result& r) { return r.kind == kind && r.id == id; });
    }
    bool waitCount(const std::string& kind, int id, std::size_t n) {
        // True once at least n matching results exist, so extra results do not make it fail. It
        // gives up after the Recorder's default of 5000 ms.
        return results.waitFor([&](const std::vector<Result>& all) {
            return static_cast<std::size_t>(std::count_if(
                       all.begin(), all.end(), [&](const Result& r) { return r.kind == kind && r.id == id; })) >= n;
        });
    }
    // Everything posted before this has run once the barrier socket opens.
    bool barrier(int id) {
        // The new receiver gets an unused id and port 0. Requests are handled in the order they
        // were posted, so when this socket opens, everything posted before it has already run.
        bindReceiver(id, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        return waitCount("open", id, 1);
    }

private:
    void add(Result r) {
        // The result is recorded before onResult runs, so a waiting test sees it even when
        // onResult blocks or throws.
        results.add(r);
        if (onResult)
            onResult(r);
    }
};

udp::endpoint local(std::uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }
// Passed to connectSender as "no particular interface".
const asio::ip::address kNone = asio::ip::address_v4::any();

TEST(UdpEngine, ResolvesNumericAddressesAndLocalhostToIPv4) {
    RecordingMessenger m;
    m.resolve("127.0.0.1", 1511, 1);
    m.resolve("localhost", 24001, 2);
    m.resolve("no-such-host.invalid", 1, 3);
    // Only lookups were started, so the first three results are the three resolves.
    ASSERT_TRUE(m.results.waitFor([](auto& all) { return all.size() >= 3; }));
    for (auto& r : m.results.snapshot()) {
        if (r.id == 3) {
            EXPECT_TRUE(r.error);
            continue;
        }
        EXPECT_FALSE(r.error) << r.error.message();
        EXPECT_TRUE(r.endpoint.address().is_v4());
        EXPECT_EQ(r.endpoint.port(), r.id == 1 ? 1511 : 24001);
    }
}

// The destination refuses every datagram as a closed port does; the
// unconnected sender sees none of that.
TEST(UdpEngine, SenderWithoutAReaderKeepsSendingInOrder) {
    RecordingMessenger m;
    UnreadUdpPort closed;
    m.connectSender(kNone, closed.endpoint(), 1);
    ASSERT_TRUE(m.waitCount("open", 1, 1));
    for (int i = 0; i < 50; ++i)
        m.send(1, std::vector<unsigned char>(10, static_cast<unsigned char>(i)), i / 2);  // pairs of equal tags
    ASSERT_TRUE(m.waitCount("sent", 1, 50));
    // The destination refuses every datagram, yet the sender is never closed.
    EXPECT_EQ(m.count("close", 1), 0u);
    int i = 0;
    for (auto& r : m.results.snapshot())
        if (r.kind == "sent") {
            EXPECT_EQ(r.number, i++ / 2);
        }
}

TEST(UdpEngine, ListenerReceivesWithNumbersAndRepliesToTheSource) {
    RecordingMessenger m;
    m.bindReceiver(1, local(0));
    ASSERT_TRUE(m.waitCount("open", 1, 1));
    const auto port = m.port(1);
    ASSERT_NE(port, 0);
    // Before anything arrived a reply has no destination and is dropped.
    m.send(1, {1}, 1);
    UdpPeer peer;
    // Sends the one-byte datagrams 10, 11 and 12.
    for (unsigned char b : {10, 11, 12})
        peer.sendTo({b}, local(port));
    ASSERT_TRUE(m.waitCount("receive", 1, 3));
    m.send(1, {42, 43}, 9);
    udp::endpoint from;
    // The reply must come from the listener's own bound port. That shows it left through the
    // receiving socket, back to the last source.
    const auto reply = peer.receive(8, &from);
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0], 42);
    EXPECT_EQ(from, local(port));
    ASSERT_TRUE(m.waitCount("sent", 1, 1));
    // The barrier makes sure a late sent result for the dropped first send would already have been
    // recorded before the count below.
    ASSERT_TRUE(m.barrier(9));
    EXPECT_EQ(m.count("sent", 1), 1u) << "only the reply went out";
    EXPECT_EQ(m.count("close", 1), 0u);
    int n = 1;
    for (auto& r : m.results.snapshot())
        if (r.kind == "receive") {
            // Receive numbers start at 1, and datagram n carries byte 9 + n: 1→10, 2→11, 3→12.
            EXPECT_EQ(r.number, n);
            EXPECT_EQ(r.bytes, std::vector<unsigned char>{static_cast<unsigned char>(9 + n)});
            ++n;
        }
}

// The system refuses a datagram larger than UDP carries; the sender skips it
// with a result of its own and goes on with its queue in order.
TEST(UdpEngine, ADatagramTooLargeForUdpIsSkippedAndTheSenderStaysOpen) {
    RecordingMessenger m;
    m.bindReceiver(1, local(0));
    ASSERT_TRUE(m.waitCount("open", 1, 1));
    m.connectSender(kNone, local(m.port(1)), 2);
    ASSERT_TRUE(m.waitCount("open", 2, 1));
    // 65507 bytes is the largest UDP payload over IPv4 (65535 minus the 20-byte IP header and the
    // 8-byte UDP header). This one is one byte over it.
    m.send(2, std::vector<unsigned char>(65508, 1), 1);
    m.send(2, std::vector<unsigned char>(100000, 2), 2);
    m.send(2, {3, 4, 5}, 3);
    // Exactly the largest size, so it must be sent and received whole.
    m.send(2, std::vector<unsigned char>(65507, 6), 4);
    ASSERT_TRUE(m.waitCount("receive", 1, 2));
    ASSERT_TRUE(m.waitCount("sent", 2, 2));
    std::vector<std::pair<std::string, std::pair<int, std::size_t>>> results;
    for (auto& r : m.results.snapshot())
        if (r.id == 2)
            results.push_back({r.kind, {r.number, r.bytes.size()}});
    // The open result has number 0 and no bytes. Skipped and sent results carry the tag and size
    // of each datagram, in the order the datagrams were queued.
    const decltype(results) expected = {
        {"open", {0, 0}}, {"skipped", {1, 65508}}, {"skipped", {2, 100000}}, {"sent", {3, 3}}, {"sent", {4, 65507}}};
    EXPECT_EQ(results, expected);
    std::vector<std::size_t> received;
    for (auto& r : m.results.snapshot())
        if (r.kind == "receive")
            received.push_back(r.bytes.size());
    // The listener gets only the two datagrams that were actually sent.
    EXPECT_EQ(received, (std::vector<std::size_t>{3, 65507}));
}

TEST(UdpEngine, OpenWithAnIdInUseIsRefusedAndTheFirstSocketStillWorks) {
    RecordingMessenger m;
    m.bindReceiver(1, local(0));
    ASSERT_TRUE(m.waitCount("open", 1, 1));
    const auto port = m.port(1);
    // Id 1 already belongs to the listener, so this request is refused with a close result for id
    // 1.
    m.connectSender(kNone, local(port), 1);
    ASSERT_TRUE(m.waitCount("close", 1, 1));
    // Nothing else happened since, so the last result is that refusal.
    auto close = m.results.snapshot().back();
    EXPECT_EQ(close.error, makeError(CommError::IdInUse));
    EXPECT_STREQ(close.error.category().name(), "Base Comm");
    EXPECT_EQ(close.error.message(), "Base Comm Error");
    // An error_code compares its category as well as its value. The same enum value made by the
    // other engine's makeError is therefore not equal.
    EXPECT_NE(close.error, vexmark::comm::makeError(CommError::IdInUse)) << "the engines' categories differ";

    // The refusal did not disturb the listener: a new sender on id 2 still reaches it.
    m.connectSender(kNone, local(port), 2);
    ASSERT_TRUE(m.waitCount("open", 2, 1));
    m.send(2, {7}, 1);
    ASSERT_TRUE(m.waitCount("receive", 1, 1));
}

TEST(UdpEngine, BindToAnAddressThisMachineDoesNotHaveFailsToOpen) {
    RecordingMessenger m;
    m.bindReceiver(1, udp::endpoint(asio::ip::make_address("192.0.2.1"), 4000));
    ASSERT_TRUE(m.waitCount("close", 1, 1));
    EXPECT_EQ(m.results.snapshot().back().error, makeError(CommError::OpenFailed));
    EXPECT_EQ(m.count("open", 1), 0u);
}

TEST(UdpEngine, CloseTwiceReportsOneCloseAndUnknownIdsDoNothing) {
    RecordingMessenger m;
    m.bindReceiver(1, local(0));
    ASSERT_TRUE(m.waitCount("open", 1, 1));
    m.close(1);
    // The second close is ignored and adds no second result.
    m.close(1);
    m.send(42, {1}, 1);
    // Requests for an id that was never opened add nothing.
    m.close(42);
    ASSERT_TRUE(m.barrier(9));
    EXPECT_EQ(m.count("close", 1), 1u);
    auto all = m.results.snapshot();
    auto close = std::find_if(all.begin(), all.end(), [](auto& r) { return r.kind == "close"; });
    // A requested close reports a zero code in the system category. Both the value and the
    // category are compared.
    EXPECT_EQ(close->error, boost::system::error_code(0, boost::system::system_category()));
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](auto& r) { return r.id == 42; }));
    // Once the close is through, the id can be opened again.
    m.bindReceiver(1, local(0));
    // Waits for the second open of id 1, since the first one is still in the results.
    ASSERT_TRUE(m.waitCount("open", 1, 2));
}

// A datagram whose receive completed while a close waited in the queue must
// not be reported after the close.
TEST(UdpEngine, NoResultAfterTheClose) {
    RecordingMessenger m;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> blocked;
    // Holds the worker inside the first receive result until the test releases it.
    m.onResult = [&, released](const Result& r) {
        if (r.kind == "receive" && r.number == 1) {
            blocked.set_value();
            released.wait_for(kWaitLimit);  // hold the worker inside the first result
        }
    };
    m.bindReceiver(1, local(0));
    ASSERT_TRUE(m.waitCount("open", 1, 1));
    const auto port = m.port(1);
    UdpPeer peer;
    peer.sendTo({1}, local(port));
    // From here on the worker is held, so the next datagram and the close both wait behind it.
    ASSERT_EQ(blocked.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    peer.sendTo({1}, local(port));  // waits in the socket; read at once on release
    // The close is posted while the second datagram is already waiting at the socket.
    m.close(1);
    release.set_value();
    ASSERT_TRUE(m.barrier(9));
    auto all = m.results.snapshot();
    auto close = std::find_if(all.begin(), all.end(), [](auto& r) { return r.kind == "close" && r.id == 1; });
    ASSERT_NE(close, all.end());
    // After the close result, nothing else for id 1 may appear.
    EXPECT_TRUE(std::none_of(close, all.end(), [](auto& r) { return r.id == 1 && r.kind != "close"; }));
    EXPECT_EQ(m.count("close", 1), 1u);
}

TEST(UdpEngine, StopWithPendingWorkReportsNothingAfterwards) {
    // Each lookup sleeps 3 s, so the resolve below is still running when stop() is called.
    RecordingMessenger m(makeBaseCommWith(standInLookup({{"localhost", "127.0.0.1"}}, std::chrono::seconds(3))));
    m.bindReceiver(1, local(0));
    ASSERT_TRUE(m.waitCount("open", 1, 1));
    m.connectSender(kNone, local(m.port(1)), 2);
    ASSERT_TRUE(m.waitCount("open", 2, 1));
    for (int i = 0; i < 200; ++i)
        m.send(2, std::vector<unsigned char>(1000, 1), i);
    m.resolve("localhost", 1, 77);
    m.stop();
    EXPECT_TRUE(m.stopped());
    // Result count right after the stop. The requests below, including a second stop, must not
    // change it.
    const auto n = m.results.snapshot().size();
    m.send(2, {1}, 1);
    m.bindReceiver(3, local(0));
    m.close(1);
    m.stop();
    EXPECT_EQ(m.results.snapshot().size(), n);
}

TEST(UdpEngine, MulticastListenerOnAnInterfaceAddressHearsASameMachineSender) {
    RecordingMessenger m;
    const auto group = asio::ip::make_address("239.255.77.41");
    m.bindMulticastReceiver(group, 1, local(0));
    // Waits for the first result of the listener, which is either its open or its close.
    ASSERT_TRUE(m.results.waitFor([](auto& all) { return !all.empty(); }));
    // A close here means joining the group failed, so the test is skipped instead of failed.
    if (m.count("close", 1))
        GTEST_SKIP() << "this machine does not allow joining a group on the loopback interface";
    ASSERT_EQ(m.count("open", 1), 1u);
    const auto port = m.port(1);
    m.connectSender(asio::ip::make_address("127.0.0.1"), udp::endpoint(group, port), 2);
    ASSERT_TRUE(m.waitCount("open", 2, 1));
    for (int i = 0; i < 3; ++i)
        m.send(2, {static_cast<unsigned char>(i)}, i);
    ASSERT_TRUE(m.waitCount("receive", 1, 3));
    EXPECT_EQ(m.count("close", 1), 0u);
}

// The stand-in port of the sender test refuses like a closed one: a socket
// connected to it learns of the refusal.
TEST(UdpEngine, AnUnreadPortRefusesDatagramsLikeAClosedOne) {
    UnreadUdpPort closed;
    UdpPeer probe;
    // Only a connected socket learns of the refusal. It is reported on a later operation, not on
    // the send that caused it.
    probe.socket.connect(closed.endpoint());
    probe.socket.send(asio::buffer(std::vector<unsigned char>{1}));
    boost::system::error_code error;
    // Sends again every 5 ms, up to 100 times (about 500 ms), until one send reports the refusal.
    for (int i = 0; i < 100 && !error; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        probe.socket.send(asio::buffer(std::vector<unsigned char>{1}), 0, error);
    }
    EXPECT_EQ(error, asio::error::connection_refused);
}

constexpr auto kSlowLookup = std::chrono::seconds(3);
// A stop has to finish well inside this time, far less than the 3 s lookup.
constexpr auto kStopBound = std::chrono::milliseconds(500);

TEST(UdpEngine, StopReturnsAtOnceWhileANameLookupRuns) {
    auto calls = std::make_shared<LookupCalls>();
    RecordingMessenger m(makeBaseCommWith(standInLookup({{"controller", "127.0.0.1"}}, kSlowLookup, calls)));
    m.resolve("controller", 1511, 1);
    // Makes sure the lookup is inside its sleep before the stop.
    ASSERT_TRUE(pollUntil([&] { return calls->started == 1; }));
    const auto start = std::chrono::steady_clock::now();
    m.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStopBound);
    // calls is shared with the lookup, so that lookup can still count its end safely after this
    // test is over.
    EXPECT_EQ(calls->finished, 0) << "the stop came back before the lookup";
    EXPECT_EQ(m.count("resolve", 1), 0u);
}

TEST(UdpEngine, ALookupThatTakesTimeStillReportsItsAddress) {
    // A 50 ms delay is still shorter than the wait, so the result must arrive.
    RecordingMessenger m(makeBaseCommWith(standInLookup({{"controller", "127.0.0.1"}}, std::chrono::milliseconds(50))));
    m.resolve("controller", 1511, 1);
    ASSERT_TRUE(m.waitCount("resolve", 1, 1));
    auto r = m.results.snapshot().back();
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.endpoint, local(1511));
}

TEST(UdpEngine, AResultSlotThatThrowsIsLoggedAndTheWorkerGoesOn) {
    // Declared before the messenger, so the captured sink outlives the worker and is restored only
    // after it stops.
    CapturedLog log;
    RecordingMessenger m;
    m.onResult = [](const Result& r) {
        if (r.kind == "open" && r.id == 1)
            throw std::bad_alloc();
    };
    m.bindReceiver(1, local(0));
    // The barrier opening proves the worker went on past the throw.
    ASSERT_TRUE(m.barrier(2));
    ASSERT_TRUE(log.lines.waitFor([](auto& all) { return !all.empty(); }));
    EXPECT_EQ(log.lines.snapshot(),
              std::vector<std::string>{"I/O worker: a handler threw (std::bad_alloc); the worker goes on"});
    // The barrier's receiver, id 2, serves as the destination for a new sender.
    m.connectSender(kNone, local(m.port(2)), 3);
    ASSERT_TRUE(m.waitCount("open", 3, 1));
    m.send(3, {5}, 1);
    ASSERT_TRUE(m.waitCount("receive", 2, 1));
}

}  // namespace
