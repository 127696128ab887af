// The endpoint table: start and stop lines, the owner callbacks' lines,
// check boxes and counters, and where received datagrams go.

#include "tracker/network/tracker_endpoints.h"

#include "core/messaging/udp_messenger_hook.h"
#include "tracker/settings/local_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using pontel::EndpointId;
using udp_comm::ConnectionPtr;

// Captures everything the endpoint table shows: printed lines, cleared box ids in order, the
// number of member refreshes, and counter texts keyed by control id. Because counters is a map, a
// second write to the same control keeps only the latest text.
class RecordingView : public pontel::EndpointViewInterface {
public:
    void print(const std::string& text) override { lines.push_back(text); }
    void clearCheckBox(EndpointId id) override { cleared.push_back(static_cast<int>(id)); }
    void showMembers() override { ++shown; }
    void setCounterText(int control, const std::string& text) override { counters[control] = text; }

    std::vector<std::string> lines;
    std::vector<int> cleared;
    int shown = 0;
    std::map<int, std::string> counters;
};

// Posts nothing anywhere: the hook's bookkeeping is all these tests need.
class NullEngine : public udp_comm::Engine {
public:
    void resolve(const std::string&, std::uint16_t, int) override {}
    void connectSender(const boost::asio::ip::address&, const boost::asio::ip::udp::endpoint&, int) override {}
    void bindReceiver(int, const boost::asio::ip::udp::endpoint&) override {}
    void bindMulticastReceiver(const boost::asio::ip::address&, int, const boost::asio::ip::udp::endpoint&) override {}
    // Keeps every datagram handed to send, so SendOnlyWhileReady can count what actually reached
    // the engine.
    void send(int, std::vector<unsigned char> d, int) override { sent.push_back(std::move(d)); }
    void close(int) override {}
    std::vector<std::vector<unsigned char>> sent;
};

// Wires a view, the endpoint table and a messenger hook. The order of declaration matters: view
// comes before endpoints, which binds to it, and endpoints comes before hook, which takes its
// address. engine stays null until the hook calls its factory.
struct Table {
    RecordingView view;
    pontel::TrackerEndpoints endpoints{view};
    NullEngine* engine = nullptr;
    // Captures this so the address of the engine the hook builds lands in the Table's engine
    // field. The test then reads the engine through that field while the hook owns it.
    udp_comm::MessengerHook<pontel::TrackerEndpoints> hook{&endpoints, [this](udp_comm::Messenger&) {
                                                               auto e = std::make_unique<NullEngine>();
                                                               engine = e.get();
                                                               return e;
                                                           }};
    // setMessenger runs in the constructor body, after every member, the hook included, has been
    // built.
    Table() { endpoints.setMessenger(&hook); }
};

// One case for onClicked: the endpoint, the hosts typed into its row, the state the record is
// forced into first, whether the box is ticked, and the single line the view must print.
struct ClickRow {
    const char* name;
    EndpointId id;
    pontel::EndpointHosts hosts;
    udp_comm::ConnectionState before;
    bool ticked;
    std::string line;
};

// Lets gtest name a failing case by the row's name instead of dumping its bytes.
void PrintTo(const ClickRow& r, std::ostream* os) { *os << r.name; }

class Click : public ::testing::TestWithParam<ClickRow> {};

TEST_P(Click, PrintsTheLineOfTheResult) {
    const auto& row = GetParam();
    Table t;
    // The state is written straight onto the record, bypassing the messenger, so the click meets
    // exactly the state the row names.
    t.endpoints.record(row.id)->state = row.before;
    t.endpoints.onClicked(row.id, row.ticked, row.hosts);
    EXPECT_EQ(t.view.lines, std::vector<std::string>{row.line});
}

using udp_comm::Closed;
using udp_comm::Ready;
using udp_comm::Resolving;

// The rows show that a ticked box starts only from Closed and otherwise prints "not closed yet",
// while an unticked box met in Resolving prints "not established yet". Hosts lose surrounding
// spaces and tabs, and a blank second host drops the listener's " via" part. The command sender's
// line still ends in "via " with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, Click,
    ::testing::Values(
        ClickRow{"ListenerWithGroup",
                 EndpointId::NaturalPoint,
                 {"127.0.0.1", 1511, "239.1.2.3"},
                 Closed,
                 true,
                 "Starting Natural Point Listener at 127.0.0.1:1511 via 239.1.2.3"},
        ClickRow{"ListenerWithoutGroup",
                 EndpointId::HubListener,
                 {"127.0.0.1", 23000, ""},
                 Closed,
                 true,
                 "Starting Chronode Listener at 127.0.0.1:23000"},
        ClickRow{"HostsAreTrimmed",
                 EndpointId::HubListener,
                 {" \t127.0.0.1  ", 23000, "   "},
                 Closed,
                 true,
                 "Starting Chronode Listener at 127.0.0.1:23000"},
        ClickRow{"HubSenderEndsAtVia",
                 EndpointId::HubSender,
                 {"127.0.0.1", 23001, ""},
                 Closed,
                 true,
                 "Starting Chronode Command Sender at 127.0.0.1:23001 via "},
        ClickRow{"InternalSender",
                 EndpointId::InternalOutput,
                 {"127.0.0.1", 24001, "127.0.0.1"},
                 Closed,
                 true,
                 "Starting Internal Motion Sender at 127.0.0.1:24001 via 127.0.0.1"},
        ClickRow{"SenderRefused",
                 EndpointId::ZelpomOutput,
                 {"127.0.0.1", 24100, "127.0.0.1"},
                 Ready,
                 true,
                 "Error: Connection is not closed yet when starting Third Party Motion Sender at 127.0.0.1:24100 via "
                 "127.0.0.1"},
        ClickRow{"ListenerRefused",
                 EndpointId::NaturalPoint,
                 {"127.0.0.1", 1511, ""},
                 Resolving,
                 true,
                 "Error: Connection is not closed yet when starting Natural Point Listener at 127.0.0.1:1511"},
        ClickRow{"Stop", EndpointId::HubSender, {}, Ready, false, "Stopping Chronode Command Sender"},
        ClickRow{"StopWhileResolving",
                 EndpointId::NaturalPoint,
                 {},
                 Resolving,
                 false,
                 "Error: Connection is not established yet when stopping Natural Point Listener"}),
    [](const auto& info) { return std::string(info.param.name); });

// Per endpoint: whether its box follows the socket, and its counter edit.
struct CallbackRow {
    EndpointId id;
    // True when the endpoint's box is cleared on both a failed resolve and a close.
    bool followsSocket;
    // The control id that this endpoint's counter text is stored under in the view.
    int counter;
};

class Callbacks : public ::testing::TestWithParam<CallbackRow> {};

TEST_P(Callbacks, ResolveErrorAndCloseClearOnlyTheBoxesThatFollowTheirSocket) {
    const auto& row = GetParam();
    Table t;
    const auto& record = t.endpoints.record(row.id);
    // A non-zero system error code makes onConnectionResolved take its failure path, which prints
    // "Error resolving <name>".
    t.endpoints.onConnectionResolved(record, boost::system::error_code(14, boost::system::system_category()));
    t.endpoints.onConnectionClosed(record, {});
    EXPECT_EQ(t.view.lines, (std::vector<std::string>{"Error resolving " + record->name, record->name + " closed"}));
    if (row.followsSocket)
        EXPECT_EQ(t.view.cleared, (std::vector<int>{static_cast<int>(row.id), static_cast<int>(row.id)}));
    else
        EXPECT_TRUE(t.view.cleared.empty());
    // Box-following endpoints get two member refreshes from the two callbacks. The others get
    // exactly one.
    EXPECT_EQ(t.view.shown, row.followsSocket ? 2 : 1);
}

// Both callbacks run for every endpoint, yet only one counter is written. Listeners show
// receivedCount and senders show sentCount, each on its own control and as preset: HubListener
// writes "34" at 1041, and HubSender writes "12" at 1049.
TEST_P(Callbacks, CountersShowTheirOwnCount) {
    const auto& row = GetParam();
    Table t;
    const auto& record = t.endpoints.record(row.id);
    record->socketId = 7;
    record->sentCount = 12;
    record->receivedCount = 34;
    t.endpoints.onDatagramSent(record);
    t.endpoints.onDatagramReceived(record, {1, 2, 3});
    // The row's listener flag decides which of the two counts the endpoint's counter shows.
    const bool listener = pontel::endpointRow(row.id).listener;
    EXPECT_EQ(t.view.counters, (std::map<int, std::string>{{row.counter, listener ? "34" : "12"}}));
}

// The two motion outputs are the endpoints whose boxes do not follow their socket.
INSTANTIATE_TEST_SUITE_P(Endpoints, Callbacks,
                         ::testing::Values(CallbackRow{EndpointId::NaturalPoint, true, 1040},
                                           CallbackRow{EndpointId::HubListener, true, 1041},
                                           CallbackRow{EndpointId::HubSender, true, 1049},
                                           CallbackRow{EndpointId::InternalOutput, false, 1052},
                                           CallbackRow{EndpointId::ZelpomOutput, false, 1053}));

// The same record is resolved three times: with no secondary address, with a multicast group, and
// with the IPv6 any address. The third line has no "via", so the any address is treated like an
// unset one.
TEST(EndpointCallbacks, ResolvedLineNamesTheSecondaryAddressOnlyWhenSet) {
    Table t;
    const auto& record = t.endpoints.record(EndpointId::NaturalPoint);
    record->endpoint = {boost::asio::ip::make_address("127.0.0.1"), 1511};
    t.endpoints.onConnectionResolved(record, {});
    record->secondaryAddress = boost::asio::ip::make_address("239.1.2.3");
    t.endpoints.onConnectionResolved(record, {});
    record->secondaryAddress = boost::asio::ip::address_v6::any();
    t.endpoints.onConnectionResolved(record, {});
    t.endpoints.onConnectionReady(record);
    EXPECT_EQ(t.view.lines, (std::vector<std::string>{"Natural Point Listener resolved: 127.0.0.1:1511",
                                                      "Natural Point Listener resolved: 127.0.0.1:1511 via: 239.1.2.3",
                                                      "Natural Point Listener resolved: 127.0.0.1:1511",
                                                      "Natural Point Listener is ready"}));
}

// Routing goes by socketId: id 1 reaches the camera handler and id 2 the hub handler. The
// stranger, with id 3, reaches neither handler and writes no counter, which is why only 1040 and
// 1041 end up in counters. Inside the hub handler, counter 1041 is still missing, which proves the
// counter is written after the handler returns.
TEST(EndpointCallbacks, DatagramsGoWhereTheirSocketBelongs) {
    Table t;
    std::vector<std::string> seen;
    t.endpoints.setCameraFrameHandler([&](auto bytes) { seen.push_back("camera " + std::to_string(bytes.size())); });
    t.endpoints.setHubDatagramHandler([&](auto bytes) {
        seen.push_back("hub " + std::to_string(bytes.size()));
        // The counter is written after the parser returns.
        seen.push_back(t.view.counters.count(1041) ? "counter before" : "no counter yet");
    });
    t.endpoints.record(EndpointId::NaturalPoint)->socketId = 1;
    t.endpoints.record(EndpointId::HubListener)->socketId = 2;
    // A record outside the table, built only with a name.
    auto stranger = boost::make_shared<udp_comm::UDPConnectionInfo>("Vexmark Alternative Command Listener");
    stranger->socketId = 3;
    t.endpoints.onDatagramReceived(t.endpoints.record(EndpointId::NaturalPoint), {1});
    t.endpoints.onDatagramReceived(t.endpoints.record(EndpointId::HubListener), {1, 2});
    t.endpoints.onDatagramReceived(stranger, {1, 2, 3});
    EXPECT_EQ(seen, (std::vector<std::string>{"camera 1", "hub 2", "no counter yet"}));
    EXPECT_EQ(t.view.counters.size(), 2u);
}

TEST(EndpointSenders, SendOnlyWhileReady) {
    Table t;
    auto& sender = t.endpoints.zelpomOutput();
    const std::uint8_t bytes[] = {1, 2, 3};
    // Sent while the record is still Closed, so ready() is false and nothing goes out.
    sender.send(bytes, 1);
    EXPECT_FALSE(sender.ready());
    t.endpoints.record(EndpointId::ZelpomOutput)->state = Ready;
    EXPECT_TRUE(sender.ready());
    sender.send(bytes, 2);
    // Only the second send, made once the state is Ready, reached the engine, and its bytes
    // arrived unchanged. The earlier send was never passed on.
    ASSERT_EQ(t.engine->sent.size(), 1u);
    EXPECT_EQ(t.engine->sent[0], (std::vector<unsigned char>{1, 2, 3}));
    // setSequence writes straight through to the record's sequence field.
    sender.setSequence(41);
    EXPECT_EQ(t.endpoints.record(EndpointId::ZelpomOutput)->sequence, 41);
}

TEST(EndpointHosts, FromTheLocalSettings) {
    LocalSettings s;
    s.cameraGroup = "239.0.0.1";
    s.hubCommandInterface = "10.0.0.1";  // stored, never used to start
    const auto camera = pontel::endpointHosts(EndpointId::NaturalPoint, s);
    EXPECT_EQ(camera.host, "127.0.0.1");
    EXPECT_EQ(camera.port, 1511);
    EXPECT_EQ(camera.secondHost, "239.0.0.1");
    const auto hub = pontel::endpointHosts(EndpointId::HubSender, s);
    EXPECT_EQ(hub.port, 23001);
    EXPECT_EQ(hub.secondHost, "");
    EXPECT_EQ(pontel::endpointHosts(EndpointId::ZelpomOutput, s).port, 24100);
    EXPECT_EQ(pontel::endpointHosts(EndpointId::InternalOutput, s).port, 24001);
    EXPECT_EQ(pontel::endpointHosts(EndpointId::HubListener, s).port, 23000);
    // Each row of kEndpointRows must get its table defaultPort from the settings.
    for (const auto& row : pontel::kEndpointRows)
        EXPECT_EQ(pontel::endpointHosts(row.id, s).port, row.defaultPort) << row.name;
}

}  // namespace
