// The three endpoints on 127.0.0.1 with their lines and counters, the answer
// to a beacon-table request, and the message log with its file.

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/make_shared.hpp>

#include "core/hub/hub_packet.h"
#include "core/led/led_mapping_info.h"
#include "core/messaging/udp_messenger_hook.h"
#include "emulator/engine/algorithms.h"
#include "emulator/engine/endpoints.h"
#include "emulator/engine/message_log.h"
#include "emulator/engine/tests/fake_services.h"

namespace {

using sorvint::Endpoint;
using udp = boost::asio::ip::udp;

// Runs the engine's results on the test thread when it pumps.
class QueuedMessenger : public udp_comm::MessengerHook<sorvint::EmulatorEndpoints> {
public:
    using udp_comm::MessengerHook<sorvint::EmulatorEndpoints>::MessengerHook;
    // Calls stop() in its own body, while mutex_, cv_ and queue_ still exist; the base class
    // destructor runs only after these members are destroyed.
    ~QueuedMessenger() override { stop(); }

    // Runs queued results until `done` holds; false after 5 s.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            // The batch is swapped out under the lock and run after it is released, so an invoker
            // that leads to another dispatch() can take mutex_ without deadlocking.
            std::deque<std::pair<std::unique_ptr<udp_comm::BaseCompletionCarrier>, udp_comm::Invoker>> ready;
            {
                std::unique_lock lock(mutex_);
                // The 20 ms bound makes done() get rechecked even when nothing is queued, which
                // Probe::receive needs because its condition polls a socket the messenger knows
                // nothing about.
                cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !queue_.empty(); });
                ready.swap(queue_);
            }
            for (auto& [carrier, invoker] : ready)
                invoker(std::move(carrier));
            // Checked after the batch has run, so a condition met by the last batch still returns
            // true.
            if (std::chrono::steady_clock::now() > deadline)
                return done();
        }
        return true;
    }

protected:
    // Queues the completion instead of running it here; pumpUntil() later runs it with its
    // invoker.
    void dispatch(std::unique_ptr<udp_comm::BaseCompletionCarrier> carrier, udp_comm::Invoker invoker) override {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back(std::move(carrier), invoker);
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<std::unique_ptr<udp_comm::BaseCompletionCarrier>, udp_comm::Invoker>> queue_;
};

// Collects what the message log and the endpoints report: the list lines, a count of form
// refreshes, and the latest counter of each endpoint.
class Views : public sorvint::MessageLog::View, public sorvint::EmulatorEndpoints::View {
public:
    void appendLine(const std::string& line) override { lines.push_back(line); }
    void writeToFileCleared() override { ++formRefreshes; }
    void switchesChanged() override { ++formRefreshes; }
    // Indexed by the Endpoint value, so counters[0] is the camera sender, [1] the hub listener and
    // [2] the hub sender, matching the order of endpoints.settings.
    void counterChanged(Endpoint e, std::uint32_t count) override { counters[static_cast<std::size_t>(e)] = count; }

    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    std::vector<std::string> lines;
    int formRefreshes = 0;
    std::array<std::uint32_t, 3> counters{};
};

// A socket on 127.0.0.1 that reads with a bound.
class Probe {
public:
    // Port 0 lets the system pick a free port; port() reads back the one it chose.
    Probe() : socket_(io_, udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0)) {
        // In non-blocking mode a receive with nothing waiting fails with an error instead of
        // blocking, so pumpUntil() can keep running the messenger's queue between tries.
        socket_.non_blocking(true);
    }
    std::uint16_t port() const { return socket_.local_endpoint().port(); }
    // The next datagram, pumping the messenger meanwhile; empty after 5 s.
    std::vector<unsigned char> receive(QueuedMessenger& messenger) {
        // 65536 bytes holds any UDP datagram.
        std::vector<unsigned char> buffer(65536);
        std::size_t n = 0;
        messenger.pumpUntil([&] {
            boost::system::error_code ec;
            n = socket_.receive(boost::asio::buffer(buffer), 0, ec);
            return !ec;
        });
        // After a timeout the last failed receive left n at 0, so the result is empty.
        buffer.resize(n);
        return buffer;
    }
    void sendTo(std::uint16_t port, const std::vector<unsigned char>& bytes) {
        socket_.send_to(boost::asio::buffer(bytes), udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port));
    }

private:
    boost::asio::io_context io_;
    udp::socket socket_;
};

class Endpoints : public ::testing::Test {
protected:
    // Runs after every member is constructed, so the probes already have their ports. The camera
    // host is given with spaces to check that it is trimmed in place.
    Endpoints() {
        leds.loadPatternSet(12);
        endpoints.attach(&messenger, &traffic);
        endpoints.settings[0] = {camera.port(), " 127.0.0.1 ", ""};
        endpoints.settings[1] = {0, "", "127.0.0.1"};  // the system picks; boundPort tells
        endpoints.settings[2] = {hub.port(), "127.0.0.1", ""};
    }
    bool ready(Endpoint e) const { return endpoints.record(e)->state == udp_comm::Ready; }
    std::string port(Endpoint e) const { return std::to_string(endpoints.settings[static_cast<std::size_t>(e)].port); }

    sorvint_test::FakeServices services;
    Views views;
    // These members depend on the ones declared before them (the log on services and views, the
    // endpoints on the log, the traffic on beacons, leds, services and endpoints, the messenger on
    // endpoints); declaration order is construction order, so moving one would hand out references
    // to unbuilt objects.
    sorvint::MessageLog log{services, &views};
    sorvint::EmulatorEndpoints endpoints{log, &views};
    LEDMappingInfo leds;
    sorvint::SimBeaconContainer beacons;
    sorvint::SimTraffic traffic{beacons, leds, services, endpoints};
    QueuedMessenger messenger{&endpoints};
    // The camera and hub probes receive what the two senders emit; the commander sends requests to
    // the hub listener.
    Probe camera, hub, commander;
};

TEST_F(Endpoints, OpenAnswerAndClose) {
    for (auto e : {Endpoint::CameraSender, Endpoint::HubListener, Endpoint::HubSender})
        endpoints.onSwitchClicked(e);
    ASSERT_TRUE(messenger.pumpUntil(
        [&] { return ready(Endpoint::CameraSender) && ready(Endpoint::HubListener) && ready(Endpoint::HubSender); }));
    // The listener was set up with port 0, so only boundPort shows where to send.
    ASSERT_NE(endpoints.boundPort(Endpoint::HubListener), 0);
    EXPECT_EQ(endpoints.boundPort(Endpoint::HubSender), 0) << "a sender binds nothing";
    EXPECT_EQ(endpoints.settings[0].host, "127.0.0.1");  // trimmed in place
    const std::string c = port(Endpoint::CameraSender), l = port(Endpoint::HubListener), h = port(Endpoint::HubSender);
    for (const std::string& line : std::vector<std::string>{
             "Starting Natural Point Simulation Sender at 127.0.0.1:" + c,
             "Starting Chronode Simulation Listener at 127.0.0.1:" + l,
             "Starting Chronode Simulation Sender at 127.0.0.1:" + h + " via ",
             "Natural Point Simulation Sender resolved: 127.0.0.1:" + c,
             "Chronode Simulation Listener resolved: 127.0.0.1:" + l,
             "Chronode Simulation Sender resolved: 127.0.0.1:" + h, "Natural Point Simulation Sender is ready",
             "Chronode Simulation Listener is ready", "Chronode Simulation Sender is ready"})
        EXPECT_TRUE(views.has(line)) << line;

    // Ready in "Stateful (Old)": the beacon table goes out at once (no beacons: 45 bytes).
    auto announced = hub.receive(messenger);
    ASSERT_EQ(announced.size(), 45u);
    EXPECT_EQ(announced[26], 0x06);

    // A type-5 request to the listener is answered on the hub sender.
    std::vector<unsigned char> request(29, 0);
    hub::writeHeader(request.data(), 0, 29, 0);
    hub::putU32(request.data() + 22, 0x11223344);
    request[26] = 0x05;
    hub::putU16(request.data() + 27, 7);
    commander.sendTo(endpoints.boundPort(Endpoint::HubListener), request);
    auto reply = hub.receive(messenger);
    ASSERT_EQ(reply.size(), 45u);
    EXPECT_EQ(hub::getU16(reply, hub::kHubIdOffset), 1);
    EXPECT_EQ(hub::getU32(reply, 29), 0x11223344u);
    // Two datagrams have gone out on the hub sender, the table sent on ready and this reply; the
    // listener has counted the one request.
    ASSERT_TRUE(messenger.pumpUntil([&] { return views.counters[2] == 2; }));
    EXPECT_EQ(views.counters[1], 1u);

    // A camera frame goes out on the camera sender.
    auto beacon = boost::make_shared<sorvint::SimBeacon>(services);
    beacon->id = 5;
    beacon->ledIds = {1, 2, 3};
    sorvint::appendBeacon(beacons, beacon);
    std::vector<double> fo;
    std::vector<int> fe;
    sorvint::LedOffsetAlgorithm offsets(&fo, &fe);
    sorvint::placeMarkers(*beacon, 0, {1, 2, 3}, leds, offsets);
    traffic.sendCameraFrame();
    EXPECT_EQ(camera.receive(messenger).size(), 28u + 60u);
    ASSERT_TRUE(messenger.pumpUntil([&] { return views.counters[0] == 1; }));

    // Unticking the hub sender closes it and leaves the box cleared.
    endpoints.switches[2] = 0;
    endpoints.onSwitchClicked(Endpoint::HubSender);
    EXPECT_EQ(views.lines.back(), "Stopping Chronode Simulation Sender");
    ASSERT_TRUE(messenger.pumpUntil([&] { return views.has("Chronode Simulation Sender closed"); }));
    EXPECT_EQ(endpoints.switches[2], 0);
    EXPECT_FALSE(endpoints.hubSenderOpen());

    // Stopping again is refused.
    endpoints.onSwitchClicked(Endpoint::HubSender);
    EXPECT_EQ(views.lines.back(), "Error: Connection is not established yet when stopping Chronode Simulation Sender");

    // Re-ticked: a new socket, the counter goes on.
    const int oldSocket = endpoints.record(Endpoint::HubSender)->socketId;
    endpoints.switches[2] = 1;
    endpoints.onSwitchClicked(Endpoint::HubSender);
    ASSERT_TRUE(messenger.pumpUntil([&] { return ready(Endpoint::HubSender); }));
    EXPECT_NE(endpoints.record(Endpoint::HubSender)->socketId, oldSocket);
    hub.receive(messenger);
    ASSERT_TRUE(messenger.pumpUntil([&] { return views.counters[2] == 3; }));

    // Starting an endpoint that is open is refused.
    endpoints.onSwitchClicked(Endpoint::CameraSender);
    EXPECT_EQ(views.lines.back(),
              "Error: Connection is not closed yet when starting Natural Point Simulation Sender at 127.0.0.1:" + c);
}

// With router type 1, going ready sends a 167-byte report of type 0x35 for the single beacon
// instead of the 45-byte table.
TEST_F(Endpoints, StatelessRouterSendsReportsWhenReadyAndIgnoresCommands) {
    endpoints.routerTypeValue = 1;
    auto beacon = boost::make_shared<sorvint::SimBeacon>(services);
    beacon->id = 5;
    beacon->ledIds = {1, 2, 3};
    beacon->reportPhase = 1;  // the counter's first value
    sorvint::appendBeacon(beacons, beacon);
    endpoints.onSwitchClicked(Endpoint::HubListener);
    endpoints.onSwitchClicked(Endpoint::HubSender);
    ASSERT_TRUE(messenger.pumpUntil([&] { return ready(Endpoint::HubListener) && ready(Endpoint::HubSender); }));
    auto report = hub.receive(messenger);
    ASSERT_EQ(report.size(), 167u);
    EXPECT_EQ(report[26], 0x35);
    // The type-5 request is counted by the listener, but sentCount stays at 1, so no reply is
    // sent.
    std::vector<unsigned char> request(27, 0);
    request[26] = 5;
    commander.sendTo(endpoints.boundPort(Endpoint::HubListener), request);
    ASSERT_TRUE(messenger.pumpUntil([&] { return views.counters[1] == 1; }));
    EXPECT_EQ(endpoints.record(Endpoint::HubSender)->sentCount, 1u);
}

// For each endpoint, a failed resolve (error 14) and a close both log a line and clear its switch;
// the resolve failure also refreshes the form once.
TEST_F(Endpoints, ResolveFailureAndCloseClearTheSwitch) {
    for (auto e : {Endpoint::CameraSender, Endpoint::HubListener, Endpoint::HubSender}) {
        const auto& record = endpoints.record(e);
        const auto i = static_cast<std::size_t>(e);
        endpoints.switches[i] = 1;
        const int refreshes = views.formRefreshes;
        endpoints.onConnectionResolved(record, boost::system::error_code(14, boost::system::system_category()));
        EXPECT_EQ(views.lines.back(), "Error resolving " + record->name);
        EXPECT_EQ(endpoints.switches[i], 0);
        EXPECT_EQ(views.formRefreshes, refreshes + 1);
        endpoints.switches[i] = 1;
        endpoints.onConnectionClosed(record, boost::asio::error::connection_refused);
        EXPECT_EQ(views.lines.back(), record->name + " closed");
        EXPECT_EQ(endpoints.switches[i], 0);
    }
    // A resolved multicast interface is named.
    const auto& record = endpoints.record(Endpoint::CameraSender);
    // A multicast endpoint with a secondary address gets " via: " and that address in its resolved
    // line.
    record->endpoint = udp::endpoint(boost::asio::ip::make_address_v4("239.1.2.3"), 1511);
    record->secondaryAddress = boost::asio::ip::make_address_v4("127.0.0.1");
    endpoints.onConnectionResolved(record, {});
    EXPECT_EQ(views.lines.back(), "Natural Point Simulation Sender resolved: 239.1.2.3:1511 via: 127.0.0.1");
}

TEST(StartLine, TailsPerEndpoint) {
    const udp_comm::OperationResult ok, refused{1, "Connection is not closed yet"};
    struct Case {
        Endpoint endpoint;
        sorvint::EndpointSettings settings;
        bool accepted;
        std::string line;
    };
    // The tail depends on the endpoint. The camera sender adds " via i" only when the interface is
    // set, the hub sender always adds " via " and the interface, and the listener shows its
    // interface where the host would be, ignoring the group. A refused result turns the line into
    // "Error: <message> when starting …".
    const std::vector<Case> cases = {
        {Endpoint::CameraSender, {1511, "h", ""}, true, "Starting N at h:1511"},
        {Endpoint::CameraSender, {1511, "h", "i"}, true, "Starting N at h:1511 via i"},
        {Endpoint::HubSender, {23000, "h", ""}, true, "Starting N at h:23000 via "},
        {Endpoint::HubSender,
         {23000, "h", "i"},
         false,
         "Error: Connection is not closed yet when starting N at h:23000 via i"},
        {Endpoint::HubListener, {23001, "group", "i"}, true, "Starting N at i:23001"},
        {Endpoint::HubListener,
         {23001, "group", ""},
         false,
         "Error: Connection is not closed yet when starting N at :23001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorvint::startLine(c.endpoint, "N", c.settings, c.accepted ? ok : refused), c.line);
}

class LogFile : public ::testing::Test {
protected:
    // A fixed time, 2016 March 4 at 09:15:30 (tm_year counts from 1900, tm_mon from 0), so the
    // file name and stamps can be compared exactly.
    LogFile() {
        services.folder = std::filesystem::temp_directory_path() / ("sorvint_log_" + std::to_string(::getpid()));
        std::filesystem::remove_all(services.folder);
        services.time.tm_year = 116;
        services.time.tm_mon = 2;
        services.time.tm_mday = 4;
        services.time.tm_hour = 9;
        services.time.tm_min = 15;
        services.time.tm_sec = 30;
    }
    ~LogFile() override { std::filesystem::remove_all(services.folder); }
    std::string content(const std::filesystem::path& p) {
        std::ifstream is(p, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }

    sorvint_test::FakeServices services;
    Views views;
};

TEST_F(LogFile, NameAndLinesWithInjectedTimeAndPid) {
    // The name puts the day before the 1-based month: tm_mday 4 and tm_mon 2 give "0403", then
    // "0915" for hour and minute, then the pid.
    EXPECT_EQ(sorvint::logFileName(services.time, 4242), "motion_sorvint20160403 0915 4242.log");
    sorvint::MessageLog log(services, &views);
    log.log("to the list");
    // logData lines reach the list only while displayLogData is set.
    log.logData("hidden");
    log.displayLogData = 1;
    log.logData("shown");
    // Turning file output on puts "Dashboard output re-directed" on the list; after that, log
    // lines go only to the file, each with a timestamp and a leading newline, and the file has no
    // trailing newline.
    log.writeToFile = 1;
    log.onWriteToFileClicked();
    log.log("first");
    services.time.tm_sec = 31;
    log.logData("second");
    // Turning it off through the click adds the same line again, and "listed" goes back to the
    // list.
    log.writeToFile = 0;
    log.onWriteToFileClicked();
    log.log("listed");
    // Setting writeToFile without a click adds no line and continues in the file already opened.
    log.writeToFile = 1;
    log.log("third");  // the same file goes on
    const auto path = log.filePath();
    log.close();
    EXPECT_EQ(path, services.folder / "motion_sorvint20160403 0915 4242.log");
    EXPECT_EQ(content(path),
              "\n[2016-Mar-04 09:15:30] first\n[2016-Mar-04 09:15:31] second\n[2016-Mar-04 09:15:31] third");
    EXPECT_EQ(views.lines, (std::vector<std::string>{"to the list", "shown", "Dashboard output re-directed",
                                                     "Dashboard output re-directed", "listed"}));
    EXPECT_EQ(views.formRefreshes, 0);
}

// A plain file where the log folder should be means the folder cannot be made, so the log file
// cannot be opened.
TEST_F(LogFile, UnwritableFolderFallsBackToTheList) {
    std::filesystem::create_directories(services.folder.parent_path());
    { std::ofstream(services.folder) << "a file where the folder should be"; }
    sorvint::MessageLog log(services, &views);
    log.writeToFile = 1;
    // When the file cannot be opened, the line goes to the list, writeToFile is reset to 0, and
    // the form is refreshed once to show the cleared box.
    log.log("kept");
    EXPECT_EQ(views.lines, std::vector<std::string>{"kept"});
    EXPECT_EQ(log.writeToFile, 0);
    EXPECT_EQ(views.formRefreshes, 1);
    log.log("later");
    EXPECT_EQ(views.lines.back(), "later");
    std::filesystem::remove(services.folder);
}

}  // namespace
