// The processor behind the real messenger and its Qt delivery, on 127.0.0.1:
// every packet in gives one packet out, handled on the GUI thread, in order.

#include "platform/testing/test_app.h"
#include "relay/engine/motion_packet_processor.h"
#include "relay/engine/qt_messenger.h"
#include "relay/engine/tests/test_support.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace relay;
using namespace relay_test;
using boost::asio::ip::udp;
using platform::testing::app;
using platform::testing::waitFor;

// Owns the messenger and the processor. Their completions come back as Qt events, run by the event
// filter the Relay installs on itself.
class Relay : public QObject {
public:
    Relay() {
        // Every event posted to this object passes through runCommQEvent before ordinary handling.
        installEventFilter(this);
        // Little-endian output, which drain reads with the lowest byte first.
        config.integerBigEndian = false;
        // Writers are built after the configuration change, as in the processor tests.
        processor.createWriters();
    }

    void onConnectionResolved(const udp_comm::ConnectionPtr&, const boost::system::error_code&) {}
    void onConnectionReady(const udp_comm::ConnectionPtr&) {}
    void onDatagramSent(const udp_comm::ConnectionPtr&) {}
    void onDatagramReceived(const udp_comm::ConnectionPtr& record, const std::vector<unsigned char>& datagram) {
        // Stays true only if every datagram arrives on the thread that built the Relay.
        onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
        // Only the listener's record feeds the processor.
        if (record == input)
            processor.processPacket(datagram);
    }
    void onConnectionClosed(const udp_comm::ConnectionPtr&, const boost::system::error_code&) {}

    // True for events it ran, so Qt delivers them no further.
    bool eventFilter(QObject*, QEvent* event) override { return UDP::runCommQEvent(event); }

    SysConfig config;
    TrackablesList list;
    // Declared before output and processor: members start in declaration order, and the
    // processor's send function takes the messenger and output when it is built.
    UDP::QtMessenger<Relay> messenger{this, this};
    udp_comm::ConnectionPtr input = boost::make_shared<udp_comm::UDPConnectionInfo>("Motion Listener");
    udp_comm::ConnectionPtr output = boost::make_shared<udp_comm::UDPConnectionInfo>("Third Party Motion Sender");
    MotionPacketProcessor processor{config, list, sendThrough(messenger, output)};
    // Taken at construction, on the test's thread.
    std::thread::id gui = std::this_thread::get_id();
    bool onGuiThread = true;
};

TEST(RelayLoopback, ThousandPacketsInGiveThousandOutInOrder) {
    app();
    boost::asio::io_context io;
    udp::socket sink(io, udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
    // Non-blocking, so receive_from fails at once when nothing waits and drain returns.
    sink.non_blocking(true);
    udp::socket source(io, udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));

    Relay relay;
    // Port 0: the system picks, the messenger records it in the listener's record.
    ASSERT_TRUE(relay.messenger.startListener(relay.input, "127.0.0.1", 0, "").accepted());
    ASSERT_TRUE(relay.messenger.startSender(relay.output, "127.0.0.1", sink.local_endpoint().port(), "").accepted());
    ASSERT_TRUE(
        waitFor([&] { return relay.input->state == udp_comm::Ready && relay.output->state == udp_comm::Ready; }));
    // A nonzero port shows the port the system chose was written back into the listener's record.
    ASSERT_NE(relay.input->boundPort, 0);

    const udp::endpoint to(boost::asio::ip::make_address_v4("127.0.0.1"), relay.input->boundPort);
    std::vector<std::uint32_t> ids;
    std::vector<std::uint8_t> buffer(65536);
    // Reads every datagram waiting on the sink and keeps each one's packet ID.
    auto drain = [&] {
        boost::system::error_code ec;
        udp::endpoint from;
        for (;;) {
            const std::size_t n = sink.receive_from(boost::asio::buffer(buffer), from, 0, ec);
            if (ec)
                return;
            EXPECT_GE(n, 18u);
            // Packet ID as a little-endian 32-bit value at bytes 6..9.
            ids.push_back(buffer[6] | buffer[7] << 8 | buffer[8] << 16 | static_cast<std::uint32_t>(buffer[9]) << 24);
        }
    };
    constexpr std::uint32_t kPackets = 1000;
    for (std::uint32_t i = 1; i <= kPackets; ++i) {
        const Bytes packet = InputPacket().module("7", i).centroid(i * 0.001, 0, 0).endModule().finish();
        source.send_to(boost::asio::buffer(packet), to);
        // Keep a bounded number in flight so no socket buffer overflows.
        if (i % 50 == 0) {
            // Every 50 packets, waits until all of them have come back before sending more.
            ASSERT_TRUE(waitFor([&] {
                drain();
                return ids.size() == i;
            })) << i;
        }
    }
    // The send count catches up only after the last completion has run.
    ASSERT_TRUE(waitFor([&] { return relay.output->sentCount == kPackets; }));
    EXPECT_EQ(relay.input->receivedCount, kPackets);
    EXPECT_EQ(relay.output->sequence, static_cast<int>(kPackets));
    ASSERT_EQ(ids.size(), kPackets);
    for (std::uint32_t i = 0; i < kPackets; ++i)
        ASSERT_EQ(ids[i], i + 1);
    EXPECT_TRUE(relay.onGuiThread);
    // Every packet names module "7", so one trackable is learned.
    EXPECT_EQ(relay.list.size(), 1u);
    relay.messenger.stop();
}

// Other events pass the filter untouched; an event of a gone messenger
// frees its carrier without running it.
TEST(RelayDelivery, TheFilterTakesOnlyItsOwnEvents) {
    app();
    QEvent other(QEvent::User);
    // Both a foreign event type and a null pointer are refused.
    EXPECT_FALSE(UDP::runCommQEvent(&other));
    EXPECT_FALSE(UDP::runCommQEvent(nullptr));
    bool ran = false;
    auto alive = std::make_shared<int>(0);
    auto call = [&ran] { ran = true; };
    UDP::CommQEvent live(udp_comm::makeCarrier(call), &udp_comm::CompletionCarrier<decltype(call)>::invoke, alive);
    // The carrier event's type number.
    EXPECT_EQ(live.type(), 1101);
    EXPECT_TRUE(UDP::runCommQEvent(&live));
    EXPECT_TRUE(ran);
    ran = false;
    UDP::CommQEvent gone(udp_comm::makeCarrier(call), &udp_comm::CompletionCarrier<decltype(call)>::invoke,
                         std::weak_ptr<void>());
    // Still reported as handled, though the call does not run.
    EXPECT_TRUE(UDP::runCommQEvent(&gone));
    EXPECT_FALSE(ran);
}

}  // namespace
