// The controller client: hello, dispatch of every message key, replies on
// the link, and the alternative listener's sender check.

#include "core/testing/manual_scheduler.h"
#include "tracker/network/tests/network_test_support.h"
#include "tracker/settings/local_settings_message.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <functional>

namespace {

using namespace network_test;
namespace protocol = vexmark::protocol;
using Bytes = std::vector<char>;

// Records the client's overridable steps that the dialog never sees.
class CountingClient : public PontelVXClient {
public:
    using PontelVXClient::PontelVXClient;
    // These two overrides record the step and then call the base, so the base behaviour still
    // runs. Each one is logged before the generic onMessage step that follows it.
    void onBeaconButton(const boost::shared_ptr<protocol::BeaconButtonMessage>& m) override {
        steps.push_back("onBeaconButton");
        PontelVXClient::onBeaconButton(m);
    }
    void onFixturePropertyOverride(const boost::shared_ptr<protocol::FixturePropertyOverrideMessage>& m) override {
        steps.push_back("onFixturePropertyOverride");
        PontelVXClient::onFixturePropertyOverride(m);
    }
    // These overrides, unlike the two above, replace the base without calling it; they only
    // record.
    void onTrackingStateChanged() override { steps.push_back("onTrackingStateChanged"); }
    void onTrackingModeChanged() override { steps.push_back("onTrackingModeChanged"); }
    // Records the key as "type,subtype", for example "onMessage 0,7" for a chapter message.
    void onMessage(const MessagePtr& m) override {
        steps.push_back("onMessage " + std::to_string(m->getType()) + "," + std::to_string(m->getSubtype()));
    }
    std::vector<std::string> steps;
};

// Wires the fake link end to end: log, a messenger whose engines write to it, a model pointing at
// that messenger, a dialog on the model, and the client on the dialog. Members are declared in the
// order they depend on each other. time is a manual clock that drives the client's rate-limited
// log lines.
struct Client {
    std::shared_ptr<TcpLog> log = std::make_shared<TcpLog>();
    vexmark::comm::Messenger messenger{fakeTcpFactory(log)};
    ControllerCommModel model;
    RecordingDialog dialog{model};
    CountingClient client{&dialog};
    core_testing::ManualScheduler time;

    // active and connected are set together. Client(false) models a link that is down, on which no
    // reply is expected to go out.
    explicit Client(bool connected = true) {
        model.messenger = &messenger;
        model.active = connected ? 1 : 0;
        model.connected = connected ? 1 : 0;
        // The scheduler is set before attach, so every log line the client prints afterwards is
        // timed by the manual clock.
        client.setLogScheduler(time.scheduler());
        client.attach(&dialog);
    }

    // The (TYPE, SUBTYPE) of every payload sent.
    std::vector<std::string> sentKeys() const {
        std::vector<std::string> keys;
        for (const auto& p : log->payloads)
            keys.push_back(p.size() >= 3 ? std::to_string(p[1]) + "," + std::to_string(p[2]) : "?");
        return keys;
    }
};

// Default-constructs M, lets fill set its fields, and encodes it. With an empty fill, every field
// keeps its default.
template <class M>
Bytes encoded(std::function<void(M&)> fill = {}) {
    M m;
    if (fill)
        fill(m);
    return protocol::encodeMessage(m);
}

Bytes chapter(protocol::ChapterMessage::Kind kind, int number) {
    return encoded<protocol::ChapterMessage>([&](auto& m) {
        m.kind = kind;
        m.chapter = number;
    });
}

Bytes config(boost::shared_ptr<vxclient::data::VXClientConfigBase> c) {
    return encoded<protocol::ConfigMessage>([&](auto& m) { m.config = c; });
}

// Overwrites the type and subtype bytes of the payload. The payload must be at least three bytes
// long.
Bytes withKey(Bytes payload, char type, char subtype) {
    payload[1] = type;
    payload[2] = subtype;
    return payload;
}

struct DispatchRow {
    const char* name;
    Bytes payload;
    // The chapter expected after dispatch. -1 is what a fresh client keeps when no chapter change
    // arrives.
    int chapter;
    // Whether the client holds a camera configuration after dispatch.
    bool cameraConfig;
    std::vector<std::string> sent;   // keys of the replies
    std::vector<std::string> lines;  // the dialog's log
    std::vector<std::string> calls;  // the dialog's other calls
    std::vector<std::string> steps;  // the client's own steps
};

void PrintTo(const DispatchRow& r, std::ostream* os) { *os << r.name; }

// Even the first drop line reports "1 dropped", because the drop it reports counts itself.
const std::string kDropSuffix = " (1 dropped since the last line)";

// Payloads that are empty, one byte or two bytes long, or that start with a wrong first byte, all
// fail as "Incorrect message format". An unknown key is named by its type and subtype, and a
// truncated body reports "Internal Exception". Every configuration, even a null one, is
// acknowledged as 0,6, but only a NaturalPointConfig is kept as the camera configuration.
std::vector<DispatchRow> dispatchRows() {
    using K = protocol::ChapterMessage;
    const auto npConfig = boost::make_shared<NaturalPointConfig>();
    return {
        {"Empty", {}, -1, false, {}, {"Controller message dropped: Incorrect message format" + kDropSuffix}, {}, {}},
        {"MarkerOnly",
         {0x42},
         -1,
         false,
         {},
         {"Controller message dropped: Incorrect message format" + kDropSuffix},
         {},
         {}},
        {"MarkerAndType",
         {0x42, 0},
         -1,
         false,
         {},
         {"Controller message dropped: Incorrect message format" + kDropSuffix},
         {},
         {}},
        {"WrongMarker",
         [] {
             // 0x41 replaces the leading byte, which the shorter rows show to be 0x42 in a
             // well-formed payload.
             auto p = encoded<protocol::CommandMessage>();
             p[0] = 0x41;
             return p;
         }(),
         -1,
         false,
         {},
         {"Controller message dropped: Incorrect message format" + kDropSuffix},
         {},
         {}},
        {"UnknownKey",
         withKey(encoded<protocol::HelloMessage>(), 0, 5),
         -1,
         false,
         {},
         {"Controller message dropped: Unrecognized message TYPE: 0 SUBTYPE: 5" + kDropSuffix},
         {},
         {}},
        {"CutArchive",
         [] {
             auto p = encoded<protocol::HelloMessage>();
             // Cutting the last three bytes keeps the key but leaves the archive short.
             p.resize(p.size() - 3);
             return p;
         }(),
         -1,
         false,
         {},
         {"Controller message dropped: Internal Exception" + kDropSuffix},
         {},
         {}},
        {"Hello", encoded<protocol::HelloMessage>(), -1, false, {}, {}, {}, {}},
        {"CheckLagEchoed",
         encoded<protocol::CheckLagMessage>([](auto& m) { m.number = 77; }),
         -1,
         false,
         {"0,9"},
         {},
         {},
         {}},
        {"NaturalPointConfigKeptAndAcknowledged",
         config(npConfig),
         -1,
         true,
         {"0,6"},
         {"Configuration received", "Configuration accepted"},
         {},
         {}},
        {"OtherConfigAcknowledgedButNoCameraConfig",
         config(boost::make_shared<vxclient::data::VXClientConfigBase>()),
         -1,
         false,
         {"0,6"},
         {"Configuration received", "Configuration accepted"},
         {},
         {}},
        {"NullConfigAcknowledgedButNoCameraConfig",
         config(nullptr),
         -1,
         false,
         {"0,6"},
         {"Configuration received", "Configuration accepted"},
         {},
         {}},
        {"CommandGoesToTheDialog",
         encoded<protocol::CommandMessage>([](auto& m) { m.command = protocol::CommandMessage::CommandDisconnect; }),
         -1,
         false,
         {},
         {"Received command message"},
         {"onCommandReceived 1"},
         {}},
        {"ChapterDefinitions",
         chapter(K::ChapterDefinitions, 5),
         -1,
         false,
         {},
         {"Received Chapter definitions"},
         {},
         {"onMessage 0,7"}},
        {"ChapterChange",
         chapter(K::ChapterChange, 5),
         5,
         false,
         {},
         {"Received change chapter command"},
         {"onChapterChanged 5"},
         {"onMessage 0,7"}},
        {"ChapterBoth",
         chapter(K::ChapterDefinitionsAndChange, 6),
         6,
         false,
         {},
         {"Received Chapter definitions", "Received change chapter command"},
         {"onChapterChanged 6"},
         {"onMessage 0,7"}},
        {"ChapterKindThree", chapter(static_cast<K::Kind>(3), 8), -1, false, {}, {}, {}, {"onMessage 0,7"}},
        {"BeaconButton",
         encoded<protocol::BeaconButtonMessage>(),
         -1,
         false,
         {},
         {},
         {},
         {"onBeaconButton", "onMessage 0,8"}},
        {"FixtureOverride",
         encoded<protocol::FixturePropertyOverrideMessage>(),
         -1,
         false,
         {},
         {},
         {},
         {"onFixturePropertyOverride", "onMessage 0,14"}},
        {"CalMotionSource", encoded<protocol::CalMotionSourceMessage>(), -1, false, {}, {}, {}, {"onMessage 7,12"}},
        {"LocalSettings", encoded<LocalSettingsMessage>(), -1, false, {}, {}, {}, {"onMessage 100,1"}},
        {"AckFromController", encoded<protocol::GenericAckMessage>(), -1, false, {}, {}, {}, {"onMessage 0,6"}},
        {"ClientSettingsFromController",
         encoded<protocol::ClientSettingsMessage>(),
         -1,
         false,
         {},
         {},
         {},
         {"onMessage 0,2"}},
    };
}

class Dispatch : public ::testing::TestWithParam<DispatchRow> {};

// Besides the row's own expectations, every case checks that dispatch leaves both tracking flags
// false.
TEST_P(Dispatch, StateRepliesAndLines) {
    const auto& row = GetParam();
    Client c;
    c.client.dispatchMessage(row.payload);
    EXPECT_EQ(c.client.chapter, row.chapter);
    EXPECT_EQ(c.client.trackingState, false);
    EXPECT_EQ(c.client.trackingModeOne, false);
    EXPECT_EQ(static_cast<bool>(c.client.cameraConfig()), row.cameraConfig);
    EXPECT_EQ(c.sentKeys(), row.sent);
    EXPECT_EQ(c.dialog.lines, row.lines);
    EXPECT_EQ(c.dialog.calls, row.calls);
    EXPECT_EQ(c.client.steps, row.steps);
}

INSTANTIATE_TEST_SUITE_P(Client, Dispatch, ::testing::ValuesIn(dispatchRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// The lag check is filled with non-default fields, yet the echo must match it byte for byte. On a
// link that is down, nothing is sent and nothing is printed.
TEST(ClientReplies, LagCheckEchoIsByteIdenticalWhenConnectedAndAbsentWhenNot) {
    const Bytes lag = encoded<protocol::CheckLagMessage>([](auto& m) {
        m.number = 0xA1B2C3D4;
        m.value = 2.5;
    });
    Client up;
    up.client.dispatchMessage(lag);
    ASSERT_EQ(up.log->payloads.size(), 1u);
    EXPECT_EQ(up.log->payloads[0], lag);
    // The reply goes out on connection 1 with the first tag.
    EXPECT_EQ(up.log->ops, std::vector<std::string>{"send #1 tag 1"});

    Client down(false);
    down.client.dispatchMessage(lag);
    EXPECT_TRUE(down.log->ops.empty());
    EXPECT_TRUE(down.dialog.lines.empty());
}

TEST(ClientReplies, AcknowledgementNamesTheConfigurationMessage) {
    Client c;
    c.client.dispatchMessage(config(boost::make_shared<NaturalPointConfig>()));
    ASSERT_EQ(c.log->payloads.size(), 1u);
    const auto ack = decodeAs<protocol::GenericAckMessage>(c.log->payloads[0]);
    ASSERT_TRUE(ack);
    // The acknowledgement carries the key 0,3 of the configuration message it answers, with status
    // 1.
    EXPECT_EQ(ack->ackedType, 0);
    EXPECT_EQ(ack->ackedSubtype, 3);
    EXPECT_EQ(ack->text, "Configuration received");
    EXPECT_EQ(ack->status, 1);
    ASSERT_TRUE(c.client.lastConfig());
}

// The tag is incremented before each send and stored back in the model: starting from 4, the two
// replies carry 5 and 6, and the model is left at 6.
TEST(ClientReplies, EachSendTakesTheNextTag) {
    Client c;
    c.model.sendTag = 4;
    c.client.dispatchMessage(encoded<protocol::CheckLagMessage>());
    c.client.dispatchMessage(encoded<protocol::CheckLagMessage>());
    EXPECT_EQ(c.log->tags, (std::vector<int>{5, 6}));
    EXPECT_EQ(c.model.sendTag, 6);
}

// The configuration is stored even though the acknowledgement cannot be sent while the link is
// down.
TEST(ClientReplies, ConfigurationWhileDownIsKeptButNotAcknowledged) {
    Client c(false);
    c.client.dispatchMessage(config(boost::make_shared<NaturalPointConfig>()));
    EXPECT_TRUE(c.log->ops.empty());
    EXPECT_TRUE(c.client.cameraConfig());
}

// Tracking mode: tracking absent / same as stored / different, times mode absent / 1 / 0 / 2.
struct ModeRow {
    // none leaves the field out of the message.
    boost::optional<bool> tracking;
    boost::optional<int> mode;
    bool stateAfter;
    bool modeOneAfter;
    // The steps expected before the onMessage step that always comes last.
    std::vector<std::string> steps;
};

class TrackingMode : public ::testing::TestWithParam<ModeRow> {};

TEST_P(TrackingMode, StoresAndCallsAsTheMessageSays) {
    const auto& row = GetParam();
    Client c;
    // Starting at true shows whether a message without a mode leaves the flag alone.
    c.client.trackingModeOne = true;  // a mode-less message keeps it
    c.client.dispatchMessage(encoded<protocol::TrackingModeMessage>([&](auto& m) {
        m.tracking = row.tracking;
        if (row.mode)
            m.mode = static_cast<protocol::TrackingModeMessage::Mode>(*row.mode);
    }));
    EXPECT_EQ(c.client.trackingState, row.stateAfter);
    EXPECT_EQ(c.client.trackingModeOne, row.modeOneAfter);
    auto steps = row.steps;
    steps.push_back("onMessage 0,13");
    EXPECT_EQ(c.client.steps, steps);
    EXPECT_TRUE(c.log->ops.empty());
}

const std::string kState = "onTrackingStateChanged";
const std::string kMode = "onTrackingModeChanged";

// onTrackingStateChanged fires only when tracking arrives as true, which differs from the stored
// false. Any mode that is present fires onTrackingModeChanged, even 1 when 1 is already stored.
// Mode 1 sets trackingModeOne, while modes 0 and 2 clear it.
INSTANTIATE_TEST_SUITE_P(
    Client, TrackingMode,
    ::testing::Values(ModeRow{boost::none, boost::none, false, true, {}}, ModeRow{boost::none, 1, false, true, {kMode}},
                      ModeRow{boost::none, 0, false, false, {kMode}}, ModeRow{boost::none, 2, false, false, {kMode}},
                      ModeRow{false, boost::none, false, true, {}}, ModeRow{false, 1, false, true, {kMode}},
                      ModeRow{false, 0, false, false, {kMode}}, ModeRow{true, boost::none, true, true, {kState}},
                      ModeRow{true, 1, true, true, {kState, kMode}}, ModeRow{true, 0, true, false, {kState, kMode}},
                      ModeRow{true, 2, true, false, {kState, kMode}}));

TEST(ClientHello, ConnectSendsHelloThenSettingsInOrder) {
    Client c;
    // The hook reads the last sent key while sendDeviceSettings runs, which proves the hello (0,0)
    // is already on the link before the settings are sent.
    c.dialog.onSendDeviceSettings = [&] { c.dialog.calls.push_back("settings sent while " + c.sentKeys().back()); };
    // Exactly one payload is expected, so on this path the dialog sends no settings message of its
    // own.
    c.client.onConnected({});
    ASSERT_EQ(c.log->payloads.size(), 1u);
    const auto hello = decodeAs<protocol::HelloMessage>(c.log->payloads[0]);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->clientType, 1u);
    EXPECT_EQ(hello->clientName, "Pontel");
    EXPECT_EQ(c.dialog.calls, (std::vector<std::string>{"onHelloSent", "sendDeviceSettings", "settings sent while 0,0",
                                                        "onSettingsRequested 1 Pontel"}));
}

TEST(ClientHello, CarriesTheNameOfTheLatestConnect) {
    Client c(false);
    // When the link is down, connect stores the name and starts a resolve, as request 1, of the
    // given host and port.
    c.client.connect("10.1.1.1", "Stage Left", 12001);
    EXPECT_EQ(c.log->ops, std::vector<std::string>{"resolve 10.1.1.1:12001 #1"});
    // Set by hand, because the fake engine never reports a connection.
    c.model.connected = 1;
    c.client.onConnected({});
    const auto hello = decodeAs<protocol::HelloMessage>(c.log->payloads.at(0));
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->clientName, "Stage Left");
}

// Connecting while active only closes connection 1. No resolve starts and the old name stays.
TEST(ClientConnect, WhileActiveClosesAndKeepsTheName) {
    Client c;
    c.client.connect("10.1.1.1", "Other", 12001);
    EXPECT_EQ(c.log->ops, std::vector<std::string>{"close #1"});
    EXPECT_EQ(c.client.name(), "Pontel");
}

TEST(ClientState, SurvivesADisconnect) {
    Client c;
    c.client.dispatchMessage(chapter(protocol::ChapterMessage::ChapterChange, 3));
    c.client.dispatchMessage(config(boost::make_shared<NaturalPointConfig>()));
    c.model.onCloseConnection(vexmark::comm::Messenger::EventCloseConnection(1, -1, {}));
    EXPECT_EQ(c.client.chapter, 3);
    EXPECT_TRUE(c.client.cameraConfig());
    // The view reads the same chapter and configuration that the client keeps through the close.
    pontel::ClientControllerView view(c.client);
    EXPECT_EQ(view.chapter(), 3);
    EXPECT_NE(view.cameraConfig(), nullptr);
}

// The per-frame output resolves the beacon properties again when the
// revision moves: every configuration received moves it, also one that equals
// the last.
TEST(ClientState, EveryConfigurationMovesTheRevisionTheOutputFollows) {
    // Each configuration moves the revision, even one identical to the last, so the output cannot
    // skip a reload because the contents compare equal.
    Client c;
    pontel::ClientControllerView view(c.client);
    std::uint64_t last = view.configRevision();
    for (int i = 0; i < 3; ++i) {
        c.client.dispatchMessage(config(boost::make_shared<NaturalPointConfig>()));
        EXPECT_NE(view.configRevision(), last) << i;
        last = view.configRevision();
    }
}

// Five bad payloads within the first second give one line. After time moves on, the four that were
// held back are reported as one line with their count, and the sixth as another. The total counter
// still counts all six.
TEST(ClientLog, UndecodablePayloadsAreLoggedAtMostOnceASecondWithTheirCount) {
    Client c;
    for (int i = 0; i < 5; ++i)
        c.client.dispatchMessage({0x41});
    EXPECT_EQ(c.dialog.lines.size(), 1u);
    c.time.advance(1'000'000'000);
    c.client.dispatchMessage({0x41});
    c.time.advance(1'000'000'000);
    EXPECT_EQ(c.dialog.lines,
              (std::vector<std::string>{
                  "Controller message dropped: Incorrect message format" + kDropSuffix,
                  "Controller message dropped: Incorrect message format (4 dropped since the last line)",
                  "Controller message dropped: Incorrect message format" + kDropSuffix}));
    EXPECT_EQ(c.client.undecodablePayloadsDropped(), 6u);
    EXPECT_TRUE(c.log->ops.empty());
}

// The alternative listener takes datagrams only from the controller's address.
struct SenderRow {
    const char* name;
    const char* modelHost;  // host of the last connect request
    const char* resolved;   // endpoint of the last lookup, or null
    // The source address of the datagram.
    const char* sender;
    // Whether the datagram is handled, which shows up as the lag echo sent on the link.
    bool taken;
};

void PrintTo(const SenderRow& r, std::ostream* os) { *os << r.name; }

class AlternativeSender : public ::testing::TestWithParam<SenderRow> {};

TEST_P(AlternativeSender, OnlyTheControllerIsHeard) {
    const auto& row = GetParam();
    Client c;
    c.model.host = row.modelHost;
    // Only the address matters to the check; the row never varies the port.
    if (row.resolved)
        c.model.endpoint = {boost::asio::ip::make_address(row.resolved), 12000};
    // A lag check is used so that acceptance is visible as an echo on the link.
    const Bytes lag = encoded<protocol::CheckLagMessage>();
    c.client.onAlternativeDatagram(boost::asio::ip::make_address(row.sender),
                                   std::vector<unsigned char>(lag.begin(), lag.end()));
    if (row.taken) {
        EXPECT_EQ(c.log->ops, std::vector<std::string>{"send #1 tag 1"});
        EXPECT_TRUE(c.dialog.lines.empty());
    } else {
        EXPECT_TRUE(c.log->ops.empty());
        EXPECT_EQ(c.dialog.lines, std::vector<std::string>{std::string("Alternative command from ") + row.sender +
                                                           " ignored: not the controller" + kDropSuffix});
    }
}

// Once a lookup has resolved, its address is what is compared, even against a matching numeric
// host. Before a lookup, a numeric host is compared directly but a host name is not. An
// IPv4-mapped IPv6 sender matches its IPv4 address.
INSTANTIATE_TEST_SUITE_P(Client, AlternativeSender,
                         ::testing::Values(SenderRow{"ResolvedAddress", "ctl.local", "10.0.0.5", "10.0.0.5", true},
                                           SenderRow{"OtherThanResolved", "10.0.0.9", "10.0.0.5", "10.0.0.9", false},
                                           SenderRow{"NumericHostBeforeLookup", "10.0.0.9", nullptr, "10.0.0.9", true},
                                           SenderRow{"NameBeforeLookup", "ctl.local", nullptr, "10.0.0.9", false},
                                           SenderRow{"NothingKnown", "", nullptr, "127.0.0.1", false},
                                           SenderRow{"MappedAddressMatches", "", "10.0.0.5", "::ffff:10.0.0.5", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three datagrams from .6 give one line, and two seconds later the two that were held back are
// reported in one line. The new sender .7 then gets its own line. All four datagrams count as
// dropped and as received by the listener, rejected ones included.
TEST(AlternativeSender, ForeignFloodGivesOneLineASecond) {
    Client c;
    c.model.host = "10.0.0.5";
    for (int i = 0; i < 3; ++i)
        c.client.onAlternativeDatagram(boost::asio::ip::make_address("10.0.0.6"), {0x42, 0, 9});
    c.time.advance(2'000'000'000);
    c.client.onAlternativeDatagram(boost::asio::ip::make_address("10.0.0.7"), {0x42, 0, 9});
    EXPECT_EQ(c.dialog.lines, (std::vector<std::string>{
                                  "Alternative command from 10.0.0.6 ignored: not the controller" + kDropSuffix,
                                  "Alternative command from 10.0.0.6 ignored: not the controller (2 dropped "
                                  "since the last line)",
                                  "Alternative command from 10.0.0.7 ignored: not the controller" + kDropSuffix}));
    EXPECT_EQ(c.client.foreignDatagramsDropped(), 4u);
    EXPECT_EQ(c.client.alternativeListener()->receivedCount, 4u);
}

TEST(AlternativeListener, RecordIsNamedAndNeverOpenedWithoutAListener) {
    Client c;
    EXPECT_EQ(c.client.alternativeListener()->name, "Vexmark Alternative Command Listener");
    // With a null listener, nothing opens and the record stays Closed.
    c.client.openAlternativeListener(nullptr);
    EXPECT_EQ(c.client.alternativeListener()->state, udp_comm::Closed);
}

}  // namespace
