// The three programs as processes, offscreen, each in its own folder with
// prepared settings: a hub report and camera frames injected on the
// tracker's ports come out of the relay as trackable "5"; SIGTERM ends all
// three cleanly with their log files written.
#include "chain/harness/chain_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

using namespace chain;

constexpr int kStartBoundMs = 60000;
constexpr int kStopBoundMs = 30000;

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProcessChain, InjectedFrameComesOutOfTheRelayAndAllThreeStopOnSigterm) {
    for (const char* name : {"tracker", "sorvint"}) {
        if (runningCopyListens(name))
            GTEST_SKIP() << "a " << name << " of this user is running";
    }
    TempFolder trackerFolder("chain_tracker"), relayFolder("chain_quorvane"), sorvintFolder("chain_sorvint");
    UdpSocket relayOut;     // the equipment behind the relay
    UdpSocket sorvintSink;  // sorvint's frames and hub packets land here, outside the chain
    UdpSocket injector;
    ASSERT_TRUE(relayOut.valid() && sorvintSink.valid() && injector.valid());

    TrackerPorts tracker{freePort(), freePort(), freePort(), freePort(), freePort(), freePort(Transport::Tcp)};
    ASSERT_TRUE(writeTrackerSettings(trackerFolder.path(), tracker, true));
    ASSERT_TRUE(writeRelayConfig(relayFolder.path(), {tracker.zelpom, relayOut.port()}, true, true));
    ASSERT_TRUE(writeSorvintConfig(sorvintFolder.path(), {sorvintSink.port(), sorvintSink.port(), freePort()}));
    const std::string sorvintConfig = readAll(sorvintFolder.path() / "motion_sorvint.cfg");

    auto relay = std::make_unique<Process>(ST_QUORVANE, relayFolder.path());
    auto emulator = std::make_unique<Process>(ST_SORVINT, sorvintFolder.path());
    auto trackerProcess = std::make_unique<Process>(ST_TRACKER, trackerFolder.path());

    // sorvint announces its beacon table (router "Stateful") once its hub sender is up.
    EXPECT_TRUE(sorvintSink.receive(kStartBoundMs)) << "nothing from sorvint";

    // Injected until the relay answers: frames that come before the
    // endpoints are up are dropped by design.
    const BeaconTraffic traffic(std::vector<TestBeacon>{{5, {1, 2, 3}}});
    const std::int64_t deadline = steadyNanoseconds() + std::int64_t(kStartBoundMs) * 1'000'000;
    std::optional<Trackable> seen;
    std::uint32_t frame = 0;
    while (!seen && steadyNanoseconds() < deadline) {
        ASSERT_TRUE(trackerProcess->running() && relay->running()) << "a program ended";
        injector.sendTo(tracker.hub, traffic.report(0));
        ++frame;
        injector.sendTo(tracker.camera, traffic.frame(frame));
        while (auto d = relayOut.receive(100)) {
            const auto trackables = readTrackables(*d);
            ASSERT_TRUE(trackables) << "the relay sent something that is no ZelpoM packet";
            for (const auto& t : *trackables) {
                if (t.name == "5")
                    seen = t;
            }
        }
    }
    ASSERT_TRUE(seen) << "no trackable 5 from the relay";
    ASSERT_TRUE(seen->timeStamp);
    EXPECT_GE(*seen->timeStamp, 1u);
    EXPECT_LE(*seen->timeStamp, frame);
    ASSERT_TRUE(seen->centroid);
    // Raw position: the frame's beacon centre, as sent.
    const Eigen::Vector3d expected = BeaconTraffic::position(0, *seen->timeStamp);
    EXPECT_NEAR((*seen->centroid - expected).norm(), 0.0, 1e-5);

    const pid_t trackerPid = trackerProcess->pid(), relayPid = relay->pid();
    for (auto* p : {trackerProcess.get(), relay.get(), emulator.get()}) {
        const auto code = p->terminate(kStopBoundMs);
        ASSERT_TRUE(code) << "pid " << p->pid() << " still running after SIGTERM";
        EXPECT_EQ(*code, 0) << "pid " << p->pid();
    }

    // Their logs went to their files, line by line, up to the end.
    for (const auto& [prefix, pid] : {std::pair{"Tracker", trackerPid}, std::pair{"quorvane", relayPid}}) {
        const auto files = logFilesOf(prefix, pid);
        EXPECT_EQ(files.size(), 1u) << prefix;
        for (const auto& f : files) {
            EXPECT_FALSE(readAll(f).empty()) << f;
            std::error_code ignored;
            std::filesystem::remove(f, ignored);
        }
    }
    // Settings are written only on a confirmed exit: SIGTERM leaves them as they were.
    EXPECT_EQ(readAll(sorvintFolder.path() / "motion_sorvint.cfg"), sorvintConfig);
    EXPECT_TRUE(std::filesystem::exists(trackerFolder.path() / "pontel_local_settings.xml"));
    EXPECT_TRUE(std::filesystem::exists(relayFolder.path() / "quorvane.conf"));
}

}  // namespace
