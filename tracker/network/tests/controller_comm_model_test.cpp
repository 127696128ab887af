// The controller-link model: each scenario is a list of inputs with the
// operations posted to the messenger, the (active, connected) pair and the
// notifications both observers receive, in order.

#include "tracker/network/controller_comm_model.h"
#include "tracker/network/tests/network_test_support.h"

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>

#include <sstream>

namespace {

using namespace network_test;
using vexmark::comm::Messenger;
using Endpoint = boost::asio::ip::tcp::endpoint;

// Formats as "address:port", the form kEp and kAny use.
std::string str(const Endpoint& e) { return e.address().to_string() + ":" + std::to_string(e.port()); }

// Each notification is stored with the view's tag in one shared vector, so a scenario checks both
// the order of calls and that A hears before B.
class RecordingView : public ControllerCommViewInterface {
public:
    RecordingView(std::string tag, std::vector<std::string>& out) : tag_(std::move(tag)), out_(out) {}
    void onNotice() override { add("onNotice"); }
    void onDisconnecting() override { add("onDisconnecting"); }
    void onResolving(const int& s, const std::string& h) override { add("onResolving " + std::to_string(s) + " " + h); }
    void onResolveError(const int& id, const ErrorCode& e) override {
        add("onResolveError " + std::to_string(id) + " " + std::to_string(e.value()));
    }
    void onResolved(const int& id, const Endpoint& e) override {
        add("onResolved " + std::to_string(id) + " " + str(e));
    }
    void onConnectError(const ErrorCode&) override { add("onConnectError"); }
    void onConnected(const Endpoint& e) override { add("onConnected " + str(e)); }
    void onWriteError(const ErrorCode&) override { add("onWriteError"); }
    void onWritten(const int& n) override { add("onWritten " + std::to_string(n)); }
    void onReadError(const ErrorCode&) override { add("onReadError"); }
    void onReceived(const std::vector<char>& p) override { add("onReceived " + std::to_string(p.size())); }
    void onCloseError(const ErrorCode& e) override { add("onCloseError " + std::to_string(e.value())); }
    void onDisconnected(const Endpoint& e) override { add("onDisconnected " + str(e)); }

private:
    void add(const std::string& what) { out_.push_back(tag_ + ":" + what); }
    std::string tag_;
    std::vector<std::string>& out_;
};

// The endpoint a successful lookup ('R') yields; kEp is its text.
const Endpoint kController{boost::asio::ip::make_address_v4("10.0.0.5"), 12000};

// One input: c = connect request, R = resolve ok (with request id), r = resolve
// error, C = connect event, W = write, V = receive, X = close, E = close with error.
void apply(ControllerCommModel& model, char input, int resolveId = 1) {
    // Event ids are fixed at 1. A write carries tag 7 and 300 bytes, a receive sequence 9 and 42
    // bytes; the counter test reads these values back. Any other char does nothing.
    switch (input) {
        case 'c':
            model.connect("controller", 12000);
            break;
        case 'R':
            model.onResolve(Messenger::EventResolve(resolveId, {}, kController));
            break;
        case 'r':
            model.onResolve(Messenger::EventResolve(resolveId, boost::asio::error::host_not_found, Endpoint()));
            break;
        case 'C':
            model.onConnect(Messenger::EventConnect(1));
            break;
        case 'W':
            model.onWrite(Messenger::EventWrite(1, 7, 300));
            break;
        case 'V':
            model.onReceive(Messenger::EventReceive(1, 9, std::vector<char>(42)));
            break;
        case 'X':
            model.onCloseConnection(Messenger::EventCloseConnection(1, -1, {}));
            break;
        case 'E':
            model.onCloseConnection(Messenger::EventCloseConnection(1, -1, boost::asio::error::connection_reset));
            break;
    }
}

// posted is the messenger's operation log; active and connected are the model's state after the
// last input.
struct Scenario {
    const char* name;
    const char* inputs;
    std::vector<std::string> posted;
    int active;
    int connected;
    std::vector<std::string> views;  // notifications of both views, in order
};

// Lets gtest print a scenario by its name instead of its raw bytes in failure messages.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Error codes as ints, so expected lines can embed them with to_string the same way RecordingView
// does.
const int kReset = boost::asio::error::connection_reset;
const int kNotFound = boost::asio::error::host_not_found;
const std::string kEp = "10.0.0.5:12000";
const std::string kAny = "0.0.0.0:0";

const std::vector<Scenario> kScenarios = {
    {"RequestStartsLookup",
     "c",
     {"resolve controller:12000 #1"},
     1,
     0,
     {"A:onResolving 1 controller", "B:onResolving 1 controller"}},
    {"LookupSucceededConnects",
     "cR",
     {"resolve controller:12000 #1", "connect 10.0.0.5:12000 #1"},
     1,
     0,
     {"A:onResolving 1 controller", "B:onResolving 1 controller", "A:onResolved 1 " + kEp, "B:onResolved 1 " + kEp}},
    {"LookupErrorLeavesIdleWithoutDisconnect",
     "cr",
     {"resolve controller:12000 #1"},
     0,
     0,
     {"A:onResolving 1 controller", "B:onResolving 1 controller", "A:onResolveError 1 " + std::to_string(kNotFound),
      "B:onResolveError 1 " + std::to_string(kNotFound)}},
    {"Connected",
     "cRC",
     {"resolve controller:12000 #1", "connect 10.0.0.5:12000 #1"},
     1,
     1,
     {"A:onResolving 1 controller", "B:onResolving 1 controller", "A:onResolved 1 " + kEp, "B:onResolved 1 " + kEp,
      "A:onConnected " + kEp, "B:onConnected " + kEp}},
    {"WriteAndReceive",
     "cRCWV",
     {"resolve controller:12000 #1", "connect 10.0.0.5:12000 #1"},
     1,
     1,
     {"A:onResolving 1 controller", "B:onResolving 1 controller", "A:onResolved 1 " + kEp, "B:onResolved 1 " + kEp,
      "A:onConnected " + kEp, "B:onConnected " + kEp, "A:onWritten 300", "B:onWritten 300", "A:onReceived 42",
      "B:onReceived 42"}},
    {"SecondRequestCloses",
     "cRCc",
     {"resolve controller:12000 #1", "connect 10.0.0.5:12000 #1", "close #1"},
     1,
     1,
     {"A:onResolving 1 controller", "B:onResolving 1 controller", "A:onResolved 1 " + kEp, "B:onResolved 1 " + kEp,
      "A:onConnected " + kEp, "B:onConnected " + kEp, "A:onDisconnecting", "B:onDisconnecting"}},
    {"RequestedCloseHasNoError",
     "cRCcX",
     {"resolve controller:12000 #1", "connect 10.0.0.5:12000 #1", "close #1"},
     0,
     0,
     {"A:onResolving 1 controller", "B:onResolving 1 controller", "A:onResolved 1 " + kEp, "B:onResolved 1 " + kEp,
      "A:onConnected " + kEp, "B:onConnected " + kEp, "A:onDisconnecting", "B:onDisconnecting",
      "A:onDisconnected " + kEp, "B:onDisconnected " + kEp}},
    {"LostLinkReportsErrorThenDisconnect",
     "cRCE",
     {"resolve controller:12000 #1", "connect 10.0.0.5:12000 #1"},
     0,
     0,
     {"A:onResolving 1 controller", "B:onResolving 1 controller", "A:onResolved 1 " + kEp, "B:onResolved 1 " + kEp,
      "A:onConnected " + kEp, "B:onConnected " + kEp, "A:onCloseError " + std::to_string(kReset),
      "B:onCloseError " + std::to_string(kReset), "A:onDisconnected " + kEp, "B:onDisconnected " + kEp}},
    {"FailedConnectIsACloseWithError",
     "cRE",
     {"resolve controller:12000 #1", "connect 10.0.0.5:12000 #1"},
     0,
     0,
     {"A:onResolving 1 controller", "B:onResolving 1 controller", "A:onResolved 1 " + kEp, "B:onResolved 1 " + kEp,
      "A:onCloseError " + std::to_string(kReset), "B:onCloseError " + std::to_string(kReset), "A:onDisconnected " + kEp,
      "B:onDisconnected " + kEp}},
    // The close finds no connection yet: the lookup result still connects.
    {"ToggleDuringLookupStillConnects",
     "ccRC",
     {"resolve controller:12000 #1", "close #1", "connect 10.0.0.5:12000 #1"},
     1,
     1,
     {"A:onResolving 1 controller", "B:onResolving 1 controller", "A:onDisconnecting", "B:onDisconnecting",
      "A:onResolved 1 " + kEp, "B:onResolved 1 " + kEp, "A:onConnected " + kEp, "B:onConnected " + kEp}},
    // The lookup result sets the session back, so every request says session 1.
    {"SessionIsOneAfterEveryLookup",
     "crc",
     {"resolve controller:12000 #1", "resolve controller:12000 #1"},
     1,
     0,
     {"A:onResolving 1 controller", "B:onResolving 1 controller", "A:onResolveError 1 " + std::to_string(kNotFound),
      "B:onResolveError 1 " + std::to_string(kNotFound), "A:onResolving 1 controller", "B:onResolving 1 controller"}},
    {"CloseBeforeAnyConnectReportsTheInitialEndpoint",
     "cE",
     {"resolve controller:12000 #1"},
     0,
     0,
     {"A:onResolving 1 controller", "B:onResolving 1 controller", "A:onCloseError " + std::to_string(kReset),
      "B:onCloseError " + std::to_string(kReset), "A:onDisconnected " + kAny, "B:onDisconnected " + kAny}},
};

class ModelScenario : public ::testing::TestWithParam<Scenario> {};

// The fake TCP factory writes each operation the messenger is asked for into log->ops, which is
// compared with posted.
TEST_P(ModelScenario, PostsNotifiesAndEndsInState) {
    const auto& s = GetParam();
    auto log = std::make_shared<TcpLog>();
    vexmark::comm::Messenger messenger(fakeTcpFactory(log));
    ControllerCommModel model;
    model.messenger = &messenger;
    std::vector<std::string> views;
    RecordingView a("A", views), b("B", views);
    // A is attached before B, so every notification is expected as an A line followed by a B line.
    model.attach(&a);
    model.attach(&b);
    // Runs the inputs one char at a time up to the terminating NUL.
    for (const char* p = s.inputs; *p; ++p)
        apply(model, *p);
    EXPECT_EQ(log->ops, s.posted);
    EXPECT_EQ(model.active, s.active);
    EXPECT_EQ(model.connected, s.connected);
    EXPECT_EQ(views, s.views);
}

INSTANTIATE_TEST_SUITE_P(Link, ModelScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ControllerCommModel, InitialValues) {
    ControllerCommModel model;
    // Default port is 80, not the 12000 the scenarios connect to.
    EXPECT_EQ(model.port, 80);
    EXPECT_EQ(model.active, 0);
    EXPECT_EQ(model.connected, 0);
    EXPECT_EQ(str(model.endpoint), kAny);
    EXPECT_TRUE(model.host.empty());
}

// No messenger is attached here; the model still updates its counters from the events alone.
TEST(ControllerCommModel, CountersRunAndCloseResetsThemSoTheNextLinkStartsAtTagOne) {
    ControllerCommModel model;
    for (char c : std::string("cRCWWV"))
        apply(model, c);
    // Set by hand to show that the close event resets sendTag too.
    model.sendTag = 5;
    EXPECT_EQ(model.writeCount, 2);
    EXPECT_EQ(model.readCount, 1);
    EXPECT_EQ(model.lastWriteTag, 7);
    EXPECT_EQ(model.lastReadSequence, 9);
    // After the lookup result the session is back to 0, which is why every later request again
    // says session 1.
    EXPECT_EQ(model.lookupSession, 0);
    apply(model, 'X');
    EXPECT_EQ(model.writeCount, 0);
    EXPECT_EQ(model.readCount, 0);
    EXPECT_EQ(model.sendTag, 0);
    EXPECT_EQ(model.lastWriteTag, 0);
    EXPECT_EQ(model.lastReadSequence, 0);
    // The endpoint of the last lookup stays.
    EXPECT_EQ(str(model.endpoint), kEp);
}

// The messenger is stopped before use: the request is not logged, yet the model still marks itself
// active.
TEST(ControllerCommModel, PostingAfterTheEngineStoppedDoesNothing) {
    auto log = std::make_shared<TcpLog>();
    vexmark::comm::Messenger messenger(fakeTcpFactory(log));
    messenger.stop();
    ControllerCommModel model;
    model.messenger = &messenger;
    apply(model, 'c');
    EXPECT_TRUE(log->ops.empty());
    EXPECT_EQ(model.active, 1);
}

}  // namespace
