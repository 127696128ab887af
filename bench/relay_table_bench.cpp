// The relay window with many trackables known: how long a packet that adds
// names holds up the output of a known trackable. The new names reset the
// trackables table, and the shown table lays itself out again before the
// next datagram is handled; the time runs from the packet with new names to
// the output of the next packet of a known trackable.

#include "core/zelpom/zelpo_writer.h"
#include "relay/app/quorvane.h"

#include <benchmark/benchmark.h>
#include <QApplication>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Opens nothing and sends nothing: the window's work is what is measured.
class SilentEngine : public udp_comm::Engine {
public:
    void resolve(const std::string&, std::uint16_t, int) override {}
    void connectSender(const boost::asio::ip::address&, const boost::asio::ip::udp::endpoint&, int) override {}
    void bindReceiver(int, const boost::asio::ip::udp::endpoint&) override {}
    void bindMulticastReceiver(const boost::asio::ip::address&, int, const boost::asio::ip::udp::endpoint&) override {}
    void send(int, std::vector<unsigned char>, int) override {}
    void close(int) override {}
};

QApplication& application() {
    static int argc = 1;
    static char name[] = "relay_table_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// The window reads and writes its files in the working folder: a private one.
void enterPrivateFolder() {
    static bool entered = false;
    if (entered)
        return;
    std::string folder = (std::filesystem::temp_directory_path() / "relay_table_bench_XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    std::filesystem::current_path(folder);
    entered = true;
}

// A tracker packet with one timed centroid module for each name.
std::vector<unsigned char> packet(const std::vector<std::string>& names, std::uint32_t frame) {
    const pontel::ZelpoWriter writer(pontel::ZelpoFormat{});
    std::vector<std::uint8_t> centroid, payload, datagram;
    writer.appendCentroid(centroid, 3, Eigen::Vector3d(frame * 0.004, 1.0, 2.0));
    for (const std::string& name : names)
        writer.appendTrackable(payload, pontel::zelpoTimedTrackable, name, frame, 1, {centroid});
    writer.writePacket(datagram, 0, -1, static_cast<std::uint8_t>(names.size()), payload);
    return datagram;
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Argument: trackables known before the packet with new names (10000: a
// full list, where the relay learns no more names).
void BM_NewNamesDelayKnownOutput(benchmark::State& state) {
    application();
    enterPrivateFolder();
    const int known = static_cast<int>(state.range(0));
    relay::Quorvane window(nullptr, {}, [](udp_comm::Messenger&) { return std::make_unique<SilentEngine>(); });
    window.startUp();
    window.show();
    {
        relay::TrackablesList::Batch batch(window.trackables());
        for (int i = 0; i < known; ++i)
            window.trackables().add(std::to_string(100000 + i));
    }
    settle();

    const auto& input = window.inputRecord();
    std::uint32_t frame = 1;
    int fresh = 0;
    for (auto _ : state) {
        const auto newNames = packet({std::to_string(900000 + fresh), std::to_string(900001 + fresh)}, frame);
        const auto knownOne = packet({"100000"}, frame + 1);
        fresh += 2;
        frame += 2;
        const auto start = std::chrono::steady_clock::now();
        window.onDatagramReceived(input, newNames);
        settle();
        window.onDatagramReceived(input, knownOne);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["rows"] = static_cast<double>(window.trackables().size());
}

BENCHMARK(BM_NewNamesDelayKnownOutput)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(9900)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
