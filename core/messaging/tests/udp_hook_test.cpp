// The hook's state machine against a recording engine: resolve progress,
// which operation each state accepts, ids and stale results.

#include "core/messaging/comm_error.h"
#include "core/messaging/tests/udp_fakes.h"
#include "core/testing/manual_scheduler.h"

#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace messaging_test;
using namespace udp_comm;
namespace asio = boost::asio;
using udp = asio::ip::udp;

// Members are built in the order log, owner, hook, so the hook is destroyed first, while the owner
// and log it uses still exist.
struct HookFixture : ::testing::Test {
    std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
    RecordingOwner owner;
    QueueingHook<RecordingOwner> hook{&owner, log};

    // A new record with the name given; its initial values are checked in the first test.
    ConnectionPtr record(const std::string& name = "Endpoint") { return boost::make_shared<UDPConnectionInfo>(name); }

    // Feeds the hook one lookup result, then drains. Success gives a single address:port; failure
    // gives host_not_found with no addresses.
    void resolveResult(int requestId, bool ok, const char* address = "10.1.2.3", std::uint16_t port = 5000) {
        if (ok) {
            udp::endpoint e(asio::ip::make_address(address), port);
            hook.onResolve(requestId, {}, ResolveResults::create(e, "host", std::to_string(port)));
        } else {
            hook.onResolve(requestId, asio::error::host_not_found, ResolveResults());
        }
        hook.drain();
    }
};

TEST_F(HookFixture, NewRecordHasItsInitialValues) {
    auto r = record("Natural Point Listener");
    EXPECT_EQ(r->name, "Natural Point Listener");
    EXPECT_EQ(r->endpoint, udp::endpoint(asio::ip::address_v4::any(), 0));
    EXPECT_TRUE(r->secondaryAddress.is_unspecified());
    EXPECT_TRUE(r->secondaryAddress.is_v4());
    EXPECT_EQ(r->sentCount, 0u);
    EXPECT_EQ(r->receivedCount, 0u);
    EXPECT_EQ(r->sequence, 0);
    EXPECT_EQ(r->receiveSequence, 0);
    EXPECT_FALSE(r->isListener);
    EXPECT_EQ(r->state, Closed);
    // A fresh record starts with socket id -2.
    EXPECT_EQ(r->socketId, -2);
    EXPECT_EQ(r->boundPort, 0);
    EXPECT_TRUE(r->autoOpen);
    // These numeric values are fixed. opCaseName below indexes its names array by state value.
    EXPECT_EQ(static_cast<int>(Resolving), 0);
    EXPECT_EQ(static_cast<int>(Closed), 5);
    EXPECT_EQ(static_cast<int>(BothDone), 4);
}

// One row per order of lookup results. 'P'/'S' = first/second name, '+'/'-' = ok/error.
struct ResolveCase {
    const char* label;
    bool twoNames;
    std::vector<std::pair<char, bool>> results;
    bool succeeds;
    // Whether the first name's address (port 5000) is still in the record after a failure.
    bool endpointStored;
    // Whether the second name's address is still in the record after a failure.
    bool secondaryStored;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.label; }

class ResolveProgressTable : public HookFixture, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveProgressTable, ReportsExactlyOneResolutionAfterTheLastResult) {
    const auto& c = GetParam();
    auto r = record();
    // An empty interface name asks for only the first lookup. Progress then starts as if the
    // second lookup were already done.
    ASSERT_EQ(hook.startSender(r, "dest.example", 5000, c.twoNames ? "iface.example" : "").code, 0);
    EXPECT_EQ(r->state, Resolving);
    EXPECT_EQ(r->resolveProgress, c.twoNames ? BothPending : SecondaryDone);
    // Request ids come from the hook's counter, 1 and then 2. The interface lookup asks for port
    // 0.
    std::vector<std::string> expectOps{"resolve dest.example 5000 #1"};
    if (c.twoNames)
        expectOps.push_back("resolve iface.example 0 #2");
    EXPECT_EQ(log->ops, expectOps);

    for (std::size_t i = 0; i < c.results.size(); ++i) {
        auto [which, ok] = c.results[i];
        const int id = which == 'P' ? r->primaryRequestId : r->secondaryRequestId;
        resolveResult(id, ok, which == 'P' ? "10.1.2.3" : "192.168.7.9", which == 'P' ? 5000 : 0);
        // Until the last result has come in, the owner hears nothing and the record stays in
        // Resolving.
        if (i + 1 < c.results.size()) {
            EXPECT_TRUE(owner.calls.empty()) << "callback before the last result";
            EXPECT_EQ(r->state, Resolving);
        }
    }
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].kind, "resolved");
    if (c.succeeds) {
        EXPECT_FALSE(owner.calls[0].error);
        EXPECT_EQ(owner.calls[0].stateInside, Resolved);
        // The callback still sees Resolved. After it returns, the automatic open has asked for
        // socket #1 and the record is in Opening.
        EXPECT_EQ(r->state, Opening);
        EXPECT_EQ(r->endpoint, udp::endpoint(asio::ip::make_address("10.1.2.3"), 5000));
        const std::string iface = c.twoNames ? "192.168.7.9" : "0.0.0.0";
        EXPECT_EQ(r->secondaryAddress.to_string(), c.twoNames ? "192.168.7.9" : "0.0.0.0");
        EXPECT_EQ(log->ops.back(), "connectSender " + iface + " 10.1.2.3:5000 #1");
    } else {
        // Every failing row expects this same code, whichever lookup failed and in whatever order.
        EXPECT_EQ(owner.calls[0].error, boost::system::error_code(14, boost::system::system_category()));
        EXPECT_EQ(owner.calls[0].stateInside, Closed);
        EXPECT_EQ(r->state, Closed);
        // A result that arrived before the failure stays stored; one after it is not.
        EXPECT_EQ(r->endpoint.port(), c.endpointStored ? 5000 : 0);
        EXPECT_EQ(r->secondaryAddress.to_string(), c.secondaryStored ? "192.168.7.9" : "0.0.0.0");
        EXPECT_EQ(log->ops.size(), expectOps.size()) << "no socket requested";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hook, ResolveProgressTable,
    ::testing::Values(ResolveCase{"OneNameOk", false, {{'P', true}}, true, true, false},
                      ResolveCase{"OneNameFails", false, {{'P', false}}, false, false, false},
                      ResolveCase{"FirstOkThenSecondOk", true, {{'P', true}, {'S', true}}, true, true, true},
                      ResolveCase{"SecondOkThenFirstOk", true, {{'S', true}, {'P', true}}, true, true, true},
                      ResolveCase{"FirstFailsThenSecondOk", true, {{'P', false}, {'S', true}}, false, false, false},
                      ResolveCase{"SecondOkThenFirstFails", true, {{'S', true}, {'P', false}}, false, false, true},
                      ResolveCase{"FirstOkThenSecondFails", true, {{'P', true}, {'S', false}}, false, true, false},
                      ResolveCase{"SecondFailsThenFirstOk", true, {{'S', false}, {'P', true}}, false, false, false},
                      ResolveCase{"BothFail", true, {{'P', false}, {'S', false}}, false, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HookFixture, ListenerResolutionOpensAMulticastListenerOnTheGroup) {
    auto r = record();
    ASSERT_EQ(hook.startListener(r, "127.0.0.1", 1511, "239.255.42.99").code, 0);
    EXPECT_TRUE(r->isListener);
    // The bind host and the group name are resolved separately. Once both are done, the group is
    // joined on the bind address.
    resolveResult(r->primaryRequestId, true, "127.0.0.1", 1511);
    resolveResult(r->secondaryRequestId, true, "239.255.42.99", 0);
    EXPECT_EQ(log->ops.back(), "bindMulticastReceiver 239.255.42.99 #1 127.0.0.1:1511");
}

TEST_F(HookFixture, ListenerWithoutBindHostListensOnEveryInterface) {
    auto r = record();
    ASSERT_EQ(hook.startListener(r, "", 26001, "").code, 0);
    EXPECT_EQ(log->ops.back(), "resolve 0.0.0.0 26001 #1");
}

TEST_F(HookFixture, OpeningInsideTheResolvedCallbackRefusesTheAutomaticOpen) {
    auto r = record();
    owner.onCall = [&](const OwnerCall& c) {
        if (c.kind == "resolved") {
            // The owner's own open is accepted because the state is still Resolved. After that,
            // the hook's automatic open finds the record in Opening and is refused.
            EXPECT_EQ(hook.openListener(r).code, 0);
        }
    };
    hook.startSender(r, "h", 1, "");
    resolveResult(r->primaryRequestId, true);
    // Only the owner's listener request reached the engine; no connectSender came after it.
    EXPECT_EQ(log->ops.back(), "bindReceiver #1 10.1.2.3:5000");
    EXPECT_EQ(r->socketId, 1);
    EXPECT_EQ(r->state, Opening);
}

// Operation x state: who is accepted, with which refusal text.
enum class Op { Resolve, StartSender, StartListener, OpenSender, OpenListener, Close };

struct OpCase {
    Op op;
    ConnectionState state;
};

void PrintTo(const OpCase& c, std::ostream* os) { *os << static_cast<int>(c.op) << "/" << c.state; }

class OperationByState : public HookFixture, public ::testing::WithParamInterface<OpCase> {};

TEST_P(OperationByState, AcceptsOnlyInItsStatesAndOtherwiseChangesNothing) {
    auto [op, state] = GetParam();
    auto r = record();
    // The state is forced directly, so every state can be tested without driving the record
    // through it.
    r->state = state;
    const UDPConnectionInfo before = *r;
    OperationResult result;
    switch (op) {
        case Op::Resolve:
            result = hook.resolveConnection(r, "h", 1, "", false);
            break;
        case Op::StartSender:
            result = hook.startSender(r, "h", 1, "");
            break;
        case Op::StartListener:
            result = hook.startListener(r, "h", 1, "");
            break;
        case Op::OpenSender:
            result = hook.openSender(r);
            break;
        case Op::OpenListener:
            result = hook.openListener(r);
            break;
        case Op::Close:
            result = hook.closeConnection(r);
            break;
    }
    bool accepted = false;
    ConnectionState after = state;
    // Every operation except Close is refused with the "not closed" text.
    std::string refusal = kNotClosedText;
    switch (op) {
        case Op::Resolve:
        case Op::StartSender:
        case Op::StartListener:
            // Resolve and both starts are accepted only from Closed. Opens are accepted from
            // Closed or Resolved, and Close only from Ready.
            accepted = state == Closed;
            after = Resolving;
            break;
        case Op::OpenSender:
        case Op::OpenListener:
            accepted = state == Closed || state == Resolved;
            after = Opening;
            break;
        case Op::Close:
            accepted = state == Ready;
            after = Closing;
            refusal = kNotEstablishedText;
            break;
    }
    if (accepted) {
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.text, "");
        EXPECT_EQ(r->state, after);
        // One engine request each time: a single lookup (the interface name is empty), one open,
        // or one close.
        EXPECT_EQ(log->ops.size(), 1u);
    } else {
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.text, refusal);
        // A refusal reaches no engine and leaves the record's fields as they were.
        EXPECT_TRUE(log->ops.empty());
        EXPECT_EQ(r->state, before.state);
        EXPECT_EQ(r->socketId, before.socketId);
        EXPECT_EQ(r->isListener, before.isListener);
        EXPECT_EQ(r->primaryRequestId, before.primaryRequestId);
        EXPECT_EQ(r->secondaryAddress, before.secondaryAddress);
    }
}

std::vector<OpCase> allOpCases() {
    // All 6 × 6 = 36 pairs, including those the real state machine never reaches.
    std::vector<OpCase> cases;
    for (auto op : {Op::Resolve, Op::StartSender, Op::StartListener, Op::OpenSender, Op::OpenListener, Op::Close})
        for (auto s : {Resolving, Resolved, Opening, Ready, Closing, Closed})
            cases.push_back({op, s});
    return cases;
}

std::string opCaseName(const ::testing::TestParamInfo<OpCase>& info) {
    static const char* const ops[] = {"Resolve", "StartSender", "StartListener", "OpenSender", "OpenListener", "Close"};
    static const char* const states[] = {"Resolving", "Resolved", "Opening", "Ready", "Closing", "Closed"};
    // For example, "OpenSenderInResolved".
    return std::string(ops[static_cast<int>(info.param.op)]) + "In" + states[info.param.state];
}

INSTANTIATE_TEST_SUITE_P(Hook, OperationByState, ::testing::ValuesIn(allOpCases()), opCaseName);

TEST_F(HookFixture, RefusalTextsAreExact) {
    EXPECT_STREQ(kNotClosedText, "Connection is not closed yet");
    EXPECT_STREQ(kNotEstablishedText, "Connection is not established yet");
}

TEST_F(HookFixture, OpenListenerBindsPlainOrJoinsTheGroup) {
    auto plain = record();
    plain->endpoint = udp::endpoint(asio::ip::make_address("0.0.0.0"), 26001);
    hook.openListener(plain);
    auto group = record();
    group->endpoint = udp::endpoint(asio::ip::make_address("127.0.0.1"), 1511);
    group->secondaryAddress = asio::ip::make_address("239.1.2.3");
    hook.openListener(group);
    auto sender = record();
    sender->endpoint = udp::endpoint(asio::ip::make_address("239.1.2.3"), 1511);
    sender->secondaryAddress = asio::ip::make_address("127.0.0.1");
    hook.openSender(sender);
    // Socket ids 1, 2 and 3 are handed out in call order. A listener with a secondary address
    // joins that group. A sender uses its secondary address as the interface.
    EXPECT_EQ(log->ops, (std::vector<std::string>{"bindReceiver #1 0.0.0.0:26001",
                                                  "bindMulticastReceiver 239.1.2.3 #2 127.0.0.1:1511",
                                                  "connectSender 127.0.0.1 239.1.2.3:1511 #3"}));
}

TEST_F(HookFixture, IdsStepByOneAndStaleResultsOfAnOldSocketChangeNothing) {
    auto a = record("a");
    auto b = record("b");
    // The interface name "i" makes a second lookup, so a uses request ids 1 and 2 and b gets 3.
    hook.startSender(a, "h", 1, "i");
    hook.startSender(b, "h", 1, "");
    EXPECT_EQ(a->primaryRequestId, 1);
    EXPECT_EQ(a->secondaryRequestId, 2);
    EXPECT_EQ(b->primaryRequestId, 3);

    // Forced to Closed so that the opens below are accepted.
    a->state = Closed;  // as if the resolutions had failed
    b->state = Closed;
    hook.openSender(a);
    hook.openSender(b);
    EXPECT_EQ(a->socketId, 1);
    EXPECT_EQ(b->socketId, 2);
    hook.onOpen(1);
    hook.onReceive(1, 1, {1, 2, 3});
    hook.drain();
    EXPECT_EQ(a->receivedCount, 1u);
    ASSERT_EQ(hook.closeConnection(a).code, 0);
    hook.onClose(1, -1, {});
    hook.drain();
    hook.openSender(a);
    // Socket ids are never reused: the reopen gets 3, not 1.
    EXPECT_EQ(a->socketId, 3);

    const auto callsBefore = owner.calls.size();
    // Everything below refers to socket 1 or request 1, neither of which belongs to a live record
    // any more.
    hook.onClose(1, -1, asio::error::connection_reset);
    hook.onReceive(1, 2, {9});
    hook.onSent(1, 7, 1);
    hook.onOpen(1);
    hook.onResolve(1, {}, ResolveResults());  // a request id no longer pending
    hook.drain();
    EXPECT_EQ(owner.calls.size(), callsBefore);
    EXPECT_EQ(a->state, Opening);
    EXPECT_EQ(a->receivedCount, 1u);
    EXPECT_EQ(a->sentCount, 0u);

    hook.onOpen(3);
    hook.onReceive(3, 1, {});
    hook.drain();
    EXPECT_EQ(a->receivedCount, 2u) << "counters run on across a reopen";
    // receiveSequence follows the new socket's receive number, which starts again at 1.
    EXPECT_EQ(a->receiveSequence, 1);
    EXPECT_EQ(owner.calls.back().datagram.size(), 0u);
}

TEST_F(HookFixture, FailedOpenReportsTheCloseWithItsErrorAndNoReady) {
    auto r = record();
    hook.openListener(r);
    hook.onClose(r->socketId, -1, makeError(CommError::OpenFailed));
    hook.drain();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].kind, "closed");
    // Both the code's value and its category name are compared.
    EXPECT_EQ(owner.calls[0].error.value(), 7);
    EXPECT_STREQ(owner.calls[0].error.category().name(), "Base Comm");
    EXPECT_EQ(r->state, Closed);
}

TEST_F(HookFixture, ResultsReachTheirOwnRecordInOrderWithUpdatedFields) {
    auto a = record("a");
    auto b = record("b");
    hook.openSender(a);
    hook.openListener(b);
    hook.onOpen(b->socketId);
    hook.onOpen(a->socketId);
    hook.onReceive(b->socketId, 1, std::vector<unsigned char>(20480, 0x5a));
    hook.onSent(a->socketId, 4, 10);
    // Carriers wait in the queue until drain().
    EXPECT_EQ(owner.calls.size(), 0u) << "nothing runs before the carriers reach the owner's thread";
    hook.drain();
    // Owner calls arrive in the order the engine reported them: b ready, a ready, b received, a
    // sent.
    ASSERT_EQ(owner.calls.size(), 4u);
    EXPECT_EQ(owner.calls[0].record, b.get());
    EXPECT_EQ(owner.calls[0].stateInside, Ready);
    EXPECT_EQ(owner.calls[1].record, a.get());
    EXPECT_EQ(owner.calls[2].kind, "received");
    EXPECT_EQ(owner.calls[2].datagram.size(), 20480u);
    EXPECT_EQ(b->receiveSequence, 1);
    EXPECT_EQ(owner.calls[3].kind, "sent");
    // The sent tag becomes the record's sequence.
    EXPECT_EQ(a->sequence, 4);
    EXPECT_EQ(a->sentCount, 1u);
}

// The port a listener got is in its record from its Ready to its close; a
// stale report of an old socket changes nothing.
TEST_F(HookFixture, BoundPortIsRecordedOnTheOwnersThreadUntilTheClose) {
    auto r = record();
    hook.openListener(r);
    // The bound report comes before the open, as the engine sends them.
    hook.onBound(r->socketId, udp::endpoint(asio::ip::make_address("127.0.0.1"), 40123));
    hook.onOpen(r->socketId);
    EXPECT_EQ(r->boundPort, 0) << "nothing runs before the carriers reach the owner's thread";
    owner.onCall = [&](const OwnerCall& call) {
        if (call.kind == "ready") {
            // The port is already in the record when the ready callback runs.
            EXPECT_EQ(r->boundPort, 40123);
        }
    };
    hook.drain();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(r->boundPort, 40123);
    // A report for a socket id that is not this record's is ignored.
    hook.onBound(r->socketId + 1, udp::endpoint(asio::ip::make_address("127.0.0.1"), 40124));
    hook.drain();
    EXPECT_EQ(r->boundPort, 40123);
    ASSERT_EQ(hook.closeConnection(r).code, 0);
    hook.onClose(r->socketId, -1, {});
    hook.drain();
    // The close clears the port.
    EXPECT_EQ(r->boundPort, 0);
}

// A completed send never moves the packet number back (several in flight).
TEST_F(HookFixture, SequenceFollowsTheNewestCompletedTagAcrossWrapAround) {
    auto r = record();
    hook.openSender(r);
    const int max = std::numeric_limits<int>::max();
    struct Step {
        int tag;
        int expect;
    };
    // Tags max - 2 and max - 1 are older than max, so sequence stays at max. min comes after max
    // across the wrap and is taken. A late max after that is older again and leaves min.
    r->sequence = max;  // the owner already numbered its next send
    for (auto [tag, expect] : std::vector<Step>{{max - 2, max},
                                                {max - 1, max},
                                                {max, max},
                                                {std::numeric_limits<int>::min(), std::numeric_limits<int>::min()},
                                                {max, std::numeric_limits<int>::min()}}) {
        hook.onSent(r->socketId, tag, 1);
        hook.drain();
        EXPECT_EQ(r->sequence, expect) << tag;
    }
    // Every completed send counts, including those that did not move sequence.
    EXPECT_EQ(r->sentCount, 5u);
    EXPECT_EQ(nextSequence(max), std::numeric_limits<int>::min());
    // Equal tags (the emulator's way) are fine.
    hook.onSent(r->socketId, r->sequence, 1);
    hook.drain();
    EXPECT_EQ(r->sentCount, 6u);
}

TEST_F(HookFixture, OperationsAfterStopPostNothingButStillChangeTheState) {
    auto r = record();
    hook.stop();
    // After stop(), the state still changes but no request reaches the engine.
    EXPECT_EQ(hook.openSender(r).code, 0);
    EXPECT_EQ(r->state, Opening);
    EXPECT_TRUE(log->ops.empty());
}

// A listener whose owner's thread falls behind: beyond the bound the
// datagrams are dropped on the engine's thread, and the owner's log gets their
// exact count in lines at most a second apart; nothing else changes.
TEST(HookHandoff, DatagramsBeyondTheBoundAreDroppedAndCounted) {
    auto log = std::make_shared<EngineLog>();
    RecordingOwner owner;
    // With these limits, the first three datagrams waiting for the owner are kept and later ones
    // are dropped.
    QueueingHook<RecordingOwner> hook{&owner, log, comm_io::HandoffGate::Limits{3, 1 << 20}};
    core_testing::ManualScheduler time;
    std::vector<std::string> lines;
    // The manual scheduler holds the drop log's timing, so the test decides when held lines come
    // out.
    hook.setDropLog([&](const std::string& line) { lines.push_back(line); }, time.scheduler());
    auto r = boost::make_shared<UDPConnectionInfo>("Chronode Listener");
    hook.openListener(r);
    hook.onOpen(r->socketId);
    hook.drain();

    for (int i = 1; i <= 10; ++i)
        hook.onReceive(r->socketId, i, std::vector<unsigned char>(100, static_cast<unsigned char>(i)));
    // Three datagrams plus one log notice wait; the other seven datagrams were dropped on the
    // spot.
    EXPECT_EQ(hook.queued(), 4u) << "three datagrams and one notice wait";
    hook.drain();
    // The four calls are the ready from the earlier drain and three received.
    ASSERT_EQ(owner.calls.size(), 4u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(owner.calls[static_cast<std::size_t>(i)].kind, "received");
        EXPECT_EQ(owner.calls[static_cast<std::size_t>(i)].receiveSequence, i);
    }
    EXPECT_EQ(r->receivedCount, 3u);
    // 10 reported minus 3 kept = 7 dropped.
    EXPECT_EQ(hook.receiveDrops(r), 7u);
    EXPECT_EQ(lines, std::vector<std::string>{"Chronode Listener: received datagram dropped, too many still waiting "
                                              "to be handled (7 dropped since the last line)"});

    // Places are back once their datagrams ran; the next drops come in the held line.
    for (int i = 11; i <= 15; ++i)
        hook.onReceive(r->socketId, i, {});
    // The places freed up by the drain take 11, 12 and 13, and 14 and 15 are dropped. That gives 3
    // + 3 = 6 received and a sequence of 13.
    hook.drain();
    EXPECT_EQ(r->receivedCount, 6u);
    EXPECT_EQ(r->receiveSequence, 13);
    // The second batch of drops is held because the last line came less than a second ago.
    EXPECT_EQ(lines.size(), 1u);
    // Moving the manual clock forward releases the held line with the 2 drops.
    time.advance(1'000'000'000);
    EXPECT_EQ(lines.back(),
              "Chronode Listener: received datagram dropped, too many still waiting to be handled "
              "(2 dropped since the last line)");
    // The drop count keeps growing: 7 + 2 = 9.
    EXPECT_EQ(hook.receiveDrops(r), 9u);
}

// A datagram the engine could not send for its size changes neither the
// record nor the counters and calls no owner callback; the owner's log gets a
// line per endpoint at most once a second, with the exact count and the size
// of the last one.
TEST(HookOversizeSends, AreLoggedPerEndpointAndChangeNothingElse) {
    auto log = std::make_shared<EngineLog>();
    RecordingOwner owner;
    QueueingHook<RecordingOwner> hook{&owner, log};
    core_testing::ManualScheduler time;
    std::vector<std::string> lines;
    hook.setDropLog([&](const std::string& line) { lines.push_back(line); }, time.scheduler());
    auto hub = boost::make_shared<UDPConnectionInfo>("Chronode Simulation Sender");
    auto camera = boost::make_shared<UDPConnectionInfo>("Natural Point Simulation Sender");
    hook.openSender(hub);
    hook.openSender(camera);
    hook.onOpen(hub->socketId);
    hook.onOpen(camera->socketId);
    hook.onSent(hub->socketId, 7, 167);
    hook.onSendSkipped(hub->socketId, 9, 65549);
    hook.onSendSkipped(hub->socketId, 9, 65600);
    hook.onSendSkipped(hub->socketId, 9, 70000);
    hook.onSendSkipped(camera->socketId, 0, 65548);
    // Reports for an unknown socket are ignored.
    hook.onSendSkipped(99, 0, 65548);  // no such socket
    hook.drain();
    // The three calls are two readies and the one real send; skipped sends call no owner callback.
    ASSERT_EQ(owner.calls.size(), 3u);
    EXPECT_EQ(owner.calls[2].kind, "sent");
    EXPECT_EQ(hub->state, Ready);
    EXPECT_EQ(hub->sentCount, 1u);
    EXPECT_EQ(hub->sequence, 7);
    EXPECT_EQ(hook.oversizeSends(hub), 3u);
    EXPECT_EQ(hook.oversizeSends(camera), 1u);
    EXPECT_EQ(hook.receiveDrops(hub), 0u);
    // The first oversize send of each endpoint is logged at once. The hub's next two are held
    // back.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Chronode Simulation Sender: datagram of 65549 bytes not sent, too large for UDP "
                         "(1 dropped since the last line)",
                         "Natural Point Simulation Sender: datagram of 65548 bytes not sent, too large for UDP "
                         "(1 dropped since the last line)"}));
    time.advance(1'000'000'000);
    ASSERT_EQ(lines.size(), 3u);
    // The held line counts both held sends and gives the size of the last one, 70000.
    EXPECT_EQ(lines[2],
              "Chronode Simulation Sender: datagram of 70000 bytes not sent, too large for UDP "
              "(2 dropped since the last line)");
}

// Each listener has its own bound; one that floods leaves the others alone.
TEST(HookHandoff, EachListenerHasItsOwnBound) {
    auto log = std::make_shared<EngineLog>();
    RecordingOwner owner;
    // Each listener keeps at most two waiting datagrams.
    QueueingHook<RecordingOwner> hook{&owner, log, comm_io::HandoffGate::Limits{2, 1 << 20}};
    auto flood = boost::make_shared<UDPConnectionInfo>("flood");
    auto quiet = boost::make_shared<UDPConnectionInfo>("quiet");
    hook.openListener(flood);
    hook.openListener(quiet);
    hook.onOpen(flood->socketId);
    hook.onOpen(quiet->socketId);
    for (int i = 1; i <= 5; ++i)
        hook.onReceive(flood->socketId, i, {1});
    hook.onReceive(quiet->socketId, 1, {2});
    hook.onReceive(quiet->socketId, 2, {3});
    hook.drain();
    // flood keeps 2 of its 5 and drops 3; quiet's two still fit within its own bound.
    EXPECT_EQ(flood->receivedCount, 2u);
    EXPECT_EQ(quiet->receivedCount, 2u);
    EXPECT_EQ(hook.receiveDrops(flood), 3u);
    EXPECT_EQ(hook.receiveDrops(quiet), 0u);
}

}  // namespace
