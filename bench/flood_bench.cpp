// Floods of UDP datagrams on loopback against the programs as processes, to
// show that what waits for a window's thread is bounded. Each program runs in
// a fresh working folder with its own HOME, its ports taken from the
// settings file written there; the flood comes from one thread pinned to one
// processor. The program is not pinned: its I/O thread then receives as fast
// as the flood comes, whatever its window's thread manages. Figures: resident memory before the flood,
// its peak during it and the growth, and how soon the program answers after.
// Run from a Release build; a program's flood stops early when it passes
// kMemoryCapKb, to spare the machine.
#include "chain/harness/chain_harness.h"
#include "core/zelpom/zelpo_writer.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace chain;
using Bytes = std::vector<std::uint8_t>;

constexpr long kMemoryCapKb = 8L * 1024 * 1024;
constexpr std::int64_t kNsPerMs = 1'000'000;

// The last processor this process may use, for the flood.
int floodCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> allowed;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                allowed.push_back(cpu);
    return allowed.empty() ? -1 : allowed.back();
}

void pinThisThread(int cpu) {
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

struct FloodFigures {
    std::uint64_t sent = 0;
    long beforeKb = 0;
    long peakKb = 0;
    double seconds = 0;
    bool cutShort = false;
};

// Sends the datagrams in turn to `port` as fast as one processor allows for
// `seconds`, sampling the program's resident memory every 100 ms.
FloodFigures flood(const Process& program, std::uint16_t port, const std::vector<Bytes>& datagrams, double seconds,
                   int cpu) {
    FloodFigures f;
    f.beforeKb = program.residentKb();
    f.peakKb = f.beforeKb;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> sent{0};
    std::thread sender([&] {
        pinThisThread(cpu);
        UdpSocket socket;
        std::uint64_t n = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            socket.sendTo(port, datagrams[n % datagrams.size()]);
            ++n;
        }
        sent = n;
    });
    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long kb = program.residentKb();
        f.peakKb = std::max(f.peakKb, kb);
        if (kb > kMemoryCapKb) {
            f.cutShort = true;
            break;
        }
    }
    stop = true;
    sender.join();
    f.sent = sent;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    f.peakKb = std::max(f.peakKb, program.residentKb());
    return f;
}

// Milliseconds until `answered` holds, checked every millisecond; -1 after `limitMs`.
template <class Answered>
double waitMs(std::int64_t fromNs, Answered answered, int limitMs) {
    while (!answered()) {
        if (steadyNanoseconds() - fromNs > static_cast<std::int64_t>(limitMs) * kNsPerMs)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return static_cast<double>(steadyNanoseconds() - fromNs) / kNsPerMs;
}

// Milliseconds until `answered` holds, calling `ask` at once and then every
// `everyMs` between the checks; -1 after `limitMs`.
template <class Ask, class Answered>
double askUntil(Ask ask, Answered answered, int everyMs, int limitMs) {
    const std::int64_t fromNs = steadyNanoseconds();
    std::int64_t next = fromNs;
    return waitMs(
        fromNs,
        [&] {
            if (steadyNanoseconds() >= next) {
                ask();
                next += everyMs * kNsPerMs;
            }
            return answered();
        },
        limitMs);
}

void report(benchmark::State& state, const char* what, const FloodFigures& f, const char* answer, double answerMs) {
    state.counters["sent"] = static_cast<double>(f.sent);
    state.counters["rss_before_MiB"] = static_cast<double>(f.beforeKb) / 1024;
    state.counters["rss_peak_MiB"] = static_cast<double>(f.peakKb) / 1024;
    state.counters["rss_growth_MiB"] = static_cast<double>(f.peakKb - f.beforeKb) / 1024;
    state.counters["answer_ms"] = answerMs;
    std::printf("\n%s: %.1f s flood, %llu datagrams%s; resident %ld MiB before, peak %ld MiB, growth %ld MiB; %s: %s\n",
                what, f.seconds, static_cast<unsigned long long>(f.sent), f.cutShort ? " (cut short at the cap)" : "",
                f.beforeKb / 1024, f.peakKb / 1024, (f.peakKb - f.beforeKb) / 1024, answer,
                answerMs < 0 ? "no answer" : (std::to_string(static_cast<long>(answerMs)) + " ms").c_str());
    std::fflush(stdout);
}

// ---- The relay: valid packets of 100 trackables ----

// A little-endian ZelpoM packet as the tracker sends it "For Adapter": per
// trackable a time-stamped module with its centroid, three LEDs and a quaternion.
Bytes zelpomPacket(int trackables, std::uint32_t frame, std::int32_t context) {
    const pontel::ZelpoWriter writer(pontel::ZelpoFormat{});
    Bytes payload, subModules, packet;
    for (int t = 0; t < trackables; ++t) {
        const double x = t + frame * 0.001;
        subModules.clear();
        writer.appendCentroid(subModules, 1, Eigen::Vector3d(x, 1, 2));
        for (std::uint8_t led = 0; led < 3; ++led)
            writer.appendLed(subModules, 1, Eigen::Vector3d(x + led, 1, 2), led);
        writer.appendQuaternion(subModules, 1, Eigen::Quaterniond::Identity());
        writer.appendTrackable(payload, pontel::zelpoTimedTrackable, std::to_string(t + 1), frame, 5, {subModules});
    }
    writer.writePacket(packet, 0, context, static_cast<std::uint8_t>(trackables), payload);
    return packet;
}

constexpr std::int32_t kProbeContext = 0x5A5A5A5A;  // the same in either byte order

// Args: flood seconds.
void BM_RelayFlood(benchmark::State& state) {
    ProgramFolders folders("flood-relay");
    std::atomic<std::int64_t> probeAnswered{0};
    std::atomic<std::uint64_t> packetsOut{0};
    Listener output([&](std::span<const std::uint8_t> d, std::int64_t at) {
        ++packetsOut;
        std::int32_t context = 0;
        if (d.size() >= 17)
            std::memcpy(&context, d.data() + 13, sizeof context);
        if (context == kProbeContext)
            probeAnswered = at;
    });
    const std::uint16_t input = freePort();
    if (!writeRelayConfig(folders.work(), {input, output.port()}, false, false)) {
        state.SkipWithError("cannot write the configuration");
        return;
    }
    Process relay(ST_QUORVANE, folders);
    UdpSocket sender;
    const Bytes probe = zelpomPacket(1, 1, kProbeContext);
    std::vector<Bytes> packets;
    for (std::uint32_t frame = 1; frame <= 64; ++frame)
        packets.push_back(zelpomPacket(100, frame, 1));
    // Up when it answers; every trackable known before the flood.
    if (askUntil(
            [&] {
                sender.sendTo(input, packets[0]);
                sender.sendTo(input, probe);
            },
            [&] { return probeAnswered.load() != 0; }, 1, 60000) < 0) {
        state.SkipWithError("quorvane never answered");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));

    FloodFigures f;
    double answerMs = -1;
    for (auto _ : state) {
        f = flood(relay, input, packets, static_cast<double>(state.range(0)), floodCpu());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        probeAnswered = 0;
        const std::int64_t sentAt = steadyNanoseconds();
        sender.sendTo(input, probe);
        answerMs = waitMs(
            sentAt, [&] { return probeAnswered.load() != 0; }, 240000);
    }
    state.counters["packets_out"] = static_cast<double>(packetsOut.load());
    report(state, "quorvane, valid 100-trackable packets", f, "probe 2 s after the flood answered in", answerMs);
    relay.terminate(10000);
}
BENCHMARK(BM_RelayFlood)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

std::vector<Bytes> garbage(std::size_t count, std::size_t size) {
    std::mt19937 random(7);
    std::vector<Bytes> out(count, Bytes(size));
    for (auto& d : out)
        for (auto& byte : d)
            byte = static_cast<std::uint8_t>(random());
    return out;
}

// ---- The tracker: garbage on its hub port ----

void BM_TrackerHubGarbageFlood(benchmark::State& state) {
    ProgramFolders folders("flood-tracker");
    std::atomic<std::int64_t> lastZelpom{0};
    Listener zelpom([&](std::span<const std::uint8_t>, std::int64_t at) { lastZelpom = at; });
    Listener internal([](std::span<const std::uint8_t>, std::int64_t) {});
    const TrackerPorts ports{freePort(),    freePort(), internal.port(),
                             zelpom.port(), freePort(), freePort(Transport::Tcp)};
    if (!writeTrackerSettings(folders.work(), ports, false)) {
        state.SkipWithError("cannot write the settings");
        return;
    }
    Process tracker(ST_TRACKER, folders);
    const BeaconTraffic traffic = BeaconTraffic::numbered(1);
    UdpSocket sender;
    std::uint32_t frame = 1;
    // Up when a frame of a beacon it learnt from the hub comes out as ZelpoM.
    if (askUntil(
            [&] {
                sender.sendTo(ports.hub, traffic.report(0));
                sender.sendTo(ports.camera, traffic.frame(frame++));
            },
            [&] { return lastZelpom.load() != 0; }, 1, 60000) < 0) {
        state.SkipWithError("tracker never put out a ZelpoM packet");
        return;
    }
    FloodFigures f;
    double answerMs = -1;
    const auto junk = garbage(64, 64);
    for (auto _ : state) {
        f = flood(tracker, ports.hub, junk, static_cast<double>(state.range(0)), floodCpu());
        lastZelpom = 0;
        // A frame every 500 ms, so one lost in a full buffer is not the figure.
        answerMs = askUntil([&] { sender.sendTo(ports.camera, traffic.frame(frame++)); },
                            [&] { return lastZelpom.load() != 0; }, 500, 240000);
    }
    report(state, "tracker, 64-byte garbage on the hub port", f, "camera frame right after the flood answered in",
           answerMs);
    tracker.terminate(10000);
}
BENCHMARK(BM_TrackerHubGarbageFlood)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- sorvint: garbage on its hub listener ----

Bytes beaconTableRequest() {
    Bytes request(29, 0);
    request[26] = 0x05;  // record type at the record header's +4, after the 22-byte packet header
    return request;
}

void BM_SorvintHubListenerFlood(benchmark::State& state) {
    ProgramFolders folders("flood-sorvint");
    std::atomic<std::int64_t> lastReply{0};
    Listener hub([&](std::span<const std::uint8_t> d, std::int64_t at) {
        if (d.size() > 26 && d[26] == 0x06)
            lastReply = at;
    });
    Listener camera([](std::span<const std::uint8_t>, std::int64_t) {});
    const SorvintPorts ports{camera.port(), hub.port(), freePort()};
    if (!writeSorvintConfig(folders.work(), ports)) {
        state.SkipWithError("cannot write the configuration");
        return;
    }
    Process sorvint(ST_SORVINT, folders);
    UdpSocket sender;
    if (askUntil([&] { sender.sendTo(ports.hubListener, beaconTableRequest()); }, [&] { return lastReply.load() != 0; },
                 1, 60000) < 0) {
        state.SkipWithError("sorvint never answered a beacon-table request");
        return;
    }
    FloodFigures f;
    double answerMs = -1;
    const auto junk = garbage(64, 5);  // shorter than a record header
    for (auto _ : state) {
        f = flood(sorvint, ports.hubListener, junk, static_cast<double>(state.range(0)), floodCpu());
        lastReply = 0;
        answerMs = askUntil([&] { sender.sendTo(ports.hubListener, beaconTableRequest()); },
                            [&] { return lastReply.load() != 0; }, 500, 240000);
    }
    report(state, "sorvint, 5-byte garbage on the hub listener", f,
           "beacon-table request right after the flood answered in", answerMs);
    sorvint.terminate(10000);
}
BENCHMARK(BM_SorvintHubListenerFlood)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
