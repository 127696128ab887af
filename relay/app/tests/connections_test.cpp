// The relay's two connections against a recording socket engine: what a
// click on "Enable" does in each state of the record, and what the five
// callbacks log and show.

#include "relay/app/tests/window_fixture.h"

#include <QCheckBox>
#include <QLineEdit>

#include <boost/asio/ip/address.hpp>

#include <gtest/gtest.h>

namespace {

using relay::LogLevel;
using relay_test::WindowFixture;
using udp_comm::ConnectionState;

// One row of the Enable-click table: which connection, the record's state before the click, what
// the box shows after the click, the host typed into the group or interface field, and the engine
// call, log line and enabled flag expected afterwards.
struct ClickCase {
    const char* name;
    bool output;
    ConnectionState state;
    bool ticked;
    const char* secondHost;
    const char* engineOp;  // empty: no engine call
    const char* line;      // empty: no log line
    bool flagAfter;
};

class EnableClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(EnableClicks, CallFlagAndLogLine) {
    const ClickCase& c = GetParam();
    // The window is not started yet, so a stored configuration with both connections off can be
    // written first; startUp then opens nothing.
    WindowFixture f(false);
    relay::SysConfig stored;
    stored.inputEnabled = false;
    stored.outputEnabled = false;
    ASSERT_TRUE(relay::saveSystemConfig(stored));
    f.window->startUp();
    // Start-up lines and calls are cleared so only the click's effects are compared.
    f.lines.clear();
    f.engine->ops.clear();

    auto& ui = f.window->form();
    const auto& record = c.output ? f.window->outputRecord() : f.window->inputRecord();
    // The record is forced into the case's state and given socket 9, which a close call is
    // expected to name.
    record->state = c.state;
    record->socketId = 9;
    QCheckBox* box = c.output ? ui.outputBEdit : ui.inputMSEdit;
    (c.output ? ui.outBInterAddressEdit : ui.msMCAddressEdit)->setText(c.secondHost);
    // Set to the opposite first, so that click() leaves the box at `ticked`.
    box->setChecked(!c.ticked);
    box->click();  // the user's click: the box now shows `ticked`

    const std::vector<std::string> ops =
        c.engineOp[0] ? std::vector<std::string>{c.engineOp} : std::vector<std::string>{};
    // Only the first engine call is compared (none when the list is empty), so later calls the
    // click may trigger do not fail the case.
    EXPECT_EQ(std::vector<std::string>(f.engine->ops.begin(),
                                       f.engine->ops.begin() + std::min(f.engine->ops.size(), std::size_t{1})),
              ops);
    const std::vector<QString> lines = c.line[0] ? std::vector<QString>{c.line} : std::vector<QString>{};
    EXPECT_EQ(f.texts(), lines);
    for (const auto& l : f.lines)
        EXPECT_EQ(l.level, LogLevel::Information);
    const relay::SysConfig& config = *f.window->sysConfig();
    // The configuration flag and the box must agree after the click. In the Resolving and Closing
    // states the click makes no engine call and logs nothing, yet the flag still follows the box.
    EXPECT_EQ(c.output ? config.outputEnabled : config.inputEnabled, c.flagAfter);
    EXPECT_EQ(box->isChecked(), c.flagAfter) << "the box shows the flag";
}

using udp_comm::Closed;
using udp_comm::Closing;
using udp_comm::Ready;
using udp_comm::Resolving;

// Each test is named after its case's name field. Closed and ticked issues a resolve call and logs
// a start line; Ready and unticked closes socket 9; every other case only updates the flag. For
// the sender, an empty interface field still leaves the trailing " via " in the line, while the
// listener drops " via " when its group field is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, EnableClicks,
    ::testing::Values(
        ClickCase{"InputClosedTickedNoGroup", false, Closed, true, "", "resolve 127.0.0.1 24100 #1",
                  "Starting Motion Listener at 127.0.0.1:24100", true},
        ClickCase{"InputClosedTickedGroup", false, Closed, true, "239.1.2.3", "resolve 127.0.0.1 24100 #1",
                  "Starting Motion Listener at 127.0.0.1:24100 via 239.1.2.3", true},
        ClickCase{"InputClosedUnticked", false, Closed, false, "", "", "", false},
        ClickCase{"InputResolvingTicked", false, Resolving, true, "", "", "", true},
        ClickCase{"InputResolvingUnticked", false, Resolving, false, "", "", "", false},
        ClickCase{"InputReadyTicked", false, Ready, true, "", "", "", true},
        ClickCase{"InputReadyUnticked", false, Ready, false, "", "close #9", "Stopping Motion Listener", false},
        ClickCase{"InputClosingTicked", false, Closing, true, "", "", "", true},
        ClickCase{"InputClosingUnticked", false, Closing, false, "", "", "", false},
        ClickCase{"OutputClosedTickedNoInterface", true, Closed, true, "", "resolve 127.0.0.1 24002 #1",
                  "Starting Third Party Motion Sender at 127.0.0.1:24002 via ", true},
        ClickCase{"OutputClosedTickedInterface", true, Closed, true, "10.0.0.5", "resolve 127.0.0.1 24002 #1",
                  "Starting Third Party Motion Sender at 127.0.0.1:24002 via 10.0.0.5", true},
        ClickCase{"OutputClosedUnticked", true, Closed, false, "", "", "", false},
        ClickCase{"OutputResolvingTicked", true, Resolving, true, "", "", "", true},
        ClickCase{"OutputReadyUnticked", true, Ready, false, "", "close #9", "Stopping Third Party Motion Sender",
                  false},
        ClickCase{"OutputClosingTicked", true, Closing, true, "", "", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// For calling the window's connection callbacks directly. The two records get sockets 1 and 2, so
// a record from elsewhere with socket 3 can be told apart.
class Callbacks : public ::testing::Test {
protected:
    void SetUp() override {
        f.lines.clear();
        input = f.window->inputRecord();
        output = f.window->outputRecord();
        input->socketId = 1;
        output->socketId = 2;
    }
    WindowFixture f;
    udp_comm::ConnectionPtr input;
    udp_comm::ConnectionPtr output;
};

TEST_F(Callbacks, ResolvedWithAndWithoutError) {
    // Any set error code takes the error branch; the expected log lines do not contain its value.
    const boost::system::error_code failed(14, boost::system::system_category());
    struct Case {
        bool output;
        bool error;
        const char* secondary;
        const char* line;
        LogLevel level;
        bool flagAfter;
    } cases[] = {
        {false, true, "0.0.0.0", "Error resolving Motion Listener", LogLevel::Error, false},
        {true, true, "0.0.0.0", "Error resolving Third Party Motion Sender", LogLevel::Error, false},
        {false, false, "0.0.0.0", "Motion Listener resolved: 127.0.0.1:24100", LogLevel::Information, true},
        {false, false, "239.1.2.3", "Motion Listener resolved: 127.0.0.1:24100 via: 239.1.2.3", LogLevel::Information,
         true},
        {true, false, "10.0.0.5", "Third Party Motion Sender resolved: 127.0.0.1:24100 via: 10.0.0.5",
         LogLevel::Information, true},
    };
    // Each case re-enables both connections and refreshes the form first, because an error case
    // turns the flag off and would otherwise carry into the next case.
    for (const auto& c : cases) {
        relay::SysConfig& config = *f.window->sysConfig();
        config.inputEnabled = config.outputEnabled = true;
        f.window->showConnectionConfig();
        f.lines.clear();
        const auto& record = c.output ? output : input;
        record->endpoint = {boost::asio::ip::make_address("127.0.0.1"), 24100};
        record->secondaryAddress = boost::asio::ip::make_address(c.secondary);
        f.window->onConnectionResolved(record, c.error ? failed : boost::system::error_code());
        ASSERT_EQ(f.lines.size(), 1u) << c.line;
        EXPECT_EQ(f.lines[0].text, c.line);
        EXPECT_EQ(f.lines[0].level, c.level);
        EXPECT_EQ(c.output ? config.outputEnabled : config.inputEnabled, c.flagAfter) << c.line;
        EXPECT_EQ((c.output ? f.window->form().outputBEdit : f.window->form().inputMSEdit)->isChecked(), c.flagAfter);
        EXPECT_TRUE(c.output ? config.inputEnabled : config.outputEnabled) << "the other connection is untouched";
    }
}

TEST_F(Callbacks, ReadyAndClosedLogAndClosedUnticks) {
    const boost::system::error_code broken(104, boost::system::system_category());
    // Ready only logs. Closing, with or without an error, logs the same line and turns that
    // connection's flag and box off.
    f.window->onConnectionReady(output);
    f.window->onConnectionClosed(output, broken);
    f.window->onConnectionClosed(input, {});
    EXPECT_EQ(f.texts(), (std::vector<QString>{"Third Party Motion Sender is ready", "Third Party Motion Sender closed",
                                               "Motion Listener closed"}));
    for (const auto& l : f.lines)
        EXPECT_EQ(l.level, LogLevel::Information);
    EXPECT_FALSE(f.window->sysConfig()->outputEnabled);
    EXPECT_FALSE(f.window->sysConfig()->inputEnabled);
    EXPECT_FALSE(f.window->form().outputBEdit->isChecked());
    EXPECT_FALSE(f.window->form().inputMSEdit->isChecked());
}

TEST_F(Callbacks, CountersShowTheirOwnSocketOnly) {
    input->receivedCount = 41;
    output->sentCount = 17;
    auto stranger = boost::make_shared<udp_comm::UDPConnectionInfo>("other");
    stranger->socketId = 3;
    stranger->receivedCount = 99;
    stranger->sentCount = 98;
    // Callbacks for a record that is neither socket leave both counter fields empty, whatever
    // counts that record holds.
    f.window->onDatagramReceived(stranger, {});
    f.window->onDatagramSent(stranger);
    EXPECT_EQ(f.window->form().msReceivedEdit->text(), "");
    EXPECT_EQ(f.window->form().outBSentEdit->text(), "");
    // Counted also when the processor ignores the datagram.
    f.window->onDatagramReceived(input, {'x', 'y'});
    f.window->onDatagramSent(output);
    // The fields show the counts held by each record, 41 and 17, not a tally kept by the window.
    EXPECT_EQ(f.window->form().msReceivedEdit->text(), "41");
    EXPECT_EQ(f.window->form().outBSentEdit->text(), "17");
    EXPECT_TRUE(f.lines.empty()) << "no per-packet log line";
}

}  // namespace
