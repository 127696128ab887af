// The three programs as processes, offscreen, each in its own folder and
// HOME with prepared settings: a hub report and camera frames injected on the
// tracker's ports come out of the relay as trackable "5"; SIGTERM ends all
// three cleanly with their log files written.
#include "chain/harness/chain_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>

namespace {

using namespace chain;

constexpr int kStartBoundMs = 60000;
constexpr int kStopBoundMs = 30000;

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProcessChain, InjectedFrameComesOutOfTheRelayAndAllThreeStopOnSigterm) {
    const ProgramFolders trackerFolders("chain_tracker"), relayFolders("chain_quorvane"),
        sorvintFolders("chain_sorvint");
    UdpSocket relayOut;     // the equipment behind the relay
    UdpSocket sorvintSink;  // sorvint's frames and hub packets land here, outside the chain
    UdpSocket injector;
    ASSERT_TRUE(relayOut.valid() && sorvintSink.valid() && injector.valid());

    TrackerPorts tracker{freePort(), freePort(), freePort(), freePort(), freePort(), freePort(Transport::Tcp)};
    ASSERT_TRUE(writeTrackerSettings(trackerFolders.work(), tracker, true));
    ASSERT_TRUE(writeRelayConfig(relayFolders.work(), {tracker.zelpom, relayOut.port()}, true, true));
    ASSERT_TRUE(writeSorvintConfig(sorvintFolders.work(), {sorvintSink.port(), sorvintSink.port(), freePort()}));
    const std::string sorvintConfig = readAll(sorvintFolders.work() / "motion_sorvint.cfg");

    auto relay = std::make_unique<Process>(ST_QUORVANE, relayFolders);
    auto emulator = std::make_unique<Process>(ST_SORVINT, sorvintFolders);
    auto trackerProcess = std::make_unique<Process>(ST_TRACKER, trackerFolders);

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

    // Their logs went to their files, up to the end: one per program in its own run-time folder.
    for (const auto& [folders, prefix, pid] :
         {std::tuple{&trackerFolders, "Tracker", trackerPid}, std::tuple{&relayFolders, "quorvane", relayPid}}) {
        const auto files = logFiles(*folders, prefix);
        ASSERT_EQ(files.size(), 1u) << prefix;
        EXPECT_TRUE(files[0].filename().string().ends_with(std::to_string(pid) + ".log")) << files[0];
        EXPECT_FALSE(readAll(files[0]).empty()) << files[0];
    }
    // Settings are written only on a confirmed exit: SIGTERM leaves them as they were.
    EXPECT_EQ(readAll(sorvintFolders.work() / "motion_sorvint.cfg"), sorvintConfig);
    EXPECT_TRUE(std::filesystem::exists(trackerFolders.work() / "pontel_local_settings.xml"));
    EXPECT_TRUE(std::filesystem::exists(relayFolders.work() / "quorvane.conf"));
}

}  // namespace
