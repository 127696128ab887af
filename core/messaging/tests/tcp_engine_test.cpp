// The TCP engine on real sockets on 127.0.0.1 against a hand-driven peer,
// observed through a recording messenger on the worker thread. Names are
// looked up by a stand-in that never leaves this machine.

#include "core/messaging/comm_error.h"
#include "core/messaging/net_policy.h"
#include "core/messaging/tcp_base_comm.h"
#include "core/messaging/tcp_messenger.h"
#include "core/messaging/tests/test_support.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>

namespace {

using namespace messaging_test;
using namespace vexmark::comm;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A flat copy of one event, kept after the event itself is freed. number and bytes are filled only
// for the types noted beside them. The default type of -1 is what last() returns when nothing
// matches.
struct Ev {
    int type = -1;
    int id = 0;
    int number = 0;  // readSequence or tag
    int bytes = 0;   // payloadBytes
    boost::system::error_code error;
    std::string payload;
    tcp::endpoint endpoint;
};

class RecordingMessenger : public Messenger {
public:
    explicit RecordingMessenger(const EngineFactory& factory = makeBaseCommWith(standInLookup()))
        : Messenger(factory) {}
    ~RecordingMessenger() override { stop(); }

    // Copies the fields that matter for each event type. Types not listed, such as a connect, keep
    // only their type and id.
    void post(std::unique_ptr<EventBase> event) override {
        Ev e;
        e.type = event->type();
        e.id = event->id;
        if (auto* r = dynamic_cast<EventResolve*>(event.get())) {
            e.error = r->error;
            e.endpoint = r->endpoint;
        } else if (auto* w = dynamic_cast<EventWrite*>(event.get())) {
            e.number = w->tag;
            e.bytes = w->payloadBytes;
        } else if (auto* rc = dynamic_cast<EventReceive*>(event.get())) {
            e.number = rc->readSequence;
            e.payload.assign(rc->payload.begin(), rc->payload.end());
        } else if (auto* c = dynamic_cast<EventCloseConnection*>(event.get())) {
            // Every close seen in these tests carries reason -1; only the error code tells the
            // closes apart.
            EXPECT_EQ(c->reason, -1);
            e.error = c->error;
        }
        events.add(e);
        // The hook runs on the same thread after recording, so a hook that blocks stalls later
        // events, as at the reuse test, and one that throws is at the last test.
        if (onEvent)
            onEvent(e);
    }

    std::function<void(const Ev&)> onEvent;
    Recorder<Ev> events;

    std::size_t count(int type, int id) const {
        auto all = events.snapshot();
        return std::count_if(all.begin(), all.end(), [&](const Ev& e) { return e.type == type && e.id == id; });
    }
    // Waits until at least n events of this type and id are recorded, giving up after timeoutMs,
    // 5000 by default.
    bool waitCount(int type, int id, std::size_t n, int timeoutMs = 5000) {
        return events.waitFor(
            [&](const std::vector<Ev>& all) {
                return static_cast<std::size_t>(std::count_if(
                           all.begin(), all.end(), [&](const Ev& e) { return e.type == type && e.id == id; })) >= n;
            },
            timeoutMs);
    }
    // Everything posted before has run once this numeric lookup reports.
    bool barrier(int requestId) {
        resolve("127.0.0.1", 1, requestId);
        return waitCount(ResolveEventType, requestId, 1);
    }
    // Searches from the end, so the most recent matching event wins. An empty default Ev is
    // returned when none matches.
    Ev last(int type, int id) const {
        auto all = events.snapshot();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->type == type && it->id == id)
                return *it;
        return {};
    }
};

// The controller's side of the link, driven by the test; every step bounded.
using Peer = TcpPeer;

// Builds the 24-byte header followed by the payload. For "abc", the length bytes are 0, 0, 0, 3
// and the frame is 27 bytes long.
std::vector<unsigned char> frameBytes(const std::string& payload) {
    // Written out by hand: signature, 1, 0, 1, big-endian length, nine zeros.
    std::vector<unsigned char> f{'M', 'O', 'R', 'L', 'C', 'O', 'M', 'M', 1, 0, 1};
    const auto n = static_cast<std::uint32_t>(payload.size());
    f.insert(f.end(), {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                       static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    f.insert(f.end(), 9, 0);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// A zero code in the system category, which is the error a close requested by the owner reports.
const boost::system::error_code kRequested(0, boost::system::system_category());

TEST(TcpEngine, ResolvesNumericAndFailsUnknownNames) {
    RecordingMessenger m;
    m.resolve("127.0.0.1", 12000, 1);
    m.resolve("no-such-host.invalid", 12000, 2);
    // The two results are awaited in the opposite order to the requests, so the test does not
    // depend on which lookup reports first.
    ASSERT_TRUE(m.waitCount(ResolveEventType, 2, 1));
    ASSERT_TRUE(m.waitCount(ResolveEventType, 1, 1));
    EXPECT_EQ(m.last(ResolveEventType, 1).endpoint, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 12000));
    auto failed = m.last(ResolveEventType, 2);
    EXPECT_TRUE(failed.error);
    // A failed lookup still reports an endpoint: the any address with port 0.
    EXPECT_EQ(failed.endpoint, tcp::endpoint(asio::ip::address_v4::any(), 0));
}

TEST(TcpEngine, FramesTravelBothWaysWithNumbersTagsAndExactBytes) {
    RecordingMessenger m;
    Peer peer;
    m.connect(peer.endpoint(), 1);
    peer.accept();
    ASSERT_TRUE(m.waitCount(ConnectEventType, 1, 1));

    auto two = frameBytes("abc");
    auto empty = frameBytes("");
    two.insert(two.end(), empty.begin(), empty.end());
    // Both frames go in one write, the second one empty. Receive numbers start at 1 for each
    // connection, after the connect event.
    peer.write(two);
    ASSERT_TRUE(m.waitCount(ReceiveEventType, 1, 2));
    auto all = m.events.snapshot();
    EXPECT_EQ(all[0].type, ConnectEventType);
    EXPECT_EQ(all[1].number, 1);
    EXPECT_EQ(all[1].payload, "abc");
    EXPECT_EQ(all[2].number, 2);
    EXPECT_EQ(all[2].payload, "");

    std::vector<char> payload(300);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i);
    // send returns an error code, and false means the payload was queued.
    EXPECT_FALSE(m.send(payload, 1, 7));
    auto got = peer.read(24 + 300);
    // The header the engine must write for this 300-byte payload, compared byte for byte with the
    // first 24 bytes read.
    const std::vector<unsigned char> header{0x4D, 0x4F, 0x52, 0x4C, 0x43, 0x4F, 0x4D, 0x4D, 0x01, 0x00, 0x01, 0x00,
                                            0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.begin() + 24), header);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), got.begin() + 24,
                           [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
    ASSERT_TRUE(m.waitCount(WriteEventType, 1, 1));
    EXPECT_EQ(m.last(WriteEventType, 1).number, 7);
    // The write event reports the owner's tag and the payload's size, without the 24 header bytes.
    EXPECT_EQ(m.last(WriteEventType, 1).bytes, 300);
}

TEST(TcpEngine, AStreamSplitAtEveryByteBoundaryYieldsTheSameFrames) {
    RecordingMessenger m;
    Peer peer;
    m.connect(peer.endpoint(), 1);
    peer.accept();
    auto stream = frameBytes("hello");
    auto second = frameBytes("xyz");
    stream.insert(stream.end(), second.begin(), second.end());
    // For each split point k from 0 to the full size, the stream goes out as two writes. At k = 0
    // and k = size one of the two writes is empty.
    for (std::size_t k = 0; k <= stream.size(); ++k) {
        peer.write(std::vector<unsigned char>(stream.begin(), stream.begin() + k));
        peer.write(std::vector<unsigned char>(stream.begin() + k, stream.end()));
    }
    // A last pass writes one byte at a time.
    for (unsigned char b : stream)
        peer.write({b});
    // The stream is 29 + 27 = 56 bytes long. The 57 split passes give two frames each and the
    // byte-by-byte pass gives two more: 2 × 58 = 116.
    const std::size_t frames = 2 * (stream.size() + 2);
    ASSERT_TRUE(m.waitCount(ReceiveEventType, 1, frames));
    int n = 0;
    for (auto& e : m.events.snapshot()) {
        if (e.type != ReceiveEventType)
            continue;
        EXPECT_EQ(e.payload, n % 2 ? "xyz" : "hello");
        // Numbers run on across every pass without a reset, and the payloads alternate, "hello" on
        // even counts and "xyz" on odd ones.
        EXPECT_EQ(e.number, ++n);
    }
    EXPECT_EQ(m.count(CloseConnectionEventType, 1), 0u);
}

// An owner's thread that does not get round to its events: they are kept,
// with their places at the hand-off, until the test lets them go.
class HoldingMessenger : public RecordingMessenger {
public:
    // Passes the gate limits on to the engine, so the number of frames that may wait for this
    // messenger is bounded.
    explicit HoldingMessenger(comm_io::HandoffGate::Limits limits)
        : RecordingMessenger(makeBaseCommWith(standInLookup(), limits)) {}
    ~HoldingMessenger() override { stop(); }

    // Keeps the event instead of recording it. The receives held since the last release are
    // counted, and their peak is kept.
    void post(std::unique_ptr<EventBase> event) override {
        {
            std::lock_guard lock(mutex_);
            if (event->type() == ReceiveEventType)
                maxHeld_ = std::max(maxHeld_, ++heldReceives_);
            held_.push_back(std::move(event));
        }
    }
    void release() {
        std::vector<std::unique_ptr<EventBase>> events;
        {
            std::lock_guard lock(mutex_);
            // The held events are swapped out under the lock and posted after it is released, so
            // recording and freeing them never hold mutex_.
            events.swap(held_);
            heldReceives_ = 0;
        }
        for (auto& e : events)
            RecordingMessenger::post(std::move(e));
    }
    std::size_t maxHeld() {
        std::lock_guard lock(mutex_);
        return maxHeld_;
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<EventBase>> held_;
    std::size_t heldReceives_ = 0;
    std::size_t maxHeld_ = 0;
};

// While its frames wait for the owner's thread the link stops reading; the
// peer's frames wait in the network and none is lost.
TEST(TcpEngine, FramesWaitingForTheOwnerAreBoundedAndNoneIsLost) {
    // At most eight events may wait at the hand-off, with up to 1 MiB of bytes.
    HoldingMessenger m({8, 1 << 20});
    Peer peer;
    m.connect(peer.endpoint(), 1);
    peer.accept();
    std::vector<unsigned char> stream;
    for (int i = 0; i < 50; ++i) {
        const auto f = frameBytes("frame " + std::to_string(i));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    peer.write(stream);
    // The eighth frame fills the gate (all fifty are in the network by then).
    ASSERT_TRUE(pollUntil([&] { return m.maxHeld() >= 8; }));
    ASSERT_TRUE(pollUntil([&] {
        // Each release gives the held places back so reading can go on, and the loop repeats until
        // all fifty frames are recorded.
        m.release();
        return m.count(ReceiveEventType, 1) == 50;
    }));
    // Even with fifty frames ready in the network, no more than eight receives were ever held at
    // once.
    EXPECT_LE(m.maxHeld(), 8u);
    int n = 0;
    for (const auto& e : m.events.snapshot()) {
        if (e.type != ReceiveEventType)
            continue;
        EXPECT_EQ(e.payload, "frame " + std::to_string(n));
        EXPECT_EQ(e.number, ++n);
    }
    EXPECT_EQ(m.count(CloseConnectionEventType, 1), 0u);
}

// A peer that stops reading while frames keep coming: the write queue passes
// its bound and the link is closed, as for any other link error.
TEST(TcpEngine, APeerThatStopsReadingIsClosedWhenTheWriteQueuePassesItsBound) {
    RecordingMessenger m;
    Peer peer;
    peer.acceptor.set_option(asio::socket_base::receive_buffer_size(4096));  // the network holds little
    m.connect(peer.endpoint(), 1);
    peer.accept();
    ASSERT_TRUE(m.waitCount(ConnectEventType, 1, 1));
    const std::vector<char> payload(1 << 20, 'x');
    // Twice the write queue's bound in 1 MiB frames, so the queue must pass its bound even after
    // the small network buffers take their share.
    const std::size_t frames = 2 * BaseComm::kWriteQueueLimitBytes / payload.size();
    for (std::size_t i = 0; i < frames; ++i)
        EXPECT_FALSE(m.send(payload, 1, static_cast<int>(i + 1)));
    ASSERT_TRUE(m.waitCount(CloseConnectionEventType, 1, 1));
    const auto close = m.last(CloseConnectionEventType, 1);
    EXPECT_EQ(close.error, makeError(CommError::WriteQueueFull));
    EXPECT_EQ(close.error.message(), "Write queue full: the peer does not read");
    // Frames still queued when the link closed never get a write event.
    EXPECT_LT(m.count(WriteEventType, 1), frames);
}

// The byte offset in the header to overwrite, and the value to put there.
struct BadHeaderCase {
    const char* label;
    std::size_t at;
    unsigned char value;
};

// Lets the test framework print each case by its label.
void PrintTo(const BadHeaderCase& c, std::ostream* os) { *os << c.label; }

class TcpBadHeader : public ::testing::TestWithParam<BadHeaderCase> {};

TEST_P(TcpBadHeader, ClosesTheLinkWithCommError6AndNothingAfter) {
    RecordingMessenger m;
    Peer peer;
    m.connect(peer.endpoint(), 1);
    peer.accept();
    auto f = frameBytes("");
    // Corrupts one byte of an empty frame's header.
    f[GetParam().at] = GetParam().value;
    peer.write(f);
    // A valid frame that follows must never be reported once the header is refused.
    peer.write(frameBytes("after"));
    ASSERT_TRUE(m.waitCount(CloseConnectionEventType, 1, 1));
    auto close = m.last(CloseConnectionEventType, 1);
    EXPECT_EQ(close.error, vexmark::comm::makeError(CommError::BadFrameHeader));
    EXPECT_EQ(close.error.value(), 6);
    EXPECT_STREQ(close.error.category().name(), "Base Comm");
    // The barrier makes sure any late receive would already be recorded before the counts are
    // read.
    ASSERT_TRUE(m.barrier(99));
    EXPECT_EQ(m.count(ReceiveEventType, 1), 0u);
    EXPECT_EQ(m.count(CloseConnectionEventType, 1), 1u);
    // The peer sees the link go.
    std::vector<unsigned char> b(1);
    // A read error other than timed_out shows the engine closed the socket rather than just going
    // quiet.
    const auto ec = peer.tryRead(b);
    EXPECT_TRUE(ec);
    EXPECT_NE(ec, asio::error::timed_out);
}

INSTANTIATE_TEST_SUITE_P(TcpEngine, TcpBadHeader,
                         ::testing::Values(BadHeaderCase{"LengthOverTheLimit", 12, 0x11},  // 0x00110000
                                           BadHeaderCase{"WrongSignature", 2, 'X'},
                                           BadHeaderCase{"Byte9NotZero", 9, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(TcpEngine, LengthAtTheLimitIsAccepted) {
    RecordingMessenger m;
    Peer peer;
    m.connect(peer.endpoint(), 1);
    peer.accept();
    // 1048576 bytes is exactly the limit, so the length bound is inclusive.
    peer.write(frameBytes(std::string(1048576, 'q')));
    ASSERT_TRUE(m.waitCount(ReceiveEventType, 1, 1));
    EXPECT_EQ(m.last(ReceiveEventType, 1).payload.size(), 1048576u);
}

TEST(TcpEngine, ConnectToAClosedPortReportsRefused) {
    RecordingMessenger m;
    RefusingTcpPort closed;
    m.connect(closed.endpoint(), 1);
    ASSERT_TRUE(m.waitCount(CloseConnectionEventType, 1, 1));
    EXPECT_EQ(m.last(CloseConnectionEventType, 1).error, asio::error::connection_refused);
    // A refused connect gives only the close event, with no connect event before it.
    EXPECT_EQ(m.count(ConnectEventType, 1), 0u);
}

TEST(TcpEngine, PeerClosingReportsEndOfFile) {
    RecordingMessenger m;
    Peer peer;
    m.connect(peer.endpoint(), 1);
    peer.accept();
    ASSERT_TRUE(m.waitCount(ConnectEventType, 1, 1));
    peer.socket.close();
    ASSERT_TRUE(m.waitCount(CloseConnectionEventType, 1, 1));
    EXPECT_EQ(m.last(CloseConnectionEventType, 1).error, asio::error::eof);
}

TEST(TcpEngine, ConnectWithAnIdInUseIsRefusedAndTheFirstLinkStillWorks) {
    RecordingMessenger m;
    Peer peer;
    m.connect(peer.endpoint(), 1);
    // The second connect with the same id is refused while the first one is still pending. The
    // refusal's close event does not end the first link.
    m.connect(peer.endpoint(), 1);
    ASSERT_TRUE(m.waitCount(CloseConnectionEventType, 1, 1));
    EXPECT_EQ(m.last(CloseConnectionEventType, 1).error, vexmark::comm::makeError(CommError::IdInUse));
    peer.accept();
    peer.write(frameBytes("still"));
    ASSERT_TRUE(m.waitCount(ReceiveEventType, 1, 1));
    EXPECT_EQ(m.last(ReceiveEventType, 1).payload, "still");
}

TEST(TcpEngine, CloseTwiceGivesOneCloseAndUnknownIdsDoNothing) {
    RecordingMessenger m;
    Peer peer;
    m.connect(peer.endpoint(), 1);
    peer.accept();
    ASSERT_TRUE(m.waitCount(ConnectEventType, 1, 1));
    m.close(1);
    m.close(1);
    // Id 5 was never connected, so this send and the close after it produce no event at all.
    m.send({'x'}, 5, 1);
    m.close(5);
    ASSERT_TRUE(m.barrier(99));
    EXPECT_EQ(m.count(CloseConnectionEventType, 1), 1u);
    EXPECT_EQ(m.last(CloseConnectionEventType, 1).error, kRequested);
    auto all = m.events.snapshot();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const Ev& e) { return e.id == 5; }));
}

// Frames already read when a close runs must not be reported after it, also
// when the same id is connected again at once.
TEST(TcpEngine, NoEventAfterTheCloseEvenWhenTheIdIsReused) {
    RecordingMessenger m;
    Peer peer;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> blocked;
    std::atomic<bool> once{false};
    // The first receive blocks the worker thread until the test releases it. The wait is bounded
    // so a failing test cannot hang.
    m.onEvent = [&, released](const Ev& e) {
        if (e.type == ReceiveEventType && !once.exchange(true)) {
            blocked.set_value();
            released.wait_for(kWaitLimit);
        }
    };
    m.connect(peer.endpoint(), 1);
    peer.accept();
    peer.write(frameBytes("one"));
    ASSERT_EQ(blocked.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The empty frame needs only its header to complete, and "three" follows it in the same write.
    auto more = frameBytes("");  // complete as soon as its header is read
    auto third = frameBytes("three");
    more.insert(more.end(), third.begin(), third.end());
    peer.write(more);
    // The close is requested while the worker is stalled inside the first receive, after further
    // frames were written.
    m.close(1);
    release.set_value();
    ASSERT_TRUE(m.waitCount(CloseConnectionEventType, 1, 1));
    EXPECT_EQ(m.last(CloseConnectionEventType, 1).error, kRequested);
    // The owner connects again once it has seen the close.
    Peer second;
    m.connect(second.endpoint(), 1);
    second.accept();
    second.write(frameBytes("new"));
    ASSERT_TRUE(m.waitCount(ReceiveEventType, 1, 2));
    ASSERT_TRUE(m.barrier(99));
    auto all = m.events.snapshot();
    auto close = std::find_if(all.begin(), all.end(), [](const Ev& e) { return e.type == CloseConnectionEventType; });
    ASSERT_NE(close, all.end());
    // The event right after the close must be the new link's connect, with nothing from the old
    // link in between.
    ASSERT_NE(close + 1, all.end());
    EXPECT_EQ((close + 1)->type, ConnectEventType) << "an event of the closed link came after its close";
    EXPECT_EQ(m.count(ReceiveEventType, 1), 2u) << "only the first frame of the old link and the new one";
    EXPECT_EQ(m.last(ReceiveEventType, 1).payload, "new");
    EXPECT_EQ(m.last(ReceiveEventType, 1).number, 1) << "frames are numbered per connection";
}

TEST(TcpEngine, SendsBeforeTheConnectionCompletesWaitAndLeaveInOrder) {
    RecordingMessenger m;
    Peer peer;
    m.connect(peer.endpoint(), 1);
    m.send({'a'}, 1, 1);
    m.send({'b', 'c'}, 1, 2);
    peer.accept();
    // Each frame is a 24-byte header plus its payload, so 'a' is at offset 24 and 'b' is at 24 + 1
    // + 24 = 49.
    auto got = peer.read(24 + 1 + 24 + 2);
    EXPECT_EQ(got[24], 'a');
    EXPECT_EQ(got[49], 'b');
    ASSERT_TRUE(m.waitCount(WriteEventType, 1, 2));
    auto all = m.events.snapshot();
    EXPECT_EQ(all[0].type, ConnectEventType);
    EXPECT_EQ(all[1].number, 1);
    EXPECT_EQ(all[2].number, 2);
    EXPECT_EQ(all[2].bytes, 2);
}

TEST(TcpEngine, APayloadOverTheLimitIsRefusedWithoutAFrame) {
    RecordingMessenger m;
    Peer peer;
    m.connect(peer.endpoint(), 1);
    peer.accept();
    // One byte over the limit is refused at once with message_size, and nothing is written.
    EXPECT_EQ(m.send(std::vector<char>(1048577), 1, 1), asio::error::message_size);
    EXPECT_FALSE(m.send(std::vector<char>(1048576), 1, 2));
    auto got = peer.read(24);
    // Offset 12 holds 0x10 for a length of 1048576, so the refused payload left no frame ahead of
    // it.
    EXPECT_EQ(got[12], 0x10) << "the first frame on the wire is the one at the limit";
    // The payload is drained so the write can complete and report its tag.
    peer.read(1048576);
    ASSERT_TRUE(m.waitCount(WriteEventType, 1, 1));
    EXPECT_EQ(m.last(WriteEventType, 1).number, 2);
    EXPECT_EQ(m.count(CloseConnectionEventType, 1), 0u);
}

TEST(TcpEngine, StopWithPendingWorkReportsNothingAfterwards) {
    RecordingMessenger m;
    Peer peer;
    m.connect(peer.endpoint(), 1);
    peer.accept();
    ASSERT_TRUE(m.waitCount(ConnectEventType, 1, 1));
    // 50 × 100000 bytes is 5000000 bytes, more than this peer ever reads.
    for (int i = 0; i < 50; ++i)
        m.send(std::vector<char>(100000, 'z'), 1, i);  // more than the peer reads
    m.stop();
    // Events recorded after the stop would raise this count, and the calls below must add none.
    const auto n = m.events.snapshot().size();
    m.send({'a'}, 1, 1);
    m.connect(peer.endpoint(), 2);
    m.close(1);
    EXPECT_EQ(m.events.snapshot().size(), n);
}

TEST(TcpEngine, LinkOptionsAreNoDelayFastKeepAliveAndShortConnectAttempts) {
    Peer peer;
    asio::io_context io;
    tcp::socket s(io);
    // A plain socket is connected with a time bound and closed on timeout, then given the engine's
    // options, which are read back with getsockopt.
    require(runBounded(
                io, [&](auto handler) { s.async_connect(peer.endpoint(), handler); }, [&] { s.close(); }),
            "connect");
    comm_net::limitConnectAttempts(s);
    comm_net::applyLinkOptions(s);
    auto get = [&](int level, int name) {
        int v = -1;
        socklen_t len = sizeof v;
        getsockopt(s.native_handle(), level, name, &v, &len);
        return v;
    };
    EXPECT_EQ(get(IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(get(SOL_SOCKET, SO_KEEPALIVE), 1);
    // Keep-alive probes start after 5 idle seconds and repeat each second, up to 10 times, so a
    // silent peer is given up after about 5 + 10 × 1 = 15 seconds.
    EXPECT_EQ(get(IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(get(IPPROTO_TCP, TCP_KEEPINTVL), 1);
    EXPECT_EQ(get(IPPROTO_TCP, TCP_KEEPCNT), 10);
    // TCP_SYNCNT limits how many times the connection request is sent again.
    EXPECT_EQ(get(IPPROTO_TCP, TCP_SYNCNT), 4);
}

// A stop, and so a destructor, never waits for a name lookup: the lookup is
// abandoned and its result dropped, whatever the name server takes.
constexpr auto kSlowLookup = std::chrono::seconds(3);
// Far below the 3 s the slow lookup takes, so passing proves the stop did not wait for the lookup.
constexpr auto kStopBound = std::chrono::milliseconds(500);

TEST(TcpEngine, StopReturnsAtOnceWhileANameLookupRuns) {
    auto calls = std::make_shared<LookupCalls>();
    RecordingMessenger m(makeBaseCommWith(standInLookup({{"controller", "127.0.0.1"}}, kSlowLookup, calls)));
    m.resolve("controller", 12000, 1);
    ASSERT_TRUE(pollUntil([&] { return calls->started == 1; }));
    const auto start = std::chrono::steady_clock::now();
    m.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStopBound);
    EXPECT_EQ(calls->finished, 0) << "the stop came back before the lookup";
    // The abandoned lookup never reports, not even later.
    EXPECT_EQ(m.count(ResolveEventType, 1), 0u);
}

TEST(TcpEngine, DestroyingTheMessengerDoesNotWaitForANameLookup) {
    auto calls = std::make_shared<LookupCalls>();
    auto m = std::make_unique<RecordingMessenger>(
        makeBaseCommWith(standInLookup({{"controller", "127.0.0.1"}}, kSlowLookup, calls)));
    m->resolve("controller", 12000, 1);
    ASSERT_TRUE(pollUntil([&] { return calls->started == 1; }));
    const auto start = std::chrono::steady_clock::now();
    m.reset();
    // The destructor stops the engine, so it is bound by the same limit as an explicit stop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStopBound);
}

TEST(TcpEngine, ALookupThatTakesTimeStillReportsItsAddress) {
    // A 50 ms delay checks that a lookup that completes later still delivers its address.
    RecordingMessenger m(makeBaseCommWith(standInLookup({{"controller", "127.0.0.1"}}, std::chrono::milliseconds(50))));
    m.resolve("controller", 12000, 1);
    ASSERT_TRUE(m.waitCount(ResolveEventType, 1, 1));
    EXPECT_FALSE(m.last(ResolveEventType, 1).error);
    EXPECT_EQ(m.last(ResolveEventType, 1).endpoint, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 12000));
}

// An exception out of a handler (here the messenger's, out of memory) is
// logged and the worker runs on.
TEST(TcpEngine, AHandlerThatThrowsIsLoggedAndTheWorkerGoesOn) {
    CapturedLog log;
    RecordingMessenger m;
    // Every event for id 1 throws inside the messenger's post on the worker thread.
    m.onEvent = [](const Ev& e) {
        if (e.id == 1)
            throw std::bad_alloc();
    };
    m.resolve("127.0.0.1", 1, 1);
    // The barrier's own lookup reporting proves the worker ran on after the throw.
    ASSERT_TRUE(m.barrier(2));
    ASSERT_TRUE(log.lines.waitFor([](auto& all) { return !all.empty(); }));
    EXPECT_EQ(log.lines.snapshot(),
              std::vector<std::string>{"I/O worker: a handler threw (std::bad_alloc); the worker goes on"});
    Peer peer;
    // A new link on a fresh id after the throw still connects and receives.
    m.connect(peer.endpoint(), 3);
    peer.accept();
    peer.write(frameBytes("still"));
    ASSERT_TRUE(m.waitCount(ReceiveEventType, 3, 1));
}

}  // namespace
