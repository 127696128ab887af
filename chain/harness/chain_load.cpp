/*
 * Runs the tracker and the relay, and optionally sorvint, as child processes wired to in-process
 * probes, then drives them with timed camera frames and measures per-frame latency. State owns
 * everything. start writes the settings, launches the programs and warms up until the relay's
 * output carries every beacon. run sends frames at a fixed rate and stamps send and arrival times
 * in ArrivalTimes tables, and stop terminates the programs. The chain path runs sender, tracker,
 * ZelpoM probe, relay, relay probe; with bare set, the same frames also cross two BareForwarders
 * and two probes with nothing between them, which gives a baseline.
 */
#include "chain/harness/chain_load.h"

#include "chain/harness/arrival_times.h"

#include "core/camera/camera_frame_layout.h"
#include "core/zelpom/zelpo_reader.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace chain {

namespace {

using Clock = std::chrono::steady_clock;

// Returns the first module timestamp and, through trackables, the count of named modules, the same
// modules readTrackables keeps; nothing when the packet is not ZelpoM.
std::optional<std::uint32_t> firstTimeStamp(std::span<const std::uint8_t> d, std::size_t* trackables = nullptr) {
    const auto packet = pontel::readZelpoPacket(d);
    if (!packet)
        return std::nullopt;
    std::optional<std::uint32_t> ts;
    std::size_t named = 0;
    for (const auto& m : packet->modules) {
        if (!ts && m.timeStamp)
            ts = m.timeStamp;
        named += m.name.empty() ? 0 : 1;
    }
    if (trackables)
        *trackables = named;
    return ts;
}

// The bare path forwards raw camera frames, so its probes key on the frame number instead of a
// ZelpoM timestamp.
std::optional<std::uint32_t> cameraFrameNumber(std::span<const std::uint8_t> d) {
    return pontel::scanCameraFrame(d).frameNumber;
}

// For each frame, a zero arrival counts as lost and any other arrival gives arrival minus send in
// microseconds; for example, sent at 1,000,000 ns and arrived at 1,350,000 ns gives 350 µs.
PathFigures figures(const ArrivalTimes& sent, const ArrivalTimes& zelpom, const ArrivalTimes& relay,
                    std::uint32_t first, std::uint32_t count) {
    PathFigures f;
    std::vector<double> toZ, toR;
    for (std::uint32_t frame = first; frame < first + count; ++frame) {
        const std::int64_t s = sent.get(frame);
        const std::int64_t z = zelpom.get(frame), r = relay.get(frame);
        if (z)
            toZ.push_back(double(z - s) / 1000.0);
        else
            ++f.zelpomLost;
        if (r)
            toR.push_back(double(r - s) / 1000.0);
        else
            ++f.relayLost;
    }
    f.toZelpom = summarize(std::move(toZ));
    f.toRelay = summarize(std::move(toR));
    return f;
}

}  // namespace

// Member order carries the wiring: the tables, counters and sending sockets are declared before
// the Listeners that use them, and each BareForwarder after the probe whose port it takes, so
// every thread starts with its targets built and stops before they are destroyed.
struct ChainLoad::State {
    ProgramPaths programs;
    LoadOptions options;
    BeaconTraffic traffic;
    ProgramFolders trackerFolders{"chain_load_tracker"}, relayFolders{"chain_load_quorvane"},
        sorvintFolders{"chain_load_sorvint"};
    UdpSocket sender;
    // Picked before any program runs; the relay's config takes it as its input port and the ZelpoM
    // probe forwards to it.
    std::uint16_t relayInput = freePort();

    ArrivalTimes sentChain, sentBare, zelpom, relayOut, bareZelpom, bareRelay;
    std::atomic<std::size_t> widestRelayPacket{0};
    std::atomic<std::uint64_t> arrivals{0}, sorvintDatagrams{0};

    // Probes in the chain: ZelpoM (passed on to the relay) and the relay's output.
    UdpSocket toRelay;
    // Keys arrivals by the first timestamp, while figures looks them up by frame number, so only
    // timestamps equal to a sent frame number count; widestRelayPacket keeps the most named
    // modules seen, which start waits on.
    Listener relayProbe{[this](std::span<const std::uint8_t> d, std::int64_t at) {
        std::size_t named = 0;
        if (auto ts = firstTimeStamp(d, &named))
            relayOut.set(*ts, at);
        if (named > widestRelayPacket.load())
            widestRelayPacket = named;
        ++arrivals;
    }};
    // Stands in the ZelpoM hop: every datagram goes on unchanged to the relay's input, and its
    // timestamp is recorded with the arrival time stamped on receipt.
    Listener zelpomProbe{[this](std::span<const std::uint8_t> d, std::int64_t at) {
        toRelay.sendTo(relayInput, d);
        if (auto ts = firstTimeStamp(d))
            zelpom.set(*ts, at);
        ++arrivals;
    }};
    // The same hops with no program in them.
    Listener bareRelayProbe{[this](std::span<const std::uint8_t> d, std::int64_t at) {
        if (auto n = cameraFrameNumber(d))
            bareRelay.set(*n, at);
    }};
    BareForwarder bareRelayStandIn{bareRelayProbe.port()};
    UdpSocket toBareRelay;
    Listener bareZelpomProbe{[this](std::span<const std::uint8_t> d, std::int64_t at) {
        toBareRelay.sendTo(bareRelayStandIn.port(), d);
        if (auto n = cameraFrameNumber(d))
            bareZelpom.set(*n, at);
    }};
    BareForwarder bareTrackerStandIn{bareZelpomProbe.port()};
    // Outside the measured chain: the tracker's internal output and sorvint's traffic.
    Listener internalSink{[](std::span<const std::uint8_t>, std::int64_t) {}};
    Listener sorvintSink{[this](std::span<const std::uint8_t>, std::int64_t) { ++sorvintDatagrams; }};

    TrackerPorts trackerPorts;
    std::unique_ptr<Process> relay, tracker, sorvint;
    std::uint32_t nextFrame = 1;

    // traffic is built from options.beacons, so a count the LED set cannot hold throws here, from
    // the ChainLoad constructor.
    State(ProgramPaths p, LoadOptions o)
        : programs(std::move(p)), options(o), traffic(BeaconTraffic::numbered(o.beacons)) {}
};

ChainLoad::ChainLoad(ProgramPaths programs, LoadOptions options)
    : s_(std::make_unique<State>(std::move(programs), options)) {}

// tracker is set only by start and cleared by stop, so the programs are stopped once, and not at
// all when start never ran.
ChainLoad::~ChainLoad() {
    std::string ignored;
    if (s_->tracker)
        stop(ignored);
}

// Valid only between start and stop; sorvint also stays null when withSorvint is off.
Process& ChainLoad::tracker() { return *s_->tracker; }
Process& ChainLoad::relay() { return *s_->relay; }
Process* ChainLoad::sorvint() { return s_->sorvint.get(); }

bool ChainLoad::start(std::string& error) {
    State& s = *s_;
    // The order is camera, hub, internal, zelpom, hubCommand, controller: internal and ZelpoM
    // point at probes, and the controller port is a TCP one.
    s.trackerPorts = {freePort(),           freePort(), s.internalSink.port(),
                      s.zelpomProbe.port(), freePort(), freePort(Transport::Tcp)};
    // Sorvint's camera and hub senders both go to sorvintSink, which only counts what arrives.
    if (!writeTrackerSettings(s.trackerFolders.work(), s.trackerPorts, false) ||
        !writeRelayConfig(s.relayFolders.work(), {s.relayInput, s.relayProbe.port()}, false, false) ||
        !writeSorvintConfig(s.sorvintFolders.work(), {s.sorvintSink.port(), s.sorvintSink.port(), freePort()})) {
        error = "cannot write the settings files";
        return false;
    }
    s.relay = std::make_unique<Process>(s.programs.quorvane, s.relayFolders);
    s.tracker = std::make_unique<Process>(s.programs.tracker, s.trackerFolders);
    if (s.options.withSorvint)
        s.sorvint = std::make_unique<Process>(s.programs.sorvint, s.sorvintFolders);

    // Reports and frames at a gentle pace until one relay packet holds every beacon.
    const auto deadline = Clock::now() + std::chrono::milliseconds(s.options.startBoundMs);
    const auto beacons = static_cast<std::size_t>(s.options.beacons);
    // Each pass sends every report and ten frames, with ten pauses of up to 10 ms, until one relay
    // packet names all beacons, the deadline passes or a program exits.
    while (s.widestRelayPacket.load() < beacons) {
        if (Clock::now() > deadline) {
            error = "the relay never put out all " + std::to_string(beacons) + " beacons (widest packet " +
                    std::to_string(s.widestRelayPacket.load()) + ")";
            return false;
        }
        if (!s.tracker->running() || !s.relay->running()) {
            error = "a program ended during start-up";
            return false;
        }
        for (std::size_t i = 0; i < beacons; ++i)
            s.sender.sendTo(s.trackerPorts.hub, s.traffic.report(i));
        for (int k = 0; k < 10; ++k) {
            s.sender.sendTo(s.trackerPorts.camera, s.traffic.frame(s.nextFrame++));
            s.sender.receive(10);  // a bounded pause between start-up frames
        }
    }
    return true;
}

LoadFigures ChainLoad::run(double seconds, const std::function<void(int)>& everySecond) {
    State& s = *s_;
    const auto rate = s.options.framesPerSecond;
    // Example: 2.5 s at 200 frames per second gives 500 frames numbered from nextFrame with a 5 ms
    // period; the tables are reset to that window, so late datagrams from earlier runs fall
    // outside it.
    const auto count = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t first = s.nextFrame;
    for (ArrivalTimes* t : {&s.sentChain, &s.sentBare, &s.zelpom, &s.relayOut, &s.bareZelpom, &s.bareRelay})
        t->reset(first, count);

    const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
    const auto begin = Clock::now();
    int reported = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t frame = first + i;
        // Built before its send time: the generator's own work stays out of the figures.
        const auto bytes = s.traffic.frame(frame);
        // Sleeping to an absolute time measured from begin keeps one late frame from delaying all
        // later ones.
        std::this_thread::sleep_until(begin + period * i);
        s.sentChain.set(frame, steadyNanoseconds());
        s.sender.sendTo(s.trackerPorts.camera, bytes);
        if (s.options.bare) {
            s.sentBare.set(frame, steadyNanoseconds());
            s.sender.sendTo(s.bareTrackerStandIn.port(), bytes);
        }
        // At 200 frames per second, index 199 makes elapsed 1, so everySecond(1) runs once, right
        // after the 200th frame.
        const int elapsed = static_cast<int>((i + 1) / static_cast<std::uint32_t>(rate));
        if (everySecond && elapsed > reported) {
            reported = elapsed;
            everySecond(elapsed);
        }
    }
    s.nextFrame = first + count;
    // Until nothing more arrives for a while, within a bound.
    const auto quietBound = Clock::now() + std::chrono::seconds(5);
    // last starts at ~0 so the loop runs at least once; it ends when the chain probes' arrival
    // count did not change over one wait of up to 300 ms, or after 5 s. Bare-path arrivals are not
    // counted.
    for (std::uint64_t last = ~0ull; last != s.arrivals.load() && Clock::now() < quietBound;) {
        last = s.arrivals.load();
        s.sender.receive(300);
    }

    LoadFigures f;
    f.framesSent = count;
    f.chain = figures(s.sentChain, s.zelpom, s.relayOut, first, count);
    if (s.options.bare)
        f.bare = figures(s.sentBare, s.bareZelpom, s.bareRelay, first, count);
    f.sorvintDatagrams = s.sorvintDatagrams.load();
    return f;
}

bool ChainLoad::stop(std::string& error) {
    State& s = *s_;
    bool clean = true;
    // Tracker first, then relay and sorvint, each given up to 30 s after SIGTERM; a non-zero code
    // or a hang makes the result false and adds a note to error.
    for (auto* p : {s.tracker.get(), s.relay.get(), s.sorvint.get()}) {
        if (!p)
            continue;
        const auto code = p->terminate(30000);
        if (!code || *code != 0) {
            clean = false;
            error +=
                "pid " + std::to_string(p->pid()) + (code ? " ended with " + std::to_string(*code) : " hung") + "; ";
        }
    }
    // Clearing tracker marks the load as stopped for the destructor; destroying each Process also
    // SIGKILLs any that hung.
    s.tracker.reset();
    s.relay.reset();
    s.sorvint.reset();
    return clean;
}

}  // namespace chain
