/*
 * Checks HubCommands in four ways. The power-mode and summary datagrams are compared byte for byte
 * for several hub ids and starting sequences. Nothing is sent while the sender is not ready. The
 * hub id is read from the parser at send time. The power-mode datagrams are also sent through real
 * loopback UDP sockets.
 */
#include "tracker/hub/hub_commands.h"
#include "tracker/hub/tests/hub_test_support.h"

#include <gtest/gtest.h>
#include <boost/asio.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace hub_test;
using frame_test::RecordingSender;

// hubId is read through the lambda at each send, so a test can set it after construction. The two
// vectors collect the log and data-log lines.
struct CommandRig {
    RecordingSender sender;
    std::uint16_t hubId = 0;
    std::vector<std::string> log, dataLog;
    pontel::HubCommands commands{sender,
                                 [this] { return hubId; },
                                 {[this](const std::string& l) { log.push_back(l); },
                                  [this](const std::string& l) { dataLog.push_back(l); },
                                  {}}};
};

struct PacketCase {
    std::uint16_t hubId;
    int sequenceBefore;
    const char* firstPowerMode;  // the first of the twelve
    const char* summary;         // sent after the twelve
};

// Twelve 31-byte power-mode datagrams are sent, then one summary. The hub id sits at bytes 8–9, so
// 0x1234 appears as "34 12". Each send takes the next sequence. For example, 0x01020304 gives 05
// 03 02 01 in the first power-mode datagram and 11 03 02 01 in the summary, which is thirteen on.
// −1 wraps to 0 for the first datagram and 0x0C for the summary.
TEST(HubCommands, PacketsByteForByte) {
    const PacketCase cases[] = {
        {0, 0, "CE A9 F3 86 02 02 00 00 00 00 1F 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 21 09 00 00 17",
         "CE A9 F3 86 02 02 00 00 00 00 1D 00 00 00 00 00 00 00 00 00 00 00 0D 00 00 00 03 07 00"},
        {0x1234, 0x01020304,
         "CE A9 F3 86 02 02 00 00 34 12 1F 00 00 00 00 00 00 00 00 00 00 00 05 03 02 01 21 09 00 00 17",
         "CE A9 F3 86 02 02 00 00 34 12 1D 00 00 00 00 00 00 00 00 00 00 00 11 03 02 01 03 07 00"},
        {0xFFFF, -1, "CE A9 F3 86 02 02 00 00 FF FF 1F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 21 09 00 00 17",
         "CE A9 F3 86 02 02 00 00 FF FF 1D 00 00 00 00 00 00 00 00 00 00 00 0C 00 00 00 03 07 00"},
    };
    for (const PacketCase& c : cases) {
        CommandRig rig;
        rig.hubId = c.hubId;
        rig.sender.seq = c.sequenceBefore;
        rig.commands.sendPowerMode();
        rig.commands.sendSummaryRequest();
        ASSERT_EQ(rig.sender.sent.size(), 13u);
        EXPECT_EQ(rig.sender.sent[0].bytes, hex(c.firstPowerMode));
        EXPECT_EQ(rig.sender.sent[12].bytes, hex(c.summary));
        // Byte 29 counts 0 to 11 across the twelve datagrams, and byte 30 is 23 in every one.
        for (int i = 0; i < 12; ++i) {
            const Bytes& d = rig.sender.sent[static_cast<std::size_t>(i)].bytes;
            const auto expectedSequence =
                static_cast<std::uint32_t>(c.sequenceBefore) + 1u + static_cast<std::uint32_t>(i);
            ASSERT_EQ(d.size(), 31u);
            EXPECT_EQ(hub::getU32(d, 22), expectedSequence);
            EXPECT_EQ(d[29], i);
            EXPECT_EQ(d[30], 23);
            // The tag is the sequence the record carries.
            EXPECT_EQ(static_cast<std::uint32_t>(rig.sender.sent[static_cast<std::size_t>(i)].tag), expectedSequence);
        }
        // One data-log line covers all twelve power-mode datagrams, and one log line covers the
        // summary.
        EXPECT_EQ(rig.dataLog, (std::vector<std::string>{"Sending Power Mode packet for 12 beacons"}));
        EXPECT_EQ(rig.log, (std::vector<std::string>{"Summary request sent"}));
    }
}

// When the sender is not ready, the sequence stays at 7, and each of the two calls logs the
// not-ready line once.
TEST(HubCommands, NotReadySendsNothing) {
    CommandRig rig;
    rig.sender.isReady = false;
    rig.sender.seq = 7;
    rig.commands.sendPowerMode();
    rig.commands.sendSummaryRequest();
    EXPECT_TRUE(rig.sender.sent.empty());
    EXPECT_EQ(rig.sender.seq, 7);
    EXPECT_EQ(rig.log, (std::vector<std::string>(2, "Chronode sender is not ready yet")));
    EXPECT_TRUE(rig.dataLog.empty());
}

// The parser reports hub id 0 until it has read a datagram. The 0x03 record type is unhandled, so
// only this datagram's header matters.
TEST(HubCommands, CarryTheHubIdTheParserKept) {
    Hub hub;
    pontel::HubParser parser(hub.records, {hub.hubLog(), {}, {}});
    RecordingSender sender;
    pontel::HubCommands commands(sender, [&] { return parser.hubId(); }, {});
    commands.sendSummaryRequest();
    parser.onHubPacket(datagram(0x0A0B, 0, {record(0x03, {})}));
    commands.sendSummaryRequest();
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(hub::getU16(sender.sent[0].bytes, 8), 0);
    EXPECT_EQ(hub::getU16(sender.sent[1].bytes, 8), 0x0A0B);
}

// A sender over a real UDP socket to one destination.
class UdpSender : public pontel::MotionSender {
public:
    // Binding to port 0 on loopback lets the system pick a free local port.
    UdpSender(boost::asio::io_context& io, boost::asio::ip::udp::endpoint to)
        : socket_(io, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)), to_(to) {}
    int seq = 100;
    int sent = 0;
    bool ready() const override { return true; }
    int sequence() const override { return seq; }
    void setSequence(int s) override { seq = s; }
    // The tag is ignored.
    void send(std::span<const std::uint8_t> datagram, int) override {
        socket_.send_to(boost::asio::buffer(datagram.data(), datagram.size()), to_);
        ++sent;
    }

private:
    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::endpoint to_;
};

// All twelve datagrams are sent synchronously before any receive is posted, so they wait in the
// receiving socket's buffer.
TEST(HubCommands, PowerModeOverRealSockets) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::udp::socket receiver(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
    UdpSender sender(io, receiver.local_endpoint());
    pontel::HubCommands commands(sender, [] { return std::uint16_t{0x0102}; }, {});
    commands.sendPowerMode();
    EXPECT_EQ(sender.sent, 12);

    std::vector<Bytes> received;
    std::array<std::uint8_t, 2048> buffer{};
    // A std::function is used so the handler can re-arm the receive until twelve datagrams have
    // arrived. An error ends the chain.
    std::function<void()> receiveNext = [&] {
        receiver.async_receive(asio::buffer(buffer), [&](boost::system::error_code ec, std::size_t n) {
            if (ec)
                return;
            received.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            if (received.size() < 12)
                receiveNext();
        });
    };
    receiveNext();
    // The deadline bounds the wait, so a lost datagram fails the size assertion instead of hanging
    // the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received.size() < 12 && std::chrono::steady_clock::now() < deadline)
        io.run_one_until(deadline);
    ASSERT_EQ(received.size(), 12u);
    for (std::size_t i = 0; i < received.size(); ++i) {
        ASSERT_EQ(received[i].size(), 31u);
        EXPECT_EQ(hub::getU16(received[i], 8), 0x0102);
        // The sequence starts at 100, so the twelve datagrams carry 101 to 112 and the sender ends
        // at 112.
        EXPECT_EQ(hub::getU32(received[i], 22), 101u + i);
        EXPECT_EQ(received[i][29], i);
    }
    EXPECT_EQ(sender.seq, 112);
}

}  // namespace
