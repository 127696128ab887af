// The UDP engine on real sockets on 127.0.0.1, observed through a recording
// messenger on the worker thread.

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

struct Result {
    std::string kind;
    int id = 0;
    int number = 0;  // receive number or tag
    boost::system::error_code error;
    std::vector<unsigned char> bytes;
    udp::endpoint endpoint;
};

class RecordingMessenger : public Messenger {
public:
    ~RecordingMessenger() override { stop(); }

    void onResolve(int id, const boost::system::error_code& e, ResolveResults r) override {
        add({"resolve", id, 0, e, {}, r.empty() ? udp::endpoint() : r.begin()->endpoint()});
    }
    void onOpen(int id) override { add({"open", id, 0, {}, {}, {}}); }
    void onSent(int id, int tag, std::size_t bytes) override {
        add({"sent", id, tag, {}, std::vector<unsigned char>(bytes), {}});
    }
    void onReceive(int id, int number, const std::vector<unsigned char>& d) override {
        add({"receive", id, number, {}, d, {}});
    }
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

    std::size_t count(const std::string& kind, int id) const {
        auto all = results.snapshot();
        return std::count_if(all.begin(), all.end(), [&](const Result& r) { return r.kind == kind && r.id == id; });
    }
    bool waitCount(const std::string& kind, int id, std::size_t n) {
        return results.waitFor([&](const std::vector<Result>& all) {
            return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Result& r) {
                       return r.kind == kind && r.id == id;
                   })) >= n;
        });
    }
    // Everything posted before this has run once the barrier socket opens.
    bool barrier(int id) {
        bindReceiver(id, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        return waitCount("open", id, 1);
    }

private:
    void add(Result r) {
        results.add(r);
        if (onResult)
            onResult(r);
    }
};

udp::endpoint local(std::uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }
const asio::ip::address kNone = asio::ip::address_v4::any();

TEST(UdpEngine, ResolvesNumericAddressesAndLocalhostToIPv4) {
    RecordingMessenger m;
    m.resolve("127.0.0.1", 1511, 1);
    m.resolve("localhost", 24001, 2);
    m.resolve("no-such-host.invalid", 1, 3);
    ASSERT_TRUE(m.results.waitFor([](auto& all) { return all.size() >= 3; }, 30000));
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

TEST(UdpEngine, SenderWithoutAReaderKeepsSendingInOrder) {
    RecordingMessenger m;
    m.connectSender(kNone, local(freeUdpPort()), 1);
    ASSERT_TRUE(m.waitCount("open", 1, 1));
    for (int i = 0; i < 50; ++i)
        m.send(1, std::vector<unsigned char>(10, static_cast<unsigned char>(i)), i / 2);  // pairs of equal tags
    ASSERT_TRUE(m.waitCount("sent", 1, 50));
    EXPECT_EQ(m.count("close", 1), 0u);
    int i = 0;
    for (auto& r : m.results.snapshot())
        if (r.kind == "sent") {
            EXPECT_EQ(r.number, i++ / 2);
        }
}

TEST(UdpEngine, ListenerReceivesWithNumbersAndRepliesToTheSource) {
    RecordingMessenger m;
    const auto port = freeUdpPort();
    m.bindReceiver(1, local(port));
    ASSERT_TRUE(m.waitCount("open", 1, 1));
    // Before anything arrived a reply has no destination and is dropped.
    m.send(1, {1}, 1);
    asio::io_context io;
    udp::socket peer(io, local(0));
    for (unsigned char b : {10, 11, 12})
        peer.send_to(asio::buffer(&b, 1), local(port));
    ASSERT_TRUE(m.waitCount("receive", 1, 3));
    m.send(1, {42, 43}, 9);
    unsigned char reply[8];
    udp::endpoint from;
    ASSERT_EQ(peer.receive_from(asio::buffer(reply), from), 2u);
    EXPECT_EQ(reply[0], 42);
    ASSERT_TRUE(m.waitCount("sent", 1, 1));
    ASSERT_TRUE(m.barrier(9));
    EXPECT_EQ(m.count("sent", 1), 1u) << "only the reply went out";
    EXPECT_EQ(m.count("close", 1), 0u);
    int n = 1;
    for (auto& r : m.results.snapshot())
        if (r.kind == "receive") {
            EXPECT_EQ(r.number, n);
            EXPECT_EQ(r.bytes, std::vector<unsigned char>{static_cast<unsigned char>(9 + n)});
            ++n;
        }
}

TEST(UdpEngine, OpenWithAnIdInUseIsRefusedAndTheFirstSocketStillWorks) {
    RecordingMessenger m;
    const auto port = freeUdpPort();
    m.bindReceiver(1, local(port));
    m.connectSender(kNone, local(port), 1);
    ASSERT_TRUE(m.waitCount("close", 1, 1));
    auto close = m.results.snapshot().back();
    EXPECT_EQ(close.error, makeError(CommError::IdInUse));
    EXPECT_STREQ(close.error.category().name(), "Base Comm");
    EXPECT_EQ(close.error.message(), "Base Comm Error");
    EXPECT_NE(close.error, vexmark::comm::makeError(CommError::IdInUse)) << "the engines' categories differ";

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
    m.close(1);
    m.send(42, {1}, 1);
    m.close(42);
    ASSERT_TRUE(m.barrier(9));
    EXPECT_EQ(m.count("close", 1), 1u);
    auto all = m.results.snapshot();
    auto close = std::find_if(all.begin(), all.end(), [](auto& r) { return r.kind == "close"; });
    EXPECT_EQ(close->error, boost::system::error_code(0, boost::system::system_category()));
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](auto& r) { return r.id == 42; }));
    // Once the close is through, the id can be opened again.
    m.bindReceiver(1, local(0));
    ASSERT_TRUE(m.waitCount("open", 1, 2));
}

// A datagram whose receive completed while a close waited in the queue must
// not be reported after the close.
TEST(UdpEngine, NoResultAfterTheClose) {
    RecordingMessenger m;
    const auto port = freeUdpPort();
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> blocked;
    m.onResult = [&, released](const Result& r) {
        if (r.kind == "receive" && r.number == 1) {
            blocked.set_value();
            released.wait();  // hold the worker inside the first result
        }
    };
    m.bindReceiver(1, local(port));
    ASSERT_TRUE(m.waitCount("open", 1, 1));
    asio::io_context io;
    udp::socket peer(io, local(0));
    unsigned char b = 1;
    peer.send_to(asio::buffer(&b, 1), local(port));
    ASSERT_EQ(blocked.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    peer.send_to(asio::buffer(&b, 1), local(port));  // waits in the socket; read at once on release
    m.close(1);
    release.set_value();
    ASSERT_TRUE(m.barrier(9));
    auto all = m.results.snapshot();
    auto close = std::find_if(all.begin(), all.end(), [](auto& r) { return r.kind == "close" && r.id == 1; });
    ASSERT_NE(close, all.end());
    EXPECT_TRUE(std::none_of(close, all.end(), [](auto& r) { return r.id == 1 && r.kind != "close"; }));
    EXPECT_EQ(m.count("close", 1), 1u);
}

TEST(UdpEngine, StopWithPendingWorkReportsNothingAfterwards) {
    RecordingMessenger m;
    const auto port = freeUdpPort();
    m.bindReceiver(1, local(port));
    m.connectSender(kNone, local(port), 2);
    ASSERT_TRUE(m.waitCount("open", 2, 1));
    for (int i = 0; i < 200; ++i)
        m.send(2, std::vector<unsigned char>(1000, 1), i);
    m.resolve("localhost", 1, 77);
    m.stop();
    EXPECT_TRUE(m.stopped());
    const auto n = m.results.snapshot().size();
    m.send(2, {1}, 1);
    m.bindReceiver(3, local(0));
    m.close(1);
    m.stop();
    EXPECT_EQ(m.results.snapshot().size(), n);
}

TEST(UdpEngine, MulticastListenerOnAnInterfaceAddressHearsASameMachineSender) {
    RecordingMessenger m;
    const auto port = freeUdpPort();
    const auto group = asio::ip::make_address("239.255.77.41");
    m.bindMulticastReceiver(group, 1, local(port));
    ASSERT_TRUE(m.results.waitFor([](auto& all) { return !all.empty(); }));
    if (m.count("close", 1))
        GTEST_SKIP() << "this machine does not allow joining a group on the loopback interface";
    ASSERT_EQ(m.count("open", 1), 1u);
    m.connectSender(asio::ip::make_address("127.0.0.1"), udp::endpoint(group, port), 2);
    ASSERT_TRUE(m.waitCount("open", 2, 1));
    for (int i = 0; i < 3; ++i)
        m.send(2, {static_cast<unsigned char>(i)}, i);
    ASSERT_TRUE(m.waitCount("receive", 1, 3));
    EXPECT_EQ(m.count("close", 1), 0u);
}

}  // namespace
