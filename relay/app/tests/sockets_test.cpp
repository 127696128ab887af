// The relay window on real sockets over 127.0.0.1: ZelpoM packets from a
// test sender come in, the relay's packets reach a test listener, and the
// counters and the trackables table show it.

#include "relay/app/quorvane.h"
#include "relay/app/tests/test_app.h"
#include "relay/engine/trackables_table_model.h"

#include "core/zelpom/zelpo_writer.h"

#include <QLineEdit>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

namespace {

namespace asio = boost::asio;
using asio::ip::udp;

// Drives the relay window end to end over loopback UDP. trackerPacket builds one ZelpoM packet
// holding a single timed trackable named "5" with one centroid. The test saves a configuration,
// starts the window, and sends 25 such packets to the port the relay bound. It then drains the
// equipment socket until 25 datagrams and matching counters show, checks the trackables table, and
// confirms that junk input is counted but never forwarded. The relay's port is only known once its
// input record reports Ready, so sending has to wait for that.
std::vector<std::uint8_t> trackerPacket(std::uint32_t id, std::uint32_t frame) {
    const pontel::ZelpoWriter writer(pontel::ZelpoFormat{});
    std::vector<std::uint8_t> centroid;
    // The height grows by 0.01 per frame, so frame 101 puts z at 1.51 and every packet carries a
    // different position.
    writer.appendCentroid(centroid, 0, Eigen::Vector3d(1.0, 2.0, 0.5 + frame * 0.01));
    std::vector<std::uint8_t> module;
    // EXPECT_TRUE records a failure but still lets the helper return, so a broken packet shows up
    // as a test failure rather than an early exit.
    EXPECT_TRUE(writer.appendTrackable(module, pontel::zelpoTimedTrackable, "5", frame, 1, {centroid}));
    std::vector<std::uint8_t> packet;
    EXPECT_TRUE(writer.writePacket(packet, id, 0, 1, module));
    return packet;
}

TEST(RelaySockets, PacketsInGiveTheSameNumberOutWithCountersShown) {
    relay_test::InTempFolder folder;
    asio::io_context io;
    // Port 0 lets the system pick a free port for each socket bound to this endpoint.
    const udp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
    udp::socket equipment(io, loopback);  // stands for the receiving equipment
    // Non-blocking, so a receive inside drain returns an error instead of hanging when no datagram
    // is waiting.
    equipment.non_blocking(true);
    udp::socket tracker(io, loopback);

    relay::SysConfig config;  // the defaults, on ports the system picks
    // Input port 0 makes the relay bind a free port, which is then read back from boundPort;
    // output goes to the equipment socket's actual port.
    config.inputPort = 0;
    config.outputPort = equipment.local_endpoint().port();
    config.outputInterfaceHost.clear();
    ASSERT_TRUE(relay::saveSystemConfig(config));

    relay::Quorvane window;
    window.startUp();
    // waitFor polls until both sockets are Ready; relayPort below is meaningless before that.
    ASSERT_TRUE(relay_test::waitFor([&] {
        return window.inputRecord()->state == udp_comm::Ready && window.outputRecord()->state == udp_comm::Ready;
    }));
    const std::uint16_t relayPort = window.inputRecord()->boundPort;
    ASSERT_NE(relayPort, 0);

    constexpr int kPackets = 25;
    // Ids run 1 to 25 and frames 101 to 125.
    for (int i = 1; i <= kPackets; ++i)
        tracker.send_to(asio::buffer(trackerPacket(i, 100 + i)), udp::endpoint(loopback.address(), relayPort));

    std::vector<std::vector<std::uint8_t>> received;
    auto drain = [&] {
        // Reads every datagram already queued, keeping each one trimmed to its real length.
        while (equipment.available() > 0) {
            // 65536 bytes is larger than any UDP datagram, so nothing gets cut short.
            std::vector<std::uint8_t> d(65536);
            boost::system::error_code ec;
            const std::size_t n = equipment.receive(asio::buffer(d), 0, ec);
            if (ec)
                break;
            d.resize(n);
            received.push_back(std::move(d));
        }
    };
    ASSERT_TRUE(relay_test::waitFor([&] {
        drain();
        // Both the datagrams that arrived and the window's sent counter must reach 25; checking
        // only one of them could pass while the other still lags.
        return received.size() == kPackets && window.form().outBSentEdit->text() == QString::number(kPackets);
    })) << received.size()
        << " out, counter " << window.form().outBSentEdit->text().toStdString();
    EXPECT_EQ(window.form().msReceivedEdit->text(), QString::number(kPackets));
    for (const auto& d : received)
        ASSERT_GE(d.size(), 18u);
    auto* model = window.trackablesModel();
    // All 25 packets name the same trackable "5", so the table holds a single row.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString(), "5");

    // Something that is no ZelpoM packet is counted and answered with nothing.
    const char junk[] = "not a packet";
    // sizeof includes the terminating NUL, so 13 bytes go out.
    tracker.send_to(asio::buffer(junk, sizeof junk), udp::endpoint(loopback.address(), relayPort));
    ASSERT_TRUE(
        relay_test::waitFor([&] { return window.form().msReceivedEdit->text() == QString::number(kPackets + 1); }));
    drain();
    EXPECT_EQ(received.size(), static_cast<std::size_t>(kPackets));
}

}  // namespace
