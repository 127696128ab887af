// Real sockets on 127.0.0.1: the controller link with a fake controller, the
// alternative command listener with its sender check, and the camera
// listener feeding the main road out to both motion senders.

#include "core/camera/camera_frame_builder.h"
#include "core/delivery/tcp_win_messenger.h"
#include "core/delivery/udp_win_messenger.h"
#include "core/led/led_mapping_info.h"
#include "core/messaging/controller_frame.h"
#include "core/zelpom/zelpo_reader.h"
#include "platform/testing/test_app.h"
#include "tracker/frame/frame_road.h"
#include "tracker/network/alternative_listener.h"
#include "tracker/network/device_settings_report.h"
#include "tracker/network/tests/network_test_support.h"
#include "tracker/network/tracker_endpoints.h"
#include "tracker/settings/local_settings.h"

#include <gtest/gtest.h>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/optional/optional_io.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace network_test;
using platform::testing::app;
using platform::testing::waitFor;
namespace asio = boost::asio;
namespace protocol = vexmark::protocol;
using asio::ip::tcp;
using asio::ip::udp;

// Listener, controller and test senders use this address.
const auto kLoopback = asio::ip::make_address_v4("127.0.0.1");
// A second loopback address plays a sender that is not the controller.
const auto kOtherLoopback = asio::ip::make_address_v4("127.0.0.2");

// Accepts one link and keeps every frame payload it reads, on its own thread.
class FakeController {
public:
    // Binds to an ephemeral port and accepts a single link. The io thread runs for at most 30
    // seconds, so a hung test cannot block forever.
    FakeController() : acceptor_(io_, tcp::endpoint(kLoopback, 0)) {
        acceptor_.async_accept(socket_, [this](const boost::system::error_code& e) {
            if (!e)
                readHeader();
        });
        thread_ = std::thread([this] { io_.run_for(std::chrono::seconds(30)); });
    }
    // The sockets are closed from a task posted to io_, then io_ is stopped and the thread joined
    // before the members are destroyed.
    ~FakeController() {
        asio::post(io_, [this] {
            boost::system::error_code ignored;
            socket_.close(ignored);
            acceptor_.close(ignored);
        });
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::vector<std::vector<char>> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    bool closedByPeer() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    // Reads one fixed-size header, parses the payload length from it, reads that many bytes,
    // stores them and loops. A read error or an invalid header ends the loop and sets closed_, so
    // closedByPeer is true for either.
    void readHeader() {
        asio::async_read(socket_, asio::buffer(header_), [this](const boost::system::error_code& e, std::size_t) {
            std::uint32_t length = 0;
            if (e || vexmark::comm::frame::parseHeader(header_, &length) != vexmark::comm::frame::HeaderValid) {
                std::lock_guard lock(mutex_);
                closed_ = true;
                return;
            }
            // payload_ is reused for each frame; frames_ stores a copy of each.
            payload_.assign(length, 0);
            asio::async_read(socket_, asio::buffer(payload_), [this](const boost::system::error_code& e2, std::size_t) {
                if (e2) {
                    std::lock_guard lock(mutex_);
                    closed_ = true;
                    return;
                }
                {
                    std::lock_guard lock(mutex_);
                    frames_.push_back(payload_);
                }
                readHeader();
            });
        });
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    tcp::socket socket_{io_};
    vexmark::comm::frame::Header header_{};
    std::vector<char> payload_;
    // Guards frames_ and closed_, which the io thread writes and the test's thread reads.
    mutable std::mutex mutex_;
    std::vector<std::vector<char>> frames_;
    bool closed_ = false;
    std::thread thread_;
};

// Fills a default message, encodes it and copies the bytes from char to unsigned char for sending
// as a datagram.
template <class M>
std::vector<unsigned char> datagramOf(std::function<void(M&)> fill) {
    M m;
    fill(m);
    const auto p = protocol::encodeMessage(m);
    return {p.begin(), p.end()};
}

// Binding to from with port 0 makes the listener see from as the sender's address.
void sendFrom(const asio::ip::address_v4& from, std::uint16_t port, const std::vector<unsigned char>& bytes) {
    asio::io_context io;
    udp::socket s(io, udp::endpoint(from, 0));
    s.send_to(asio::buffer(bytes), udp::endpoint(kLoopback, port));
}

// The dialog's part of the link: the model, the TCP messenger, the client
// and a listener for alternative commands.
struct Link {
    // Members are built in declaration order: receiver comes first because messenger and listener
    // take its poster, and model before the messenger and dialog that take it by reference.
    platform::PostReceiver receiver;
    ControllerCommModel model;
    vexmark::comm::WinMessenger messenger{receiver.poster(), model};
    RecordingDialog dialog{model};
    PontelVXClient client{&dialog};
    pontel::AlternativeCommandListener listener{
        [poster = receiver.poster()](std::function<void()> task) { poster.postCall(std::move(task)); }};

    Link() {
        app();
        model.messenger = &messenger;
        model.attach(&client);
        client.attach(&dialog);
        // Sends the settings for an empty beacon table and prints the outcome line into the
        // dialog.
        dialog.onSendDeviceSettings = [this] {
            pontel::sendDeviceSettings({}, &client, [this](const std::string& l) { dialog.print(l); });
        };
        // As the dialog frame does: command 1 closes an active link.
        dialog.onCommand = [this](const protocol::CommandMessage& m) {
            // Connects only when a disconnect command meets an active link or another command
            // meets an idle one; client.connect on an active link asks for a close, as the model
            // scenarios show.
            if ((m.command == protocol::CommandMessage::CommandDisconnect) == (model.active != 0))
                client.connect(model.host, client.name(), model.port);
        };
    }
    // The listener and messenger are stopped first, so none of their work can reach members that
    // are already gone.
    ~Link() {
        listener.stop();
        messenger.stop();
    }
    bool hasLine(const std::string& line) const {
        return std::find(dialog.lines.begin(), dialog.lines.end(), line) != dialog.lines.end();
    }
};

TEST(ControllerLink, HelloSettingsEchoAndCommandFromTheControllerOnly) {
    FakeController controller;
    Link link;
    // Port 0 lets the system pick; the bound port is read back once the state is Ready.
    link.client.openAlternativeListener(&link.listener, 0);
    ASSERT_TRUE(waitFor([&] { return link.client.alternativeListener()->state == udp_comm::Ready; }));
    const std::uint16_t alternativePort = link.client.alternativeListener()->endpoint.port();
    EXPECT_TRUE(link.hasLine("Vexmark Alternative Command Listener is ready"));

    link.client.connect("127.0.0.1", "Pontel", controller.port());
    // The controller should get exactly two frames on connect: a hello, then the client settings.
    ASSERT_TRUE(waitFor([&] { return controller.frames().size() == 2; }));
    EXPECT_TRUE(decodeAs<protocol::HelloMessage>(controller.frames()[0]));
    EXPECT_TRUE(decodeAs<protocol::ClientSettingsMessage>(controller.frames()[1]));
    EXPECT_TRUE(link.hasLine("Device settings sent to Controller"));

    const auto lag = datagramOf<protocol::CheckLagMessage>([](auto& m) { m.number = 99; });
    const auto disconnect =
        datagramOf<protocol::CommandMessage>([](auto& m) { m.command = protocol::CommandMessage::CommandDisconnect; });

    // Another sender changes nothing.
    sendFrom(kOtherLoopback, alternativePort, lag);
    sendFrom(kOtherLoopback, alternativePort, disconnect);
    ASSERT_TRUE(waitFor([&] { return link.client.foreignDatagramsDropped() == 2; }));
    EXPECT_TRUE(
        link.hasLine("Alternative command from 127.0.0.2 ignored: not the controller (1 dropped since the last line)"));
    EXPECT_EQ(link.model.connected, 1);

    // The controller's lag check comes back on the link, byte for byte.
    sendFrom(kLoopback, alternativePort, lag);
    // A lag check from the controller's own address comes back as a third frame on the TCP link
    // with the same bytes.
    ASSERT_TRUE(waitFor([&] { return controller.frames().size() == 3; }));
    EXPECT_EQ(controller.frames()[2], std::vector<char>(lag.begin(), lag.end()));

    // Its disconnect command closes the link.
    sendFrom(kLoopback, alternativePort, disconnect);
    // The disconnect closes the link from the tracker side; no further frame arrives.
    ASSERT_TRUE(waitFor([&] { return link.model.active == 0 && controller.closedByPeer(); }));
    EXPECT_EQ(link.model.connected, 0);
    EXPECT_EQ(controller.frames().size(), 3u);
}

// Datagrams beyond the bound of those waiting for the dialog's thread are
// dropped by the listener and counted in the client's log.
TEST(ControllerLink, AlternativeFloodBeyondTheBoundIsCountedInTheLog) {
    Link link;
    // A second listener with a bound of 2 replaces the Link's one for this test.
    pontel::AlternativeCommandListener small(
        [poster = link.receiver.poster()](std::function<void()> task) { poster.postCall(std::move(task)); },
        comm_io::HandoffGate::Limits{2, 1 << 20});
    link.client.openAlternativeListener(&small, 0);
    ASSERT_TRUE(waitFor([&] { return link.client.alternativeListener()->state == udp_comm::Ready; }));
    const std::uint16_t port = link.client.alternativeListener()->endpoint.port();
    constexpr std::uint64_t kSent = 30;
    // Sending on the test's thread means no posted task runs in between, so the queue fills and
    // later datagrams are dropped.
    for (std::uint64_t i = 0; i < kSent; ++i)  // no event runs meanwhile
        sendFrom(kOtherLoopback, port, {0x42, 0, 9});
    // Every datagram ends up either received by the listener or counted as dropped.
    ASSERT_TRUE(waitFor([&] {
        return link.client.alternativeListener()->receivedCount + link.client.alternativeDatagramsDropped() == kSent;
    }));
    EXPECT_GE(link.client.alternativeDatagramsDropped(), 1u);
    const std::string prefix =
        "Vexmark Alternative Command Listener: received datagram dropped, too many still waiting to be handled (";
    // Sums the counts in the drop log lines; stoull reads the number after the prefix and stops at
    // the first non-digit.
    std::uint64_t logged = 0;
    for (const auto& line : link.dialog.lines)
        if (line.rfind(prefix, 0) == 0)
            logged += std::stoull(line.substr(prefix.size()));
    EXPECT_EQ(logged, link.client.alternativeDatagramsDropped());
    small.stop();
}

TEST(ControllerLink, ListenerPortInUseReportsClosed) {
    Link link;
    asio::io_context io;
    // Holding the port on the any-address without address reuse makes the listener's bind fail,
    // which is reported as closed.
    udp::socket taken(io, udp::endpoint(asio::ip::address_v4::any(), 0));  // no address reuse
    link.client.openAlternativeListener(&link.listener, taken.local_endpoint().port());
    ASSERT_TRUE(waitFor([&] { return link.hasLine("Vexmark Alternative Command Listener closed"); }));
    EXPECT_EQ(link.client.alternativeListener()->state, udp_comm::Closed);
}

// Stores printed lines, cleared check boxes and counter texts keyed by control number.
class RecordingView : public pontel::EndpointViewInterface {
public:
    void print(const std::string& text) override { lines.push_back(text); }
    void clearCheckBox(pontel::EndpointId id) override { cleared.push_back(static_cast<int>(id)); }
    void showMembers() override {}
    void setCounterText(int control, const std::string& text) override { counters[control] = text; }
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    std::vector<std::string> lines;
    std::vector<int> cleared;
    std::map<int, std::string> counters;
};

// A socket the test reads without blocking.
struct Receiver {
    // poll() reads every datagram already waiting without blocking; each buffer starts at 65536
    // bytes and is cut to the size received.
    asio::io_context io;
    udp::socket socket{io, udp::endpoint(kLoopback, 0)};
    std::vector<std::vector<std::uint8_t>> got;

    std::uint16_t port() const { return socket.local_endpoint().port(); }
    bool poll() {
        while (socket.available() > 0) {
            std::vector<std::uint8_t> buffer(65536);
            buffer.resize(socket.receive(asio::buffer(buffer)));
            got.push_back(std::move(buffer));
        }
        return !got.empty();
    }
};

TEST(EndpointTable, FiveEndpointsOpenCarryACameraFrameToBothOutputsAndClose) {
    app();
    platform::PostReceiver poster;
    RecordingView view;
    pontel::TrackerEndpoints endpoints(view);
    // The endpoints and the messenger point at each other: the messenger reports to the endpoints,
    // and setMessenger gives the endpoints the messenger.
    UDP::WinMessenger<pontel::TrackerEndpoints> udpMessenger(&endpoints, poster.poster());
    endpoints.setMessenger(&udpMessenger);

    LEDMappingInfo ledSet;
    ledSet.loadPatternSet(12);
    pontel::BeaconTable beacons(ledSet, {});
    // Beacon 12 with LEDs 5, 6 and 7, so a frame with two of its markers can be labeled.
    beacons.createBeacon(12, {5, 6, 7}, 0);
    LocalSettings settings;
    pontel::FrameRoad road(ledSet, beacons, nullptr, settings, endpoints.internalOutput(), endpoints.zelpomOutput(),
                           pontel::FrameRoad::Hooks{{}, {}, {}, {}, {}});
    pontel::connectFrameRoad(endpoints, road);
    std::vector<std::size_t> hubDatagrams;
    endpoints.setHubDatagramHandler([&](auto bytes) { hubDatagrams.push_back(bytes.size()); });

    Receiver hubCommands, internal, zelpom;
    using pontel::EndpointId;
    // The listeners on port 0: the system picks, the table tells.
    const std::map<EndpointId, pontel::EndpointHosts> hosts{
        {EndpointId::NaturalPoint, {"127.0.0.1", 0, ""}},
        {EndpointId::HubListener, {"127.0.0.1", 0, ""}},
        {EndpointId::HubSender, {"127.0.0.1", hubCommands.port(), ""}},
        {EndpointId::InternalOutput, {"127.0.0.1", internal.port(), "127.0.0.1"}},
        {EndpointId::ZelpomOutput, {"127.0.0.1", zelpom.port(), "127.0.0.1"}},
    };
    // Ticks every row with its own hosts; hosts.at throws if a row has no entry in the map.
    for (const auto& row : pontel::kEndpointRows)
        endpoints.onClicked(row.id, true, hosts.at(row.id));
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(pontel::kEndpointRows.begin(), pontel::kEndpointRows.end(),
                           [&](const auto& row) { return view.has(std::string(row.name) + " is ready"); });
    }));
    // Listeners report the port the system bound; a sender binds nothing and reports 0.
    const std::uint16_t cameraPort = endpoints.boundPort(EndpointId::NaturalPoint);
    const std::uint16_t hubPort = endpoints.boundPort(EndpointId::HubListener);
    ASSERT_NE(cameraPort, 0);
    ASSERT_NE(hubPort, 0);
    EXPECT_EQ(endpoints.boundPort(EndpointId::InternalOutput), 0) << "a sender binds nothing";
    EXPECT_TRUE(view.has("Starting Natural Point Listener at 127.0.0.1:0"));
    EXPECT_TRUE(view.has("Natural Point Listener resolved: 127.0.0.1:0"));
    EXPECT_TRUE(
        view.has("Starting Chronode Command Sender at 127.0.0.1:" + std::to_string(hubCommands.port()) + " via "));
    EXPECT_TRUE(
        view.has("Internal Motion Sender resolved: 127.0.0.1:" + std::to_string(internal.port()) + " via: 127.0.0.1"));

    // Two labeled markers from LEDs 5 and 7 of beacon 12, at frame number 4242.
    const auto frame = pontel::CameraFrameBuilder()
                           .frameNumber(4242)
                           .addLabeledMarker({ledSet.findById(5)->code, 1, 2, 3, 7.5f})
                           .addLabeledMarker({ledSet.findById(7)->code, 3, 2, 1, 7.5f})
                           .build();
    sendFrom(kLoopback, cameraPort, std::vector<unsigned char>(frame.begin(), frame.end()));
    // One camera datagram must reach both the internal and the Zelpom output.
    ASSERT_TRUE(waitFor([&] { return internal.poll() && zelpom.poll(); }));
    const auto packet = pontel::readZelpoPacket(zelpom.got[0]);
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->modules.size(), 1u);
    // The Zelpo module is named after the beacon id.
    EXPECT_EQ(packet->modules[0].name, "12");
    const auto data =
        decodeAs<protocol::PontelDataMessage>(std::vector<char>(internal.got[0].begin(), internal.got[0].end()));
    ASSERT_TRUE(data);
    ASSERT_EQ(data->data.size(), 1u);
    EXPECT_EQ(data->data[0]->frameNumber, 4242u);
    // The counters are updated through posted tasks, so the test waits for them instead of reading
    // them at once.
    ASSERT_TRUE(waitFor([&] { return view.counters[1052] == "1" && view.counters[1053] == "1"; }));
    EXPECT_EQ(view.counters[1040], "1");

    // A 4-byte datagram to the hub listener reaches the handler unchanged in size.
    sendFrom(kLoopback, hubPort, {1, 2, 3, 4});
    ASSERT_TRUE(waitFor([&] { return view.counters[1041] == "1"; }));
    EXPECT_EQ(hubDatagrams, std::vector<std::size_t>{4});

    // Unticking every row closes all five endpoints.
    for (const auto& row : pontel::kEndpointRows)
        endpoints.onClicked(row.id, false, {});
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(pontel::kEndpointRows.begin(), pontel::kEndpointRows.end(),
                           [&](const auto& row) { return view.has(std::string(row.name) + " closed"); });
    }));
    for (const auto& row : pontel::kEndpointRows)
        EXPECT_TRUE(view.has(std::string("Stopping ") + row.name));
    // Sorted because the close order is not fixed; check boxes are cleared for ids 0, 1 and 2, not
    // for every row.
    std::sort(view.cleared.begin(), view.cleared.end());
    EXPECT_EQ(view.cleared, (std::vector<int>{0, 1, 2}));
    // A closed listener reports port 0 again.
    EXPECT_EQ(endpoints.boundPort(EndpointId::NaturalPoint), 0);
    udpMessenger.stop();
}

// Unticking while the lookup runs is refused, the socket opens anyway, a new
// tick is refused as not closed, and a second untick closes it.
TEST(EndpointTable, UntickWhileResolvingThenTickThenUntick) {
    app();
    platform::PostReceiver poster;
    RecordingView view;
    pontel::TrackerEndpoints endpoints(view);
    UDP::WinMessenger<pontel::TrackerEndpoints> udpMessenger(&endpoints, poster.poster());
    endpoints.setMessenger(&udpMessenger);
    const pontel::EndpointHosts hosts{"127.0.0.1", 0, ""};
    const auto id = pontel::EndpointId::HubListener;
    // The untick right after the tick comes while the lookup runs and is refused, so the socket
    // still opens.
    endpoints.onClicked(id, true, hosts);
    endpoints.onClicked(id, false, hosts);
    ASSERT_TRUE(waitFor([&] { return view.has("Chronode Listener is ready"); }));
    EXPECT_NE(endpoints.boundPort(id), 0);
    // A tick on an open endpoint is refused as not closed; the untick that follows closes it.
    endpoints.onClicked(id, true, hosts);
    endpoints.onClicked(id, false, hosts);
    ASSERT_TRUE(waitFor([&] { return view.has("Chronode Listener closed"); }));
    // hosts.port stays 0, the requested port, in every line, not the port the system bound.
    const std::string at = " at 127.0.0.1:" + std::to_string(hosts.port);
    const std::vector<std::string> expected{"Starting Chronode Listener" + at,
                                            "Error: Connection is not established yet when stopping Chronode Listener",
                                            "Chronode Listener resolved: 127.0.0.1:" + std::to_string(hosts.port),
                                            "Chronode Listener is ready",
                                            "Error: Connection is not closed yet when starting Chronode Listener" + at,
                                            "Stopping Chronode Listener",
                                            "Chronode Listener closed"};
    EXPECT_EQ(view.lines, expected);
    udpMessenger.stop();
}

}  // namespace
