// The relay window with many trackables known: how long a packet that adds
// names holds up the output of a known trackable. The new names reset the
// trackables table, and the shown table lays itself out again before the
// next datagram is handled; the time runs from the packet with new names to
// the output of the next packet of a known trackable.

#include "relay/app/quorvane.h"

#include <benchmark/benchmark.h>
#include <QApplication>

#include <bit>
#include <chrono>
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

void put16(std::vector<unsigned char>& b, std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void putDouble(std::vector<unsigned char>& b, double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

// A tracker packet with one centroid module for each name.
std::vector<unsigned char> packet(const std::vector<std::string>& names, std::uint32_t frame) {
    std::vector<unsigned char> b{'T', 'A', '4', 'C', 0, 2, 0, 0, 0, 0, 0};
    put16(b, 0);
    put32(b, 0xFFFFFFFF);
    b.push_back(static_cast<unsigned char>(names.size()));
    for (const std::string& name : names) {
        const std::size_t start = b.size();
        b.push_back(0x51);
        put16(b, 0);
        b.push_back(static_cast<unsigned char>(name.size()));
        b.insert(b.end(), name.begin(), name.end());
        put32(b, frame);
        b.push_back(1);
        b.push_back(0x02);
        put16(b, 29);
        put16(b, 3);
        putDouble(b, frame * 0.004), putDouble(b, 1.0), putDouble(b, 2.0);
        const auto size = static_cast<std::uint16_t>(b.size() - start);
        b[start + 1] = static_cast<unsigned char>(size);
        b[start + 2] = static_cast<unsigned char>(size >> 8);
    }
    b[11] = static_cast<unsigned char>(b.size());
    b[12] = static_cast<unsigned char>(b.size() >> 8);
    return b;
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
