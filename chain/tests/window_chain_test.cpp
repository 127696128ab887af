// The whole chain in one offscreen application: sorvint's dialog, the
// tracker's dialog and quorvane's window on real sockets of 127.0.0.1, each
// with its own working folder and settings file. A beacon made and set on
// "Circle" in sorvint must come out of the relay as trackable "5", frame
// after frame, on sorvint's circle, with every counter along the way agreeing.
#include "chain/harness/chain_harness.h"

#include "core/messaging/tests/any_port_engine.h"
#include "core/messaging/tests/test_support.h"
#include "emulator/app/simulator_dialog.h"
#include "emulator/app/simulator_layout.h"
#include "emulator/engine/algorithms.h"
#include "emulator/engine/sim_beacon.h"
#include "platform/message_box.h"
#include "platform/services.h"
#include "platform/testing/answering_boxes.h"
#include "platform/testing/fake_services.h"
#include "platform/testing/test_app.h"
#include "relay/app/quorvane.h"
#include "tracker/app/pontel_dialog.h"
#include "tracker/app/pontel_layout.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <memory>

namespace {

using namespace chain;

using platform::testing::app;

// Three windows share one thread here: every step may take longer than the default.
template <class Condition>
bool waitFor(Condition condition) {
    return platform::testing::waitFor(condition, 30000);
}

// The relay reads its file from the current folder.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// The circle sorvint's "Circle" draws with its first parameters, in the order of
// its steps, as the tracker puts it out: the centroid of the three markers in float.
std::vector<Eigen::Vector3d> circlePoints() {
    sorvint::CircleAlgo circle;
    std::vector<Eigen::Vector3d> points;
    for (int i = 0; i < 180; ++i) {
        const Eigen::Vector3d p =
            sorvint::poseTransform(sorvint::initialPoseParameters(), Eigen::Vector3d(circle.x, circle.y, circle.z));
        const Eigen::Vector3f marker = p.cast<float>();
        points.push_back(((marker + marker + marker) / 3.0f).cast<double>());
        circle.step();
    }
    return points;
}

// The index of the circle point nearest `p`, and its distance.
std::pair<int, double> nearest(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& p) {
    int best = 0;
    for (int i = 1; i < static_cast<int>(points.size()); ++i) {
        if ((points[i] - p).norm() < (points[best] - p).norm())
            best = i;
    }
    return {best, (points[best] - p).norm()};
}

struct Row {
    const char* name;
    bool rawPosition;
    // Metres from the emulator's point of the same frame. Filtered: under a third of one
    // frame's step on the circle (2 degrees of a 1 m radius, 35 mm).
    double tolerance;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class WindowChain : public ::testing::TestWithParam<Row> {};

TEST_P(WindowChain, CircleBeaconFromSorvintComesOutOfTheRelayFrameAfterFrame) {
    const Row row = GetParam();
    app();
    TempFolder trackerFolder("chain_tracker"), relayFolder("chain_quorvane"), sorvintFolder("chain_sorvint"),
        runTime("chain_run_time");
    platform::testing::AnsweringBoxes boxes{platform::MbAnswer::Yes};  // the exits
    platform::ScopedMessageBoxes scopedBoxes(boxes);
    platform::testing::FakeServices trackerServices;  // the tracker and the relay ask the global services
    trackerServices.folder = trackerFolder.path().string();
    trackerServices.runTime = runTime.path();
    trackerServices.nanoseconds = 1'000'000'000'000;
    platform::ScopedServices scopedServices(trackerServices);
    platform::testing::FakeServices sorvintServices;
    sorvintServices.folder = sorvintFolder.path().string();
    sorvintServices.runTime = runTime.path();
    sorvintServices.nanoseconds = 1'000'000'000'000;
    sorvintServices.nextRandom = 1;  // report phase 1: the first report tick sends it

    UdpSocket equipment;  // behind the relay
    ASSERT_TRUE(equipment.valid());
    messaging_test::UnreadUdpPort unread;        // the tracker's internal output and hub commands
    messaging_test::RefusingTcpPort controller;  // none: the tracker's link is refused

    // Every listener binds port 0; each sender is told its receiver's port
    // once that is bound: the relay first, then the tracker, then sorvint.
    ASSERT_TRUE(writeRelayConfig(relayFolder.path(), {0, equipment.port()}, row.rawPosition, false));
    InFolder inRelayFolder(relayFolder.path());
    auto relayWindow = std::make_unique<relay::Quorvane>();
    relayWindow->startUp();
    ASSERT_TRUE(waitFor([&] { return relayWindow->inputRecord()->state == udp_comm::Ready; }));

    // The tracker's settings cannot name port 0: its engine binds its listeners there.
    using pontel::EndpointId;
    const TrackerPorts trackerPorts{pontel::endpointRow(EndpointId::NaturalPoint).defaultPort,
                                    pontel::endpointRow(EndpointId::HubListener).defaultPort,
                                    unread.endpoint().port(),
                                    relayWindow->inputRecord()->boundPort,
                                    unread.endpoint().port(),
                                    controller.endpoint().port()};
    ASSERT_TRUE(writeTrackerSettings(trackerFolder.path(), trackerPorts, false));
    PontelDialog::Options trackerOptions;
    trackerOptions.alternativeListenerPort = 0;
    trackerOptions.udpEngines = messaging_test::anyPortListeners();
    auto tracker = std::make_unique<PontelDialog>(trackerOptions);
    tracker->initDialog();
    const auto& trackerEndpoints = tracker->endpoints();
    ASSERT_TRUE(waitFor([&] {
        return trackerEndpoints.boundPort(EndpointId::NaturalPoint) != 0 &&
               trackerEndpoints.boundPort(EndpointId::HubListener) != 0;
    }));

    ASSERT_TRUE(writeSorvintConfig(sorvintFolder.path(), {trackerEndpoints.boundPort(EndpointId::NaturalPoint),
                                                          trackerEndpoints.boundPort(EndpointId::HubListener), 0}));
    auto emulator = std::make_unique<sorvint::SimulatorDlg>(sorvintServices);
    emulator->initDialog();
    // The status reports by hand: a beacon reports on one tick of 300, which
    // must not pass while the hub sender is still opening.
    emulator->killTimer(sorvint::kReportTimer);
    ASSERT_TRUE(
        waitFor([&] { return emulator->endpoints().record(sorvint::Endpoint::HubSender)->state == udp_comm::Ready; }));

    // As the user does: beacon 5 with LEDs 1, 2, 3, selected, then "Circle".
    emulator->edit(sorvint::ctl::kBeaconId).setText("5");
    emulator->edit(sorvint::ctl::kLed0).setText("1");
    emulator->edit(sorvint::ctl::kLed1).setText("2");
    emulator->edit(sorvint::ctl::kLed2).setText("3");
    emulator->onCreateBeacon();
    ASSERT_EQ(emulator->beacons().size(), 1u);
    auto& list = emulator->listView(sorvint::ctl::kBeaconList);
    list.setRowSelected(0, true);
    emulator->onBeaconSelectionChanged(true);
    emulator->comboBox(sorvint::ctl::kPathType).setCurSel(1);
    emulator->onPathTypeChanged();
    ASSERT_EQ(emulator->algorithms().beaconTemplates().at(0), sorvint::kCircleTemplate);

    // The report (tick 1, the beacon's phase) registers the beacon with the tracker.
    emulator->fireTimer(sorvint::kReportTimer);
    ASSERT_TRUE(waitFor([&] { return tracker->beaconTable().find(5) != nullptr; })) << "tracker never knew beacon 5";
    EXPECT_EQ(tracker->beaconTable().find(5)->ledIds, (std::array<int, 3>{1, 2, 3}));

    auto text = [](platform::Dialog& d, int id) { return d.edit(id).text(); };
    auto counters = [&] {
        return "sorvint sent " + text(*emulator, sorvint::ctl::kCameraSent) + ", tracker received " +
               text(*tracker, pontel::ctl::kCameraReceived) + " and sent " + text(*tracker, pontel::ctl::kZelpomSent) +
               ", relay received " + relayWindow->form().msReceivedEdit->text().toStdString() + " and sent " +
               relayWindow->form().outBSentEdit->text().toStdString() + "; sorvint sent " +
               text(*emulator, sorvint::ctl::kHubSent) + " hub packets, tracker received " +
               text(*tracker, pontel::ctl::kHubReceived);
    };

    // Trackable 5 from the relay, frame after frame.
    const auto points = circlePoints();
    constexpr int kFrames = 60;
    std::vector<std::pair<std::uint32_t, Eigen::Vector3d>> seen;
    ASSERT_TRUE(waitFor([&] {
        while (auto d = equipment.receive(0)) {
            const auto trackables = readTrackables(*d);
            EXPECT_TRUE(trackables) << "the relay sent something that is no ZelpoM packet";
            for (const auto& t : trackables.value_or(std::vector<Trackable>{})) {
                if (t.name == "5" && t.timeStamp && t.centroid)
                    seen.emplace_back(*t.timeStamp, *t.centroid);
            }
        }
        return seen.size() >= kFrames;
    })) << seen.size()
        << " packets of trackable 5; " << counters();
    // Settled filters only: the first packets of a new trackable start from rest.
    const std::size_t settled = row.rawPosition ? 0 : 20;
    int offset = -1;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const auto& [frame, position] = seen[i];
        if (i > 0) {
            EXPECT_EQ(frame, seen[i - 1].first + 1) << "a frame missing at packet " << i;
        }
        if (i < settled)
            continue;
        // Each frame is the next step of the circle: one offset between frame number and step.
        if (offset < 0)
            offset = (nearest(points, position).first - static_cast<int>(frame % 180) + 360) % 180;
        const auto& expected = points[(frame + static_cast<std::uint32_t>(offset)) % 180];
        EXPECT_LE((position - expected).norm(), row.tolerance)
            << "frame " << frame << ": (" << position.transpose() << ") for (" << expected.transpose() << ")";
    }

    // Stop the frames: every counter along the chain comes to agree.
    emulator->killTimer(sorvint::kFrameTimer);
    EXPECT_TRUE(waitFor([&] {
        return text(*emulator, sorvint::ctl::kCameraSent) == text(*tracker, pontel::ctl::kCameraReceived) &&
               text(*tracker, pontel::ctl::kZelpomSent) == relayWindow->form().msReceivedEdit->text().toStdString() &&
               relayWindow->form().msReceivedEdit->text() == relayWindow->form().outBSentEdit->text() &&
               text(*tracker, pontel::ctl::kHubReceived) == text(*emulator, sorvint::ctl::kHubSent);
    })) << counters();
    EXPECT_GE(std::stoi(text(*emulator, sorvint::ctl::kCameraSent)), kFrames);

    // Confirmed exits write every settings file.
    emulator->onCancel();
    tracker->onCancel();
    relayWindow->on_actionExit_triggered();
    sorvint::PersistentSet saved;
    ASSERT_TRUE(sorvint::loadConfig(sorvintFolder.path() / sorvint::kConfigFileName, saved, sorvintServices,
                                    [](const std::string&) {}));
    ASSERT_EQ(saved.beacons.size(), 1u);
    EXPECT_EQ(saved.beacons[0]->id, 5);
    EXPECT_TRUE(std::filesystem::exists(trackerFolder.path() / "pontel_local_settings.xml"));
    EXPECT_TRUE(std::filesystem::exists(relayFolder.path() / "quorvane.conf"));
    emulator.reset();
    tracker.reset();
    relayWindow.reset();
}

INSTANTIATE_TEST_SUITE_P(Outputs, WindowChain,
                         ::testing::Values(Row{"RawPosition", true, 1e-6}, Row{"Filtered", false, 0.01}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
