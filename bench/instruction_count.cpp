// Instructions per packet and per frame of the hot paths, counted by
// scripts/count-instructions.sh under callgrind. Each case builds its inputs
// and its road as the programs do, warms it, checks that its outputs are the
// real ones, then runs two batches of steps. Only countedStep() is counted
// (callgrind --toggle-collect) and a profile is dumped after each batch
// (--dump-after=batchDone), so the difference of the two batches divided by
// the difference of their step counts is the cost of one step: set-up,
// warm-up, checks and input changes between steps are left out.
// Run alone it checks the outputs and prints the heap allocations per unit.
//
// Usage: instruction_count --list
//        instruction_count <case> <steps of batch 1> <steps of batch 2>

#include "bench/counting_allocator.h"
#include "bench/tracker_packet.h"
#include "bench/tracker_stage.h"
#include "core/camera/camera_frame_builder.h"
#include "core/led/led_mapping_info.h"
#include "core/protocol/messages/codec.h"
#include "core/zelpom/zelpo_writer.h"
#include "relay/engine/motion_packet_processor.h"
#include "tracker/frame/frame_road.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

// One case: `step` is the counted work, `prepare` runs before each step
// uncounted (inputs that must change from step to step).
class Case {
public:
    virtual ~Case() = default;
    virtual void prepare() {}
    virtual void step() = 0;
    // Throws CheckFailed unless the outputs of the last steps are the real ones;
    // `counted` steps ran since the last check. Returns what was checked.
    virtual std::string check(long counted) = 0;

    std::string unit;      // "packet" or "frame"
    std::string item;      // what the case has n of
    int unitsPerStep = 1;  // packets per step
    int items = 0;         // items per unit
};

struct CheckFailed {
    std::string what;
};

void require(bool condition, const std::string& what) {
    if (!condition)
        throw CheckFailed{what};
}

// The two functions callgrind is told about; kept out of line under these names.
extern "C" __attribute__((noinline)) void countedStep(Case* c) { c->step(); }
extern "C" __attribute__((noinline)) void batchDone(long steps) { asm volatile("" : : "r"(steps) : "memory"); }

namespace {

// ---- ZelpoM packets, read back for the checks ----

struct ZelpoRead {
    bool bigEndianIntegers = false;
    std::uint32_t packetId = 0;
    std::int32_t context = 0;
    std::size_t moduleCount = 0;
    struct Module {
        std::uint8_t type = 0;
        std::string name;
        std::uint32_t timeStamp = 0;
        std::multiset<std::pair<int, std::size_t>> subModules;  // type, size
    };
    std::vector<Module> modules;
};

std::uint32_t readUnsigned(const std::uint8_t* at, int bytes, bool bigEndian) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint32_t(at[bigEndian ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

// Walks a whole packet; any field that disagrees with the bytes fails the check.
ZelpoRead readZelpo(const std::vector<std::uint8_t>& d) {
    ZelpoRead r;
    require(d.size() >= pontel::zelpoHeaderSize, "ZelpoM packet shorter than its header");
    require((d[0] == 0x54 && d[1] == 0x41) || (d[0] == 0x41 && d[1] == 0x54), "ZelpoM integer signature");
    require(d[2] == 0x34 && d[3] == 0x43, "ZelpoM float signature (little-endian doubles expected)");
    require(d[4] == 0 && d[5] == 2, "ZelpoM version");
    const bool be = r.bigEndianIntegers = d[0] == 0x41;
    r.packetId = readUnsigned(&d[6], 4, be);
    require(readUnsigned(&d[11], 2, be) == d.size(), "ZelpoM packet size field");
    r.context = std::int32_t(readUnsigned(&d[13], 4, be));
    r.moduleCount = d[17];
    std::size_t p = pontel::zelpoHeaderSize;
    for (std::size_t i = 0; i < r.moduleCount; ++i) {
        require(p + 4 <= d.size(), "ZelpoM module head past the end");
        ZelpoRead::Module m;
        m.type = d[p];
        const std::size_t size = readUnsigned(&d[p + 1], 2, be), end = p + size;
        require(end <= d.size(), "ZelpoM module past the end");
        const std::size_t n = d[p + 3];
        require(size >= 5 + n + (m.type == pontel::zelpoTimedTrackable ? 4 : 0), "ZelpoM module head");
        m.name.assign(reinterpret_cast<const char*>(&d[p + 4]), n);
        std::size_t q = p + 4 + n;
        if (m.type == pontel::zelpoTimedTrackable) {
            m.timeStamp = readUnsigned(&d[q], 4, be);
            q += 4;
        }
        const unsigned subCount = d[q++];
        for (unsigned j = 0; j < subCount; ++j) {
            require(q + 3 <= end, "ZelpoM sub-module head past its module");
            const std::size_t subSize = readUnsigned(&d[q + 1], 2, be);
            m.subModules.insert({d[q], subSize});
            q += subSize;
        }
        require(q == end, "ZelpoM module size disagrees with its sub-modules");
        r.modules.push_back(std::move(m));
        p = end;
    }
    require(p == d.size(), "ZelpoM bytes after the last module");
    return r;
}

// ---- The relay ----

// `n` trackables per packet, `packets` packets (distinct names) per step, the
// relay's default output: big-endian integers, quaternions, filtered motion
// (centroid and LED motion modules).
class RelayCase : public Case {
public:
    RelayCase(int n, int packets)
        : processor_(config_, list_, [this](const std::vector<unsigned char>& d) {
              ++sends_;
              if (capture_)
                  last_ = d;
          }) {
        unit = "packet";
        item = "trackables";
        unitsPerStep = packets;
        items = n;
        require(config_.outputAccelerationVelocity && config_.orientationAsQuaternion && config_.outputLedPosition &&
                    config_.outputBeaconPosition && config_.outputOrientation,
                "the relay's default output");
        processor_.createWriters();
        for (int k = 0; k < packets; ++k) {
            packets_.push_back(bench::trackerPacket(n, 100 + k * n, 1));
            require(!packets_.back().empty(), "input packet");
        }
    }

    void prepare() override {
        ++frame_;  // a rising time stamp, so every filter update is a real one
        for (auto& packet : packets_)
            bench::patchTimeStamps(packet, frame_);
    }
    void step() override {
        for (const auto& packet : packets_)
            processor_.processPacket(packet);
    }

    std::string check(long counted) override {
        require(sends_ == long(packets_.size()) * counted, "one output packet per input packet");
        // One more step, captured: the last packet's output, read back whole.
        prepare();
        capture_ = true;
        step();
        capture_ = false;
        sends_ = 0;
        const ZelpoRead out = readZelpo(last_);
        require(out.bigEndianIntegers && out.context == -1, "output header");
        require(out.moduleCount == std::size_t(items) && out.modules.size() == std::size_t(items), "output modules");
        const std::multiset<std::pair<int, std::size_t>> expected{{relay::kCentroidMotionType, 51},
                                                                  {pontel::zelpoQuaternion, 37},
                                                                  {relay::kLedMotionType, 52},
                                                                  {relay::kLedMotionType, 52},
                                                                  {relay::kLedMotionType, 52}};
        const int first = 100 + (unitsPerStep - 1) * items;
        for (int i = 0; i < items; ++i) {
            const auto& m = out.modules[std::size_t(i)];
            require(m.type == pontel::zelpoTimedTrackable && m.name == std::to_string(first + i) &&
                        m.timeStamp == frame_ && m.subModules == expected,
                    "output module " + std::to_string(i));
        }
        require(list_.size() == std::size_t(items) * packets_.size(), "trackables list");
        require(processor_.droppedPackets() == 0 && processor_.modulesLeftOut() == 0, "nothing dropped");
        return std::to_string(out.moduleCount) + " modules of 5 sub-modules, " + std::to_string(last_.size()) +
               " bytes out; " + std::to_string(list_.size()) + " trackables listed";
    }

private:
    relay::SysConfig config_;
    relay::TrackablesList list_;
    relay::MotionPacketProcessor processor_;
    std::vector<std::vector<std::uint8_t>> packets_;
    std::uint32_t frame_ = 1;
    long sends_ = 0;
    bool capture_ = false;
    std::vector<std::uint8_t> last_;
};

// ---- The tracker ----

using namespace pontel;

// One motion output: Ready or not; the bytes are copied only while captured.
class Sender : public MotionSender {
public:
    explicit Sender(bool ready) : ready_(ready) {}
    bool ready() const override { return ready_; }
    int sequence() const override { return sequence_; }
    void setSequence(int s) override { sequence_ = s; }
    void send(std::span<const std::uint8_t> datagram, int) override {
        ++sends;
        if (capture)
            last.assign(datagram.begin(), datagram.end());
    }

    long sends = 0;
    bool capture = false;
    std::vector<std::uint8_t> last;

private:
    bool ready_;
    int sequence_ = 0;
};

using bench::cameraFrameNumber;
using bench::maxFiledBeacons;

// The tracker stage with position mode 0, its outputs counting what they are
// sent, the hooks as the main dialog gives them, and no rigid bodies defined.
struct Stage : bench::TrackerStage {
    VirtualBeaconTable virtualBeacons{[](const std::string&) {}, {}};
    Sender internal;
    Sender zelpom{true};
    bool recordTracking = false;  // "Record Tracking" off, as the dialog's hook reads it
    long recorded = 0;
    // The dialog's timer for the held counts of the rate-limited lines: its
    // tasks run a second later, never within the counted frames.
    std::vector<std::function<void()>> laterTasks;
    FrameRoad road{ledSet,
                   table,
                   &virtualBeacons,
                   settings,
                   internal,
                   zelpom,
                   {[this](std::span<const std::uint8_t>) {
                        if (recordTracking)
                            ++recorded;
                    },
                    [](const std::string&) {}, [](const std::string&) {},
                    [this](std::int64_t, std::function<void()> task) { laterTasks.push_back(std::move(task)); }}};

    Stage(int beacons, bool internalReady) : internal(internalReady) { setUp(road, beacons, 0); }

    // The ZelpoM packet of `beacons` beacons: a timed module per beacon with
    // centroid, quaternion, Euler and three LEDs.
    std::string checkZelpom(int beacons) {
        const ZelpoRead out = readZelpo(zelpom.last);
        require(!out.bigEndianIntegers && out.context == 1, "ZelpoM header");
        require(out.packetId == std::uint32_t(zelpom.sequence() - 1), "ZelpoM packet ID");
        require(out.moduleCount == std::size_t(beacons) && out.modules.size() == std::size_t(beacons),
                "ZelpoM module count");
        const std::multiset<std::pair<int, std::size_t>> expected{
            {zelpoCentroid, zelpoCentroidSize}, {zelpoQuaternion, zelpoQuaternionSize},
            {zelpoEuler, zelpoEulerSize},       {zelpoLed, zelpoLedSize},
            {zelpoLed, zelpoLedSize},           {zelpoLed, zelpoLedSize}};
        for (int b = 0; b < beacons; ++b) {
            const auto& m = out.modules[std::size_t(b)];
            require(m.type == zelpoTimedTrackable && m.name == std::to_string(b + 1) &&
                        m.timeStamp == cameraFrameNumber && m.subModules == expected,
                    "ZelpoM module " + std::to_string(b));
        }
        return "ZelpoM " + std::to_string(beacons) + " modules of 6 sub-modules, " +
               std::to_string(zelpom.last.size()) + " bytes";
    }

    // The PontelDataMessage through the codec: every beacon with three LEDs,
    // a position and an orientation.
    std::string checkInternal(int beacons) {
        const std::vector<char> payload(internal.last.begin(), internal.last.end());
        const auto message = vexmark::protocol::decodeMessage(payload);
        const auto* pontelData = dynamic_cast<const vexmark::protocol::PontelDataMessage*>(message.get());
        require(pontelData && pontelData->data.size() == 1, "internal message is a PontelDataMessage");
        const vexmark::PontelData& data = *pontelData->data.front();
        require(data.clientName == settings.uniqueName && data.frameNumber == cameraFrameNumber,
                "internal message frame");
        require(data.beacons.size() == std::size_t(beacons), "internal message beacons");
        for (const auto& [path, beacon] : data.beacons)
            require(beacon->ledPositions.size() == 3 && beacon->position && beacon->orientation,
                    "internal message beacon " + path);
        return "internal " + std::to_string(beacons) + " beacons, " + std::to_string(internal.last.size()) + " bytes";
    }

    // Runs `frameStep` once with both outputs captured.
    void captured(const std::function<void()>& frameStep) {
        internal.capture = zelpom.capture = true;
        frameStep();
        internal.capture = zelpom.capture = false;
    }
};

// One camera frame of `beacons` beacons through the whole road: parse, filing,
// positions and outputs. The internal output is Ready or not.
class RoadCase : public Case {
public:
    RoadCase(int beacons, bool internalReady) : stage_(beacons, internalReady) {
        require(beacons <= maxFiledBeacons, "a camera frame files at most 85 beacons");
        unit = "frame";
        item = "beacons";
        items = beacons;
    }
    void step() override { stage_.road.onCameraFrame(stage_.datagram); }
    std::string check(long counted) override {
        const bool internal = stage_.internal.ready();
        require(stage_.zelpom.sends == counted && stage_.internal.sends == (internal ? counted : 0),
                "one send per frame on each Ready output");
        stage_.captured([this] { step(); });
        stage_.zelpom.sends = stage_.internal.sends = 0;
        std::string what = stage_.checkZelpom(items);
        if (internal)
            what += "; " + stage_.checkInternal(items);
        return what;
    }

private:
    Stage stage_;
};

// The processing of a filed frame alone (both outputs Ready), for beacon
// counts no camera frame can file. Past 254 modules no ZelpoM packet is sent;
// an internal message larger than a datagram is not sent either.
class ProcessCase : public Case {
public:
    explicit ProcessCase(int beacons) : stage_(beacons, true) {
        unit = "frame";
        item = "beacons";
        items = beacons;
    }
    void step() override { stage_.road.processor().processFrame(stage_.frame, cameraFrameNumber); }
    std::string check(long counted) override {
        FrameProcessor& processor = stage_.road.processor();
        const bool zelpom = items <= zelpoMaxModules;
        require(stage_.zelpom.sends == (zelpom ? counted : 0), "a ZelpoM packet per frame up to 254 modules");
        require(zelpom || processor.oversizeZelpoPackets() >= std::uint64_t(counted), "oversize ZelpoM counted");
        const long internalSends = stage_.internal.sends;
        require(internalSends == counted || internalSends == 0, "internal message per frame, or never");
        const bool internal = internalSends == counted;
        require(internal || processor.oversizeInternalMessages() >= std::uint64_t(counted),
                "oversize internal message counted");
        stage_.captured([this] { step(); });
        stage_.zelpom.sends = stage_.internal.sends = 0;
        std::string what = zelpom ? stage_.checkZelpom(items) : "no ZelpoM packet (more than 254 modules)";
        what += "; ";
        what += internal ? stage_.checkInternal(items) : "no internal message (larger than a datagram)";
        return what;
    }

private:
    Stage stage_;
};

// Parsing and filing of one camera frame of `markers` labeled markers, the
// processing left out. Every code of the 12-bit set is an LED of a known
// beacon (85 beacons, and an 86th holding the 256th LED); past 256 markers
// the codes repeat. Orders: by beacon, reversed, or shuffled with a fixed seed.
class FilingCase : public Case {
public:
    enum class Order { InOrder, Reversed, Shuffled };

    FilingCase(int markers, Order order) {
        unit = "frame";
        item = "markers";
        items = markers;
        ledSet_.loadPatternSet(12);
        require(int(ledSet_.idMap().size()) == LEDMappingInfo::maxEntries, "256 codes in the 12-bit set");
        const int lastLed = LEDMappingInfo::maxEntries;
        for (int b = 0; b < maxFiledBeacons; ++b)
            table_.createBeacon(std::uint16_t(b + 1), {3 * b + 1, 3 * b + 2, 3 * b + 3}, 0);
        table_.createBeacon(std::uint16_t(maxFiledBeacons + 1), {lastLed, 5000, 5001}, 0);

        std::vector<int> leds;  // LED ids in beacon order (the LED id order)
        for (int m = 0; m < markers; ++m)
            leds.push_back(m % lastLed + 1);
        std::sort(leds.begin(), leds.end());
        if (order == Order::Reversed)
            std::reverse(leds.begin(), leds.end());
        if (order == Order::Shuffled) {  // Fisher-Yates on the fully specified mt19937
            std::mt19937 random(20240611u);
            for (std::size_t i = leds.size(); i > 1; --i)
                std::swap(leds[i - 1], leds[random() % i]);
        }
        CameraFrameBuilder builder;
        builder.frameNumber(cameraFrameNumber);
        for (const int led : leds) {
            const float x = 0.01f * float(led);
            builder.addLabeledMarker({ledSet_.findById(led)->code, x, 1.0f, -x, 7});
            expectedLeds_.insert(led);
            expectedBeacons_.insert(table_.ledAssignments().at(led).beaconId);
        }
        datagram_ = builder.build();
        intake_ = std::make_unique<CameraFrameIntake>(
            ledSet_, table_,
            CameraFrameIntake::Hooks{{},
                                     [this](const FrameBeaconMap& map) { filed_ = map.size(); },
                                     [] { return false; },
                                     [](const std::string&) {},
                                     {}});
    }

    void step() override { intake_->onCameraFrame(datagram_); }

    std::string check(long) override {
        require(filed_ == expectedBeacons_.size(), "beacons filed");
        // The same frame through an intake that reads every filed LED back.
        std::set<int> leds;
        std::size_t beacons = 0;
        CameraFrameIntake reader(ledSet_, table_,
                                 {{},
                                  [&](const FrameBeaconMap& map) {
                                      beacons = map.size();
                                      for (const auto& entry : map)
                                          for (std::size_t i = 0; i < 3; ++i)
                                              if (const auto& led = entry.beacon.leds[i]) {
                                                  const auto& assigned = table_.ledAssignments().at(led->ledId);
                                                  require(assigned.beaconId == entry.beaconId &&
                                                              assigned.ledIndex == int(i) &&
                                                              led->x == 0.01f * float(led->ledId) &&
                                                              led->y == 0.01f * float(led->ledId) && led->z == 1.0f,
                                                          "filed LED " + std::to_string(led->ledId));
                                                  leds.insert(led->ledId);
                                              }
                                  },
                                  [] { return false; },
                                  [](const std::string&) {},
                                  {}});
        reader.onCameraFrame(datagram_);
        require(beacons == expectedBeacons_.size() && leds == expectedLeds_, "filed LEDs");
        require(intake_->currentFrameNumber() == cameraFrameNumber && intake_->malformedFrames() == 0, "frame read");
        return std::to_string(leds.size()) + " LEDs of " + std::to_string(beacons) + " beacons filed";
    }

private:
    LEDMappingInfo ledSet_;
    BeaconTable table_{ledSet_, {}};
    std::vector<std::uint8_t> datagram_;
    std::unique_ptr<CameraFrameIntake> intake_;
    std::set<int> expectedLeds_;
    std::set<std::uint16_t> expectedBeacons_;
    std::size_t filed_ = 0;
};

// ---- The cases ----

using Factory = std::function<std::unique_ptr<Case>()>;

std::vector<std::pair<std::string, Factory>> allCases() {
    std::vector<std::pair<std::string, Factory>> cases;
    // One packet holds at most 254 trackables (the tracker's limit); 300 and
    // 1000 trackables arrive as 2 packets of 150 and 4 of 250.
    for (const auto& [n, packets] : std::vector<std::pair<int, int>>{{10, 1}, {100, 1}, {254, 1}, {150, 2}, {250, 4}})
        cases.emplace_back("relay/" + std::to_string(n * packets),
                           [n = n, packets = packets] { return std::make_unique<RelayCase>(n, packets); });
    for (const int n : {10, maxFiledBeacons})
        cases.emplace_back("tracker-zelpom/" + std::to_string(n), [n] { return std::make_unique<RoadCase>(n, false); });
    for (const int n : {10, maxFiledBeacons})
        cases.emplace_back("tracker-both/" + std::to_string(n), [n] { return std::make_unique<RoadCase>(n, true); });
    for (const int n : {10, 100, 300, 1000})
        cases.emplace_back("tracker-process/" + std::to_string(n), [n] { return std::make_unique<ProcessCase>(n); });
    const std::pair<const char*, FilingCase::Order> orders[] = {{"in-order", FilingCase::Order::InOrder},
                                                                {"shuffled", FilingCase::Order::Shuffled},
                                                                {"reversed", FilingCase::Order::Reversed}};
    for (const auto& [name, order] : orders)
        for (const int n : {10, 100, LEDMappingInfo::maxEntries, 300, 1000})
            cases.emplace_back(std::string("filing-") + name + "/" + std::to_string(n),
                               [n, order = order] { return std::make_unique<FilingCase>(n, order); });
    return cases;
}

constexpr int warmSteps = 10;

int run(const std::string& name, const Factory& make, long steps1, long steps2) {
    std::unique_ptr<Case> c = make();
    for (int i = 0; i < warmSteps; ++i) {
        c->prepare();
        c->step();
    }
    c->check(warmSteps);
    long allocated = 0;
    for (const long steps : {steps1, steps2}) {
        for (long i = 0; i < steps; ++i) {
            c->prepare();
            const long before = bench::allocationCount();
            countedStep(c.get());
            allocated += bench::allocationCount() - before;
        }
        batchDone(steps);
    }
    const std::string checked = c->check(steps1 + steps2);
    const double units = double(steps1 + steps2) * c->unitsPerStep;
    std::printf("case=%s unit=%s units_per_step=%d item=%s items=%d steps=%ld,%ld allocs_per_unit=%g checked=%s\n",
                name.c_str(), c->unit.c_str(), c->unitsPerStep, c->item.c_str(), c->items, steps1, steps2,
                double(allocated) / units, checked.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto cases = allCases();
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto& [name, make] : cases)
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s --list | <case> <steps of batch 1> <steps of batch 2>\n", argv[0]);
        return 2;
    }
    const long steps1 = std::atol(argv[2]), steps2 = std::atol(argv[3]);
    if (steps1 < 1 || steps2 <= steps1) {
        std::fprintf(stderr, "the second batch must be longer than the first, both at least 1 step\n");
        return 2;
    }
    for (const auto& [name, make] : cases) {
        if (name != argv[1])
            continue;
        try {
            return run(name, make, steps1, steps2);
        } catch (const CheckFailed& failed) {
            std::fprintf(stderr, "%s: check failed: %s\n", name.c_str(), failed.what.c_str());
            return 1;
        }
    }
    std::fprintf(stderr, "no case %s (--list names them)\n", argv[1]);
    return 2;
}
