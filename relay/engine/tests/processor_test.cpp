// Per-packet processing: which modules go out with which values, and
// malformed input that must produce nothing.

#include "core/testing/manual_scheduler.h"
#include "core/zelpom/zelpo_reader.h"
#include "relay/engine/motion_packet_processor.h"
#include "relay/engine/tests/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using namespace relay;
using namespace relay_test;

// Captures each outgoing datagram in sent. The manual clock sets last-seen seconds and the manual
// scheduler drives the once-per-second log lines, so tests step time by hand.
struct Rig {
    SysConfig config;
    TrackablesList list;
    ManualClock clock;
    LogRecorder log;
    core_testing::ManualScheduler logTime;
    std::vector<Bytes> sent;
    // Declared after config and list, which it references, so they exist before it is built.
    MotionPacketProcessor processor{config,     list,          [this](const Bytes& d) { sent.push_back(d); },
                                    log.sink(), clock.clock(), logTime.scheduler()};
    Rig() {
        // Little-endian output reads back with plain memcpy in the checks below.
        config.integerBigEndian = false;
        // With this switch off the checks compare output positions directly with the received
        // ones.
        config.screenCoordinates = false;
        // Called after the configuration changes above.
        processor.createWriters();
    }
};

// One trackable "12" at frame 250: centroid, quaternion, Euler (never
// re-sent), LEDs 0 to 2 and an LED with index 3.
Bytes fullPacket(std::uint32_t stamp = 250, double dx = 0, std::int32_t context = 5) {
    // The context reappears unchanged in the output's context field.
    return InputPacket(context)
        .module("12", stamp)
        .centroid(1 + dx, 2, 3)
        .quaternion(0, 0, 0, 1)
        .euler(0, 0, 0)
        .led(4, 5, 6, 0)
        .led(7, 8, 9, 1)
        .led(1, 1, 1, 2)
        .led(2, 2, 2, 3)
        .endModule()
        .finish();
}

// Sub-module types of a module, in output order.
std::vector<int> types(const pontel::ZelpoModuleView& m) {
    std::vector<int> out;
    for (const auto& s : m.subModules)
        out.push_back(s.type);
    return out;
}

// An unreadable output fails the test with a hex dump; an empty view is returned so the rest of
// the checks can run.
pontel::ZelpoPacketView read(const Bytes& d) {
    auto p = pontel::readZelpoPacket(d);
    EXPECT_TRUE(p.has_value()) << hexText(d);
    return p.value_or(pontel::ZelpoPacketView{});
}

// Position of a motion sub-module (little-endian doubles at offset 3).
Eigen::Vector3d motionPosition(const pontel::ZelpoSubModuleView& s) {
    Eigen::Vector3d v;
    // Three doubles, 24 bytes, from offset 3.
    std::memcpy(v.data(), s.bytes.data() + 3, 24);
    return v;
}

// One configuration case: setup, input packets, and the expected module count, sub-module types
// and module type.
struct BehaviourCase {
    const char* name;
    std::function<void(Rig&)> setUp;
    std::vector<Bytes> inputs;  // the last one's output is checked
    int modules;
    std::vector<int> subTypes;  // of the first module
    std::uint8_t moduleType;
};

// With defaults, one sub-module comes from the centroid, then the quaternion, then three LED
// sub-modules. The Euler input is not among the defaults' output.
TEST(MotionProcessing, OutputFollowsTheConfiguration) {
    auto none = [](Rig&) {};
    const std::vector<BehaviourCase> cases{
        {"defaults", none, {fullPacket()}, 1, {0x20, 0x03, 0x21, 0x21, 0x21}, 0x51},
        {"motion off",
         [](Rig& r) { r.config.outputAccelerationVelocity = false; },
         {fullPacket()},
         1,
         {0x02, 0x03, 0x06, 0x06, 0x06},
         0x51},
        {"orientation off",
         [](Rig& r) { r.config.outputOrientation = false; },
         {fullPacket()},
         1,
         {0x20, 0x21, 0x21, 0x21},
         0x51},
        {"Euler",
         [](Rig& r) { r.config.orientationAsQuaternion = false; },
         {fullPacket()},
         1,
         {0x20, 0x04, 0x21, 0x21, 0x21},
         0x51},
        {"beacon position off",
         [](Rig& r) { r.config.outputBeaconPosition = false; },
         {fullPacket()},
         1,
         {0x03, 0x21, 0x21, 0x21},
         0x51},
        {"LED position off", [](Rig& r) { r.config.outputLedPosition = false; }, {fullPacket()}, 1, {0x20, 0x03}, 0x51},
        {"time stamp off",
         [](Rig& r) { r.config.outputTimeStamp = false; },
         {fullPacket()},
         1,
         {0x20, 0x03, 0x21, 0x21, 0x21},
         0x01},
        {"a lone module without time stamp",
         none,
         {InputPacket().module("12", 0, 0x01).centroid(1, 2, 3).endModule().finish()},
         0,
         {},
         0},
        {"zero modules", none, {InputPacket().finish()}, 0, {}, 0},
        {"Lock with a new name",
         [](Rig& r) { r.config.trackableConfig.mode = TrackableConfig::Lock; },
         {fullPacket()},
         0,
         {},
         0},
        {"inactive trackable", [](Rig& r) { r.list.add("12").active = false; }, {fullPacket()}, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.setUp(rig);
        for (const auto& in : c.inputs)
            rig.processor.processPacket(in);
        // Even with no module to send, each packet in gives a packet out.
        ASSERT_EQ(rig.sent.size(), c.inputs.size()) << "one packet out for every packet in";
        const auto out = read(rig.sent.back());
        ASSERT_EQ(out.modules.size(), static_cast<std::size_t>(c.modules));
        // The count field agrees with the modules actually parsed.
        EXPECT_EQ(out.moduleCount, c.modules);
        if (c.modules > 0) {
            EXPECT_EQ(out.modules[0].type, c.moduleType);
            EXPECT_EQ(out.modules[0].name, "12");
            EXPECT_EQ(types(out.modules[0]), c.subTypes);
            // Only modules of type 0x51 are checked for the time stamp; with time stamps off the
            // module type is 0x01.
            if (c.moduleType == 0x51) {
                EXPECT_EQ(out.modules[0].timeStamp, 250u);
            }
        }
        // None of these cases logs anything.
        EXPECT_TRUE(rig.log.lines.empty());
    }
}

TEST(MotionProcessing, ValuesOfTheWrittenSubModules) {
    Rig rig;
    // With motion off the sub-modules carry the received values, which the checks below compare
    // exactly.
    rig.config.outputAccelerationVelocity = false;
    rig.processor.processPacket(fullPacket());
    auto out = read(rig.sent.back());
    ASSERT_EQ(out.modules.size(), 1u);
    const auto& m = out.modules[0];
    EXPECT_EQ(m.subModules[0].position(), Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(m.subModules[0].latency, 7);
    // Eigen's constructor takes w first, so this is the identity rotation.
    EXPECT_EQ(m.subModules[1].quaternion().coeffs(), Eigen::Quaterniond(1, 0, 0, 0).coeffs());
    EXPECT_EQ(m.subModules[2].position(), Eigen::Vector3d(4, 5, 6));
    EXPECT_EQ(m.subModules[3].ledIndex, 1);
    EXPECT_EQ(out.context, 5);
    // The first packet sent gets ID 1.
    EXPECT_EQ(out.packetId, 1u);
}

// The filter is fed on every packet even while motion output is off. Switching it on at stamp 252
// then gives the same values as a filter that saw all three samples.
TEST(MotionProcessing, FiltersRunWhileMotionIsOffAndRawPositionPassesTheReceivedOne) {
    Rig rig;
    rig.config.outputAccelerationVelocity = false;
    rig.processor.processPacket(fullPacket(250, 0.0));
    rig.processor.processPacket(fullPacket(251, 0.1));
    rig.config.outputAccelerationVelocity = true;
    rig.processor.processPacket(fullPacket(252, 0.2));
    SecondOrderKalmanFilter reference;
    for (int i = 0; i < 3; ++i)
        reference.update((250 + i) / 100.0, 1 + 0.1 * i, 2, 3, 0);
    const auto out = read(rig.sent.back());
    const auto& centroid = out.modules.at(0).subModules.at(0);
    ASSERT_EQ(centroid.type, 0x20);
    EXPECT_EQ(motionPosition(centroid), reference.position());
    float vx;
    // Velocity x is a float at byte 39, after the position and the acceleration.
    std::memcpy(&vx, centroid.bytes.data() + 39, 4);
    EXPECT_EQ(vx, static_cast<float>(reference.velocity().x()));
    EXPECT_GT(vx, 0.0f);

    // Raw position bypasses the filter's estimate and sends the received 1.3.
    rig.config.outputRawPosition = true;
    rig.processor.processPacket(fullPacket(253, 0.3));
    EXPECT_EQ(motionPosition(read(rig.sent.back()).modules.at(0).subModules.at(0)), Eigen::Vector3d(1.3, 2, 3));
}

// The repeated stamp 251 does not advance the filter, so 1.5 produces the same output as 1.1.
TEST(MotionProcessing, TheSameTimeStampTwiceGivesTheSameValues) {
    Rig rig;
    rig.processor.processPacket(fullPacket(250, 0.0));
    rig.processor.processPacket(fullPacket(251, 0.1));
    rig.processor.processPacket(fullPacket(251, 0.5));
    ASSERT_EQ(rig.sent.size(), 3u);
    // Equal after the 10-byte header change (packet ID) and nothing else.
    Bytes a = rig.sent[1], b = rig.sent[2];
    // Only the low byte of the packet ID differs (2 against 3).
    a[6] = b[6] = 0;
    EXPECT_EQ(a, b);
}

TEST(MotionProcessing, FrameRates) {
    Rig rig;
    struct Case {
        int index;
        std::uint32_t stamp;
        double seconds;
    };
    // Index 0 is 100 per second, index 8 is 240 Hz and index 1 is 60 Hz. Indices 9 and −1 fall
    // back to index 0's rate. Stamp 0x80000000 at 100 per second gives 21474836.48 s, read as
    // unsigned.
    for (const Case& c : {Case{0, 250, 2.5}, Case{8, 250, 250 / 240.0}, Case{1, 60, 1.0}, Case{9, 250, 2.5},
                          Case{-1, 250, 2.5}, Case{0, 0x80000000u, 21474836.48}}) {
        rig.config.frameRateIndex = c.index;
        EXPECT_DOUBLE_EQ(rig.processor.frameTimeSeconds(c.stamp), c.seconds) << c.index;
    }
}

TEST(MotionProcessing, NewNamesAndTheActivateBox) {
    Rig rig;
    rig.clock.setSeconds(40);
    // Both names are learned with the clock's current second, 40.
    rig.processor.processPacket(InputPacket().module("9", 1).endModule().module("10", 1).endModule().finish());
    EXPECT_EQ(rig.list.size(), 2u);
    EXPECT_EQ(rig.list.find("9")->lastSeen, 40);
    // Cleared box: left out, last-seen second kept outside "Auto Update".
    rig.list.find("9")->active = false;
    rig.clock.setSeconds(50);
    rig.processor.processPacket(InputPacket().module("9", 2).endModule().finish());
    EXPECT_EQ(read(rig.sent.back()).modules.size(), 0u);
    EXPECT_EQ(rig.list.find("9")->lastSeen, 40);
    // In "Auto Update" an inactive trackable is still seen, so the time-out keeps it inactive in the list.
    rig.config.trackableConfig.mode = TrackableConfig::AutoUpdate;
    rig.clock.setSeconds(60);
    rig.processor.processPacket(InputPacket().module("9", 3).endModule().finish());
    EXPECT_EQ(rig.list.find("9")->lastSeen, 60);
    // Returns true because "10", last seen at 40, is removed, while "9", seen at 60, stays in the
    // list still marked inactive.
    EXPECT_TRUE(rig.list.removeStale(TrackableConfig::AutoUpdate, 70));
    ASSERT_NE(rig.list.find("9"), nullptr);
    EXPECT_FALSE(rig.list.find("9")->active);
    EXPECT_EQ(rig.list.find("10"), nullptr);
}

// Empty input, three bytes, and two 18-byte packets whose leading bytes differ from the builder's:
// none produces output, a log line or a drop count.
TEST(MotionProcessing, SignaturesOtherThanLittleEndianAreIgnoredSilently) {
    Rig rig;
    for (const Bytes& d : {hex(""), hex("54 41 34"), hex("41 54 34 43 00 02 00 00 00 01 00 00 12 FF FF FF FF 00"),
                           hex("54 41 43 34 00 02 00 00 00 01 00 00 12 FF FF FF FF 00")}) {
        rig.processor.processPacket(d);
    }
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_TRUE(rig.log.lines.empty());
    EXPECT_EQ(rig.processor.droppedPackets(), 0u);
}

// A packet cut anywhere before its end produces nothing; trackables of the
// complete modules before the cut stay.
TEST(MotionRobustness, EveryCutOfAValidPacketIsDropped) {
    // Cut at every length below the whole; only the full packet is sent.
    const Bytes whole = InputPacket()
                            .module("1", 5)
                            .centroid(1, 1, 1)
                            .led(1, 1, 1, 0)
                            .endModule()
                            .module("22", 5)
                            .quaternion(0, 0, 0, 1)
                            .endModule()
                            .finish();
    // 87 bytes: the packet header through the end of module "1", whose 29-byte centroid and
    // 30-byte LED close it.
    const std::size_t firstModuleEnd = 18 + 3 + 1 + 1 + 4 + 1 + 29 + 30;
    for (std::size_t n = 0; n < whole.size(); ++n) {
        Rig rig;
        rig.processor.processPacket(std::span<const std::uint8_t>(whole.data(), n));
        EXPECT_TRUE(rig.sent.empty()) << n;
        // Module "1" is learned only once the cut falls at or past its end, even though nothing is
        // sent.
        EXPECT_EQ(rig.list.find("1") != nullptr, n >= firstModuleEnd) << n;
        EXPECT_EQ(rig.list.find("22"), nullptr) << n;
    }
    Rig rig;
    rig.processor.processPacket(whole);
    EXPECT_EQ(rig.sent.size(), 1u);
}

TEST(MotionRobustness, SizeFieldsThatDisagreeWithTheBytesDropThePacket) {
    // The 18-byte header shared by every case; each case appends one module after it.
    const Bytes head = hex("54 41 34 43 00 02 00 00 00 00 00 00 00 FF FF FF FF 01");
    auto packet = [&](const std::string& module) {
        Bytes d = head;
        const Bytes m = hex(module);
        d.insert(d.end(), m.begin(), m.end());
        return d;
    };
    const std::string zeros24 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    struct Case {
        const char* name;
        std::string module;
        bool output;
    };
    // Each size limit is tried just below and at its bound. A 0x51 module needs name plus 9, a
    // 0x01 module name plus 5. Sizes 0 and 2 fail while unknown types of 3 bytes pass, and a
    // centroid needs 29, an LED 30, a quaternion 37.
    const std::vector<Case> cases{
        {"module size 0", "51 00 00 01 31 00 00 00 00 00", false},
        {"module size 2", "51 02 00 01 31 00 00 00 00 00", false},
        {"0x51 shorter than name plus 9", "51 09 00 01 31 00 00 00 00 00", false},
        {"0x51 exactly name plus 9", "51 0A 00 01 31 00 00 00 00 00", true},
        {"0x01 shorter than name plus 5", "01 05 00 01 31 00", false},
        {"0x01 exactly name plus 5", "01 06 00 01 31 00", true},
        {"module past the datagram", "51 0B 00 01 31 00 00 00 00 00", false},
        {"unknown module type of three bytes", "77 03 00", true},
        {"sub-module size 0", "51 0D 00 01 31 00 00 00 00 01 09 00 00", false},
        {"sub-module size 2", "51 0D 00 01 31 00 00 00 00 01 09 02 00", false},
        {"unknown sub-module of three bytes", "51 0D 00 01 31 00 00 00 00 01 09 03 00", true},
        {"sub-module past its module", "51 0D 00 01 31 00 00 00 00 01 09 04 00 00", false},
        {"centroid shorter than 29", "51 26 00 01 31 00 00 00 00 01 02 1C 00 07 00 " + zeros24, false},
        {"centroid of 29", "51 27 00 01 31 00 00 00 00 01 02 1D 00 07 00 " + zeros24 + " 00 00 00 00", true},
        {"LED shorter than 30", "51 27 00 01 31 00 00 00 00 01 06 1D 00 07 00 " + zeros24 + " 00 00 00 00", false},
        {"quaternion shorter than 37", "51 27 00 01 31 00 00 00 00 01 03 1D 00 07 00 " + zeros24 + " 00 00 00 00",
         false},
        {"sub-module count past the module", "51 0A 00 01 31 00 00 00 00 02", false},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.processor.processPacket(packet(c.module));
        EXPECT_EQ(rig.sent.size(), c.output ? 1u : 0u) << c.name;
        // A rejected packet sends nothing and counts one drop.
        EXPECT_EQ(rig.processor.droppedPackets(), c.output ? 0u : 1u) << c.name;
    }
}

// The first drop is logged at once; drops inside the following second are counted and reported in
// one line when it ends.
TEST(MotionRobustness, DropsAreLoggedAtMostOncePerSecondWithTheirNumber) {
    Rig rig;
    const Bytes bad = hex("54 41 34 43 00 02 00 00 00 00 00 00 00 FF FF FF FF 01 51 00 00");
    for (int i = 0; i < 5; ++i)
        rig.processor.processPacket(bad);
    // One nanosecond short of the second, so this sixth drop is held with the other four.
    rig.logTime.advance(999'999'999);
    rig.processor.processPacket(bad);
    EXPECT_EQ(rig.log.texts().size(), 1u);
    // The held line carries 5: four from the loop plus the one just before.
    rig.logTime.advance(1);  // the second is over: the five held back
    rig.processor.processPacket(bad);
    rig.logTime.advance(1'000'000'000);
    EXPECT_EQ(rig.log.texts(), (std::vector<std::string>{"Malformed motion packet dropped (1 since the last line)",
                                                         "Malformed motion packet dropped (5 since the last line)",
                                                         "Malformed motion packet dropped (1 since the last line)"}));
    EXPECT_EQ(rig.log.lines[0].second, LogLevel::Warning);
    EXPECT_TRUE(rig.sent.empty());
}

// The middle packet is dropped before taking an ID, so the next output has ID 2.
TEST(MotionRobustness, ADroppedPacketLeavesThePacketIdAlone) {
    Rig rig;
    rig.processor.processPacket(InputPacket().finish());
    rig.processor.processPacket(hex("54 41 34 43 00"));
    rig.processor.processPacket(InputPacket().finish());
    ASSERT_EQ(rig.sent.size(), 2u);
    // IDs go 1 then 2, with no gap left by the dropped packet.
    EXPECT_EQ(read(rig.sent[1]).packetId, 2u);
}

// The NaN sample is sent on but skipped by the filter.
TEST(MotionRobustness, NonFinitePositionsPassThroughButNeverReachTheFilter) {
    Rig rig;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    rig.processor.processPacket(InputPacket().module("1", 1).centroid(1, 2, 3).endModule().finish());
    rig.processor.processPacket(InputPacket().module("1", 2).centroid(nan, 2, 3).endModule().finish());
    rig.processor.processPacket(InputPacket().module("1", 3).centroid(1, 2, 3).endModule().finish());
    const auto& filter = *rig.list.find("1")->centroidFilter;
    EXPECT_TRUE(filter.position().allFinite());
    // Stamp 3 at 100 per second.
    EXPECT_EQ(filter.lastTime(), 0.03);
}

// Position, acceleration and velocity of a motion sub-module (little-endian).
struct MotionValues {
    Eigen::Vector3d position;
    Eigen::Vector3f acceleration, velocity;
    bool finite() const { return position.allFinite() && acceleration.allFinite() && velocity.allFinite(); }
};

MotionValues motionValues(const pontel::ZelpoSubModuleView& s) {
    MotionValues v{motionPosition(s), {}, {}};
    // Accelerations are floats at 27..38 and velocities at 39..50, after the position doubles at
    // 3..26.
    std::memcpy(v.acceleration.data(), s.bytes.data() + 27, 12);
    std::memcpy(v.velocity.data(), s.bytes.data() + 39, 12);
    return v;
}

// Positions near the largest double overflow the filter; the trackable must
// not carry NaN for the rest of the run.
TEST(MotionRobustness, AnOverflowedFilterStartsAgainAndTheNextSampleComesOutAtItsPosition) {
    // Near the largest double, so the step from huge to −huge and the filter's arithmetic
    // overflow.
    constexpr double huge = 1.79e308;
    const std::vector<std::pair<const char*, std::vector<double>>> cases{
        {"running track", {1.0, 1.01, 1.02, huge, -huge, 1.05, 1.06, 1.07}},
        {"new trackable", {huge, -huge, 1.05, 1.06, 1.07}},
        {"one huge sample", {1.0, 1.01, -huge, 1.05, 1.06}},
    };
    for (const auto& [name, xs] : cases) {
        SCOPED_TRACE(name);
        Rig rig;
        std::uint32_t stamp = 100;
        for (double x : xs) {
            rig.processor.processPacket(
                InputPacket().module("5", stamp++).centroid(x, 2, 3).led(x, 1, 1, 1).endModule().finish());
            const auto out = read(rig.sent.back());
            ASSERT_EQ(out.modules.size(), 1u) << x;
            // Both sub-modules go out for every sample, including the huge ones.
            ASSERT_EQ(types(out.modules[0]), (std::vector<int>{0x20, 0x21})) << x;
            for (const auto& sub : out.modules[0].subModules) {
                const MotionValues v = motionValues(sub);
                EXPECT_TRUE(v.finite()) << x;
                // The filter starts again, so this sample is its position with zero motion.
                if (x == 1.05) {
                    // The first normal sample after the overflow: at its own position, standing still.
                    EXPECT_EQ(v.position.x(), 1.05);
                    EXPECT_EQ(v.velocity, Eigen::Vector3f::Zero());
                    EXPECT_EQ(v.acceleration, Eigen::Vector3f::Zero());
                }
            }
        }
        // Each case logs one restart line with a count of 1.
        ASSERT_EQ(rig.log.lines.size(), 1u) << "rate-limited";
        EXPECT_EQ(rig.log.lines[0],
                  std::make_pair(std::string("Trackable filter started again after positions overflowed it (1 since "
                                             "the last line)"),
                                 LogLevel::Warning));
    }
}

// With motion output on, a trackable is sent only once it has had a finite
// position; with it off the received position passes through as ever.
TEST(MotionRobustness, ATrackableWithoutAFinitePositionYetIsLeftOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Rig rig;
    // A trackable whose only position is NaN is left out of the output but still learned.
    rig.processor.processPacket(InputPacket().module("3", 1).centroid(nan, 2, 3).endModule().finish());
    EXPECT_EQ(read(rig.sent.back()).modules.size(), 0u);
    EXPECT_NE(rig.list.find("3"), nullptr) << "known all the same";
    // A finite LED goes out; the centroid without a finite sample does not.
    rig.processor.processPacket(InputPacket().module("3", 2).centroid(1, inf, 3).led(4, 5, 6, 0).endModule().finish());
    auto out = read(rig.sent.back());
    ASSERT_EQ(out.modules.size(), 1u);
    // Only the LED goes out.
    EXPECT_EQ(types(out.modules[0]), (std::vector<int>{0x21}));
    rig.processor.processPacket(InputPacket().module("3", 3).centroid(1, 2, 3).endModule().finish());
    out = read(rig.sent.back());
    ASSERT_EQ(out.modules.size(), 1u);
    ASSERT_EQ(types(out.modules[0]), (std::vector<int>{0x20}));
    EXPECT_EQ(motionPosition(out.modules[0].subModules[0]), Eigen::Vector3d(1, 2, 3));

    // With motion off the NaN centroid goes out as received, in a 0x02 sub-module, with no log
    // line.
    rig.config.outputAccelerationVelocity = false;
    rig.processor.processPacket(InputPacket().module("4", 1).centroid(nan, 2, 3).endModule().finish());
    out = read(rig.sent.back());
    ASSERT_EQ(out.modules.size(), 1u);
    EXPECT_EQ(types(out.modules[0]), (std::vector<int>{0x02}));
    EXPECT_TRUE(rig.log.lines.empty());
}

// Modules are written straight into the output: one begun and then left out
// (no finite position yet, or its trackable inactive) leaves no byte behind.
TEST(MotionRobustness, ModulesLeftOutLeaveNoBytesBehind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Rig mixed;
    mixed.list.add("off").active = false;
    // Holds one usable module, "7", among three that must leave no trace. The datagram must match
    // byte for byte one built from "7" alone, module count included.
    mixed.processor.processPacket(InputPacket(3)
                                      .module("no position yet", 9)
                                      .centroid(nan, 2, 3)
                                      .led(1, nan, 3, 0)
                                      .endModule()
                                      .module("off", 9)
                                      .centroid(1, 2, 3)
                                      .endModule()
                                      .module("7", 9)
                                      .centroid(1, 2, 3)
                                      .led(4, 5, 6, 1)
                                      .endModule()
                                      .module("no LED position yet", 9)
                                      .led(nan, 5, 6, 2)
                                      .endModule()
                                      .finish());
    Rig alone;
    alone.processor.processPacket(InputPacket(3).module("7", 9).centroid(1, 2, 3).led(4, 5, 6, 1).endModule().finish());
    ASSERT_EQ(mixed.sent.size(), 1u);
    ASSERT_EQ(alone.sent.size(), 1u);
    EXPECT_EQ(hexText(mixed.sent[0]), hexText(alone.sent[0]));
}

TEST(MotionRobustness, NamesFromTheNetworkStopAtTheLimitWithALine) {
    Rig rig;
    {
        // The list is filled to the limit before the first packet.
        TrackablesList::Batch batch(rig.list);
        for (std::size_t i = 0; i < kMaxLearnedTrackables; ++i)
            rig.list.add(std::to_string(i));
    }
    rig.processor.processPacket(InputPacket().module("new", 1).centroid(1, 2, 3).endModule().finish());
    rig.processor.processPacket(InputPacket().module("new", 2).centroid(1, 2, 3).endModule().finish());
    EXPECT_EQ(rig.list.size(), kMaxLearnedTrackables);
    EXPECT_EQ(rig.list.find("new"), nullptr);
    EXPECT_EQ(read(rig.sent.back()).modules.size(), 0u);
    EXPECT_EQ(rig.log.texts(),
              std::vector<std::string>{
                  "New trackable not added: the trackables list holds 10000 names (1 since the last line)"});
    // The line for the second packet was held for the second and is released now.
    rig.logTime.advance(1'000'000'000);  // the second packet's, held back
    EXPECT_EQ(rig.log.texts().size(), 2u);
    EXPECT_EQ(rig.log.texts()[1],
              "New trackable not added: the trackables list holds 10000 names (1 since the last line)");
    // Known names go on as before.
    rig.processor.processPacket(InputPacket().module("7", 1).centroid(1, 2, 3).endModule().finish());
    EXPECT_EQ(read(rig.sent.back()).modules.size(), 1u);
}

TEST(MotionRobustness, AFullOutputLeavesModulesOutWithALine) {
    Rig rig;
    // 255 trackables of one centroid each in, 29-byte centroid -> 51-byte motion module out.
    InputPacket in;
    for (int i = 0; i < 255; ++i) {
        // 200 copies of a letter plus the index keep every name distinct and long.
        in.module(std::string(200, static_cast<char>('a' + i % 26)) + std::to_string(i), 1).centroid(1, 2, 3);
        in.endModule();
    }
    const Bytes d = in.finish();
    ASSERT_LE(d.size(), 65535u);
    // Cut to 65507 bytes, the largest UDP payload over IPv4; a cut input is malformed and produces
    // nothing.
    rig.processor.processPacket(std::span<const std::uint8_t>(d.data(), std::min<std::size_t>(d.size(), 65507)));
    if (d.size() > 65507) {
        EXPECT_EQ(rig.sent.size(), 0u);
        GTEST_SKIP() << "input too large";
    }
    ASSERT_EQ(rig.sent.size(), 1u);
    // The output stays within the size limit by leaving modules out, counting them and logging one
    // line.
    EXPECT_LE(rig.sent[0].size(), kMaxDatagramSize);
    EXPECT_GT(rig.processor.modulesLeftOut(), 0u);
    EXPECT_EQ(rig.log.lines.size(), 1u);
}

}  // namespace
