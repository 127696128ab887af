// The relay's ZelpoM bytes in every byte order and axis choice, against
// field bytes written out by hand.

#include "relay/engine/motion_packet_processor.h"
#include "relay/engine/motion_packet_writer.h"
#include "relay/engine/tests/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using namespace relay;
using namespace relay_test;

// x of every position: a double whose big-endian bytes read as a
// little-endian double are a signalling NaN.
const double kX = std::bit_cast<double>(std::uint64_t{0x010000000000F07F});
// x of every velocity: the same trap for floats.
const float kVx = std::bit_cast<float>(std::uint32_t{0x0100807F});

// Checks the bytes the relay's writers produce against hex written out by hand. Each Format picks
// integer byte order, float byte order, and screen or stage axes. Fields picks, for every field,
// the little- or big-endian hex string that the format calls for. Each Kind pairs one
// TrackableModuleWriter call with the sub-module bytes it should add. A Rig wires one SysConfig
// into a MotionPacketProcessor, a module writer and a packet writer, and each test builds modules
// or whole packets and compares them as hex text. Further tests pin the screen-axis sign flip of a
// NaN y, Euler angles, wire swaps, heartbeats and the datagram size limit.
struct Format {
    bool intBig, floatBig, screen;
};

// Builds the SCOPED_TRACE label, e.g. "int BE, float LE, screen", so a failure names the format it
// came from.
std::string name(const Format& f) {
    return std::string(f.intBig ? "int BE" : "int LE") + (f.floatBig ? ", float BE" : ", float LE") +
           (f.screen ? ", screen" : ", stage");
}

struct Fields {
    Format f;
    // i picks hex for integer fields and d picks hex for floating fields; the two orders are
    // chosen independently, so a format with big-endian integers and little-endian floats mixes
    // both in one sub-module.
    std::string i(const char* le, const char* be) const { return f.intBig ? be : le; }
    std::string d(const char* le, const char* be) const { return f.floatBig ? be : le; }
    // Position (kX, 0, 3): screen axes write (kX, 3, -0).
    std::string position() const {
        // Each double is 8 bytes; in screen axes the second slot holds z (3) and the third holds
        // -y, which for y = 0 is negative zero, so only the sign byte is set.
        return d("7F F0 00 00 00 00 00 01", "01 00 00 00 00 00 F0 7F") + " " +
               (f.screen ? d("00 00 00 00 00 00 08 40", "40 08 00 00 00 00 00 00") + " " +
                               d("00 00 00 00 00 00 00 80", "80 00 00 00 00 00 00 00")
                         : d("00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00") + " " +
                               d("00 00 00 00 00 00 08 40", "40 08 00 00 00 00 00 00"));
    }
    // Acceleration (0.5, 2, -1) as floats: screen (0.5, -1, -2).
    std::string acceleration() const {
        // Floats take 4 bytes each; the y and z slots move as in position(), so in screen axes the
        // third slot is -y = -2.
        return d("00 00 00 3F", "3F 00 00 00") + " " +
               (f.screen ? d("00 00 80 BF", "BF 80 00 00") + " " + d("00 00 00 C0", "C0 00 00 00")
                         : d("00 00 00 40", "40 00 00 00") + " " + d("00 00 80 BF", "BF 80 00 00"));
    }
    // Velocity (kVx, 0, 0.25) as floats: screen (kVx, 0.25, -0).
    std::string velocity() const {
        // As in position(), screen axes put -y in the third slot, and with y = 0 that is negative
        // zero.
        return d("7F 80 00 01", "01 00 80 7F") + " " +
               (f.screen ? d("00 00 80 3E", "3E 80 00 00") + " " + d("00 00 00 80", "80 00 00 00")
                         : d("00 00 00 00", "00 00 00 00") + " " + d("00 00 80 3E", "3E 80 00 00"));
    }
    // The tag byte is followed by a 16-bit length of 0x1D = 29 = 1 + 2 + 2 + 24, which counts the
    // sub-module's own three-byte head, then the id 7 and the 24-byte position.
    std::string centroid() const { return "02 " + i("1D 00", "00 1D") + " " + i("07 00", "00 07") + " " + position(); }
};

const Eigen::Vector3d kPosition(kX, 0, 3);
const Eigen::Vector3d kAcceleration(0.5, 2, -1);
const Eigen::Vector3d kVelocity(kVx, 0, 0.25);

// One sub-module case: write adds it through the writer, and expected returns its bytes for a
// given format.
struct Kind {
    const char* name;
    std::function<void(TrackableModuleWriter&)> write;
    std::function<std::string(const Fields&)> expected;
};

// Built once on first call; each entry's length field counts the whole sub-module, e.g. LED is the
// centroid's 29 bytes plus one, 0x1E.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k{
        {"centroid", [](TrackableModuleWriter& w) { w.addCentroidPosition(kPosition, 7); },
         [](const Fields& f) { return f.centroid(); }},
        {"LED", [](TrackableModuleWriter& w) { w.addLedPosition(kPosition, 7, 2); },
         [](const Fields& f) {
             // The trailing 02 is the one-byte third argument of addLedPosition.
             return "06 " + f.i("1E 00", "00 1E") + " " + f.i("07 00", "00 07") + " " + f.position() + " 02";
         }},
        {"quaternion", [](TrackableModuleWriter& w) { w.addOrientation(2.0, 0.5, -0.5, 0.25, 7); },
         [](const Fields& f) {
             // The quaternion is written x, y, z and then w: 0.5, -0.5, 0.25, 2.0, which makes
             // 0x25 = 37 = 5 + 32 bytes.
             return "03 " + f.i("25 00", "00 25") + " " + f.i("07 00", "00 07") + " " +
                    f.d("00 00 00 00 00 00 E0 3F", "3F E0 00 00 00 00 00 00") + " " +
                    f.d("00 00 00 00 00 00 E0 BF", "BF E0 00 00 00 00 00 00") + " " +
                    f.d("00 00 00 00 00 00 D0 3F", "3F D0 00 00 00 00 00 00") + " " +
                    f.d("00 00 00 00 00 00 00 40", "40 00 00 00 00 00 00 00");
         }},
        {"Euler", [](TrackableModuleWriter& w) { w.addOrientation(1.0, 0, 0, 0, 7); },
         [](const Fields& f) {
             // Eigen's angles of the identity are (-0, 0, -0).
             return "04 " + f.i("1F 00", "00 1F") + " " + f.i("01 00", "00 01") + " " + f.i("23 01", "01 23") + " " +
                    f.d("00 00 00 00 00 00 00 80", "80 00 00 00 00 00 00 00") + " 00 00 00 00 00 00 00 00 " +
                    f.d("00 00 00 00 00 00 00 80", "80 00 00 00 00 00 00 00");
         }},
        {"centroid motion", [](TrackableModuleWriter& w) { w.addCentroidMotion(kPosition, kAcceleration, kVelocity); },
         [](const Fields& f) {
             // 0x33 = 51 = 3 + 24 + 12 + 12; motion sub-modules carry no id field, only position,
             // acceleration and velocity.
             return "20 " + f.i("33 00", "00 33") + " " + f.position() + " " + f.acceleration() + " " + f.velocity();
         }},
        {"LED motion", [](TrackableModuleWriter& w) { w.addLedMotion(kPosition, kAcceleration, kVelocity, 1); },
         [](const Fields& f) {
             // 0x34 is the centroid-motion length plus the trailing one-byte 01.
             return "21 " + f.i("34 00", "00 34") + " " + f.position() + " " + f.acceleration() + " " + f.velocity() +
                    " 01";
         }},
    };
    return k;
}

// processor is declared after config and list, and the writers after processor, so each is built
// from members that already exist; config is set afterwards here and changed again in tests, so
// the expected bytes rely on the writers consulting config when they write.
struct Rig {
    SysConfig config;
    TrackablesList list;
    MotionPacketProcessor processor{config, list, {}};
    TrackableModuleWriter module{config, processor};
    MotionPacketWriter packet{config, processor};

    explicit Rig(const Format& f) {
        config.integerBigEndian = f.intBig;
        config.floatBigEndian = f.floatBig;
        config.screenCoordinates = f.screen;
        // Quaternion output is the default; the Euler kind switches it off per case.
        config.orientationAsQuaternion = true;
    }
};

// All eight combinations, with integer order outermost, then float order, then axes.
std::vector<Format> formats() {
    std::vector<Format> out;
    for (bool i : {false, true})
        for (bool d : {false, true})
            for (bool s : {false, true})
                out.push_back({i, d, s});
    return out;
}

TEST(RelayZelpoBytes, SubModulesInEveryOrderAndAxisChoice) {
    for (const Format& f : formats()) {
        for (const Kind& kind : kinds()) {
            SCOPED_TRACE(name(f) + ": " + kind.name);
            Rig rig(f);
            // Only the Euler kind needs quaternion output off, and it must be set before write
            // runs.
            rig.config.orientationAsQuaternion = std::string(kind.name) != "Euler";
            rig.module.setName("12");
            kind.write(rig.module);
            const Fields fields{f};
            // Module 0x51 around the one sub-module: head, name, time stamp, count.
            const Bytes sub = hex(kind.expected(fields));
            // Head 3 (tag and 16-bit length), name 3 (length byte and "12"), time stamp 4, count
            // 1; for centroid that is 11 + 29 = 40, which fits in the low byte, so the high byte
            // is zero.
            const auto size = static_cast<std::uint8_t>(3 + 1 + 2 + 4 + 1 + sub.size());
            Bytes expected = hex("51");
            const Bytes sizeBytes = f.intBig ? Bytes{0, size} : Bytes{size, 0};
            expected.insert(expected.end(), sizeBytes.begin(), sizeBytes.end());
            const Bytes tail = hex("02 31 32 " + fields.i("04 03 02 01", "01 02 03 04") + " 01");
            expected.insert(expected.end(), tail.begin(), tail.end());
            expected.insert(expected.end(), sub.begin(), sub.end());
            // Comparing hexText strings makes a failure show both byte sequences side by side.
            EXPECT_EQ(hexText(rig.module.build(0x01020304)), hexText(expected));
        }
    }
}

// Screen axes write -y by flipping its sign bit alone, as for any other y: a
// y that is not a number keeps its payload, in every sub-module with a position.
TEST(RelayZelpoBytes, ScreenAxesFlipOnlyTheSignBitOfANotANumberY) {
    const std::uint64_t yBits = 0x7FF0000000000005;  // signalling: arithmetic would quiet it
    const Eigen::Vector3d position(1, std::bit_cast<double>(yBits), 3);
    const struct {
        const char* name;
        std::size_t positionAt;  // in the sub-module
        std::function<void(TrackableModuleWriter&)> write;
    } cases[] = {
        {"centroid", 5, [&](TrackableModuleWriter& w) { w.addCentroidPosition(position, 7); }},
        {"LED", 5, [&](TrackableModuleWriter& w) { w.addLedPosition(position, 7, 2); }},
        {"centroid motion", 3,
         [&](TrackableModuleWriter& w) { w.addCentroidMotion(position, kAcceleration, kVelocity); }},
        {"LED motion", 3, [&](TrackableModuleWriter& w) { w.addLedMotion(position, kAcceleration, kVelocity, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Little-endian integers and floats with screen axes, so the flipped y lands in the third
        // position slot.
        Rig rig({false, false, true});
        rig.module.setName("12");
        c.write(rig.module);
        const Bytes module = rig.module.build(0);
        // Tag and length, name length, the two name bytes, time stamp and count.
        constexpr std::size_t kHead = 3 + 1 + 2 + 4 + 1;
        ASSERT_GE(module.size(), kHead + c.positionAt + 24);
        std::uint64_t written = 0;
        // Offset 16 into the position is its third double, where screen axes put -y; expecting
        // yBits with only bit 63 flipped shows the payload survived.
        std::memcpy(&written, module.data() + kHead + c.positionAt + 16, 8);
        EXPECT_EQ(written, yBits ^ 0x8000000000000000u);
    }
}

TEST(RelayZelpoBytes, ModuleWithAndWithoutTimeStampAndTheHeader) {
    for (const Format& f : formats()) {
        SCOPED_TRACE(name(f));
        const Fields fields{f};
        for (bool stamp : {true, false}) {
            Rig rig(f);
            // Set after construction, like every other config change in these tests.
            rig.config.outputTimeStamp = stamp;
            rig.module.setName("12");
            rig.module.addCentroidPosition(kPosition, 7);
            const Bytes module = rig.module.build(0x01020304);
            // Without a time stamp the module tag is 01 instead of 51, and its length drops by 4,
            // from 0x28 = 40 to 0x24 = 36.
            const std::string expectedModule =
                stamp ? "51 " + fields.i("28 00", "00 28") + " 02 31 32 " + fields.i("04 03 02 01", "01 02 03 04") +
                            " 01 " + fields.centroid()
                      : "01 " + fields.i("24 00", "00 24") + " 02 31 32 01 " + fields.centroid();
            EXPECT_EQ(hexText(module), hexText(hex(expectedModule)));

            rig.packet.reset();
            // The context -2 shows up in the header as FE FF FF FF in little-endian order.
            rig.packet.setContext(-2);
            ASSERT_TRUE(rig.packet.addModule(module));
            Bytes out;
            rig.packet.build(out);
            // The 18-byte header's length field counts the header plus the module: 18 + 40 = 58 =
            // 0x3A, or 18 + 36 = 54 = 0x36; its last byte is the module count 1, and the packet id
            // is 1 after the first build.
            const std::string header = fields.i("54 41", "41 54") + " " + fields.d("34 43", "43 34") + " 00 02 " +
                                       fields.i("01 00 00 00", "00 00 00 01") + " 00 " +
                                       (stamp ? fields.i("3A 00", "00 3A") : fields.i("36 00", "00 36")) + " " +
                                       fields.i("FE FF FF FF", "FF FF FF FE") + " 01";
            EXPECT_EQ(hexText(out), hexText(hex(header + " " + expectedModule)));
        }
    }
}

TEST(RelayZelpoBytes, HeartbeatAndPacketIdContinuity) {
    Rig rig({true, false, true});
    Bytes out;
    // Each reset returns the context to -1 but leaves the packet id counting, so three heartbeats
    // carry ids 1, 2 and 3; an empty packet is the 18-byte header alone, with length 0x12 and
    // count 0.
    for (std::uint32_t id = 1; id <= 3; ++id) {
        rig.packet.reset();
        EXPECT_EQ(rig.packet.context(), -1);
        rig.packet.build(out);
        // Integer big-endian, float little-endian: 41 54 34 43 00 02.
        EXPECT_EQ(hexText(out),
                  hexText(hex("41 54 34 43 00 02 00 00 00 0" + std::to_string(id) + " 00 00 12 FF FF FF FF 00")));
    }
}

TEST(RelayZelpoBytes, WireOperationsSwapWholeValues) {
    Rig rig({true, true, false});
    // With both orders big-endian the values come back byte-swapped; the NaN cases show that a
    // float or double is swapped as its bit pattern, so a signalling payload is not quieted.
    EXPECT_EQ(rig.processor.toWire16(0x1234), 0x3412);
    EXPECT_EQ(rig.processor.toWire32(0x01020304u), 0x04030201u);
    EXPECT_EQ(rig.processor.toWireDouble(kX), 0x7FF0000000000001u);
    EXPECT_EQ(rig.processor.toWireFloat(kVx), 0x7F800001u);
    // Clearing both orders after construction turns the calls into identities, so the processor
    // reads config on each call.
    rig.config.integerBigEndian = rig.config.floatBigEndian = false;
    EXPECT_EQ(rig.processor.toWire16(0x1234), 0x1234);
    EXPECT_EQ(rig.processor.toWireDouble(1.0), 0x3FF0000000000000u);
}

TEST(RelayZelpoBytes, NotANumberEulerAnglesAndDisabledOrientationWriteNothing) {
    Rig rig({false, false, false});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    rig.config.orientationAsQuaternion = false;
    // A NaN quaternion gives Euler angles that add no sub-module.
    rig.module.addOrientation(nan, nan, 0, 0, 7);
    EXPECT_EQ(rig.module.subModuleCount(), 0);
    // With outputOrientation off, even a valid quaternion adds nothing.
    rig.config.outputOrientation = false;
    rig.config.orientationAsQuaternion = true;
    rig.module.addOrientation(1, 0, 0, 0, 7);
    EXPECT_EQ(rig.module.subModuleCount(), 0);
    rig.module.setName("1");
    // The module still has its 10-byte head: tag, length 0x0A, the name "1", time stamp 5 and a
    // zero count.
    EXPECT_EQ(hexText(rig.module.build(5)), "51 0A 00 01 31 05 00 00 00 00");
}

TEST(RelayZelpoBytes, EulerAnglesAreEigensXyzAnglesOfTheReceivedQuaternion) {
    Rig rig({false, false, false});
    rig.config.orientationAsQuaternion = false;
    // q is built from rotations about X, then Y, then Z; the written angles must come back as 0.3,
    // -0.2 and 0.1 within 1e-12.
    const Eigen::Quaterniond q(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX()) *
                               Eigen::AngleAxisd(-0.2, Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitZ()));
    rig.module.addOrientation(q.w(), q.x(), q.y(), q.z(), 9);
    rig.module.setName("1");
    const Bytes m = rig.module.build(0);
    // 10 head bytes for a one-character name plus the 31-byte Euler sub-module.
    ASSERT_EQ(m.size(), 10u + 31u);
    // e[3] is the low byte of the field after the tag and length; the angles start at e + 7, after
    // the tag, the length and two 16-bit fields.
    const std::uint8_t* e = m.data() + 10;
    EXPECT_EQ(e[0], 0x04);
    EXPECT_EQ(e[3], 1) << "latency 1, not the received 9";
    const std::array<double, 3> angles{0.3, -0.2, 0.1};
    for (int i = 0; i < 3; ++i) {
        double a;
        std::memcpy(&a, e + 7 + 8 * i, 8);
        EXPECT_NEAR(a, angles[static_cast<std::size_t>(i)], 1e-12);
    }
}

// An infinite component: the first angle is a number, the NaNs that the
// arithmetic makes of the others (negative ones here) are written as the one
// fixed quiet NaN.
TEST(RelayZelpoBytes, EulerAnglesThatArithmeticMakesNaNAreTheFixedQuietNaN) {
    Rig rig({false, false, false});
    rig.config.orientationAsQuaternion = false;
    // The quaternion is w = 0, x = 0, y = 1, z = infinity.
    rig.module.addOrientation(0, 0, 1, std::numeric_limits<double>::infinity(), 9);
    rig.module.setName("1");
    const Bytes m = rig.module.build(0);
    ASSERT_EQ(m.size(), 10u + 31u);
    int nans = 0;
    for (int i = 0; i < 3; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, m.data() + 10 + 7 + 8 * i, 8);
        // Only NaN slots are checked: whichever angles come out NaN must all carry
        // 0x7FF8000000000000, whatever sign the arithmetic gave them.
        if (std::isnan(std::bit_cast<double>(bits))) {
            ++nans;
            EXPECT_EQ(bits, 0x7FF8000000000000u) << std::hex << bits;
        }
    }
    EXPECT_GE(nans, 1);
}

TEST(RelayZelpoBytes, ThePacketNeverPassesTheLargestDatagram) {
    Rig rig({false, false, false});
    rig.packet.reset();
    // addModule returns false once the next module would push the packet past 65507 bytes, so the
    // loop stops at the first refusal.
    const Bytes module(1000, 0x51);
    int added = 0;
    while (rig.packet.addModule(module))
        ++added;
    EXPECT_EQ(added, 65);  // 18 + 65 * 1000 <= 65507 < 18 + 66 * 1000
    Bytes out;
    rig.packet.build(out);
    // The refused module leaves nothing behind: 18 header bytes plus 65 modules, and byte 17, the
    // count, reads 65.
    EXPECT_EQ(out.size(), 18u + 65000u);
    EXPECT_EQ(out[17], 65);
}

}  // namespace
