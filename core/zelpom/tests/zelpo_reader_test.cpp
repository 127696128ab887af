/*
 * Tests the ZelpoM reader against a hand-assembled little-endian packet, against one-field
 * corruptions and every truncation of it, and against packets built by ZelpoWriter in random
 * combinations of integer order, float order and screen form. The damaged-packet rows overwrite
 * bytes at fixed offsets of the hand packet and expect the whole packet to be rejected. The round
 * trip compares each decoded field with the value that was written.
 */
#include "core/zelpom/zelpo_reader.h"
#include "core/testing/hex_bytes.h"
#include "core/zelpom/zelpo_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using core_testing::Bytes;
using core_testing::hex;
using pontel::readZelpoPacket;
using pontel::ZelpoFormat;
using pontel::ZelpoWriter;

// Little-endian packet 5, chapter 2, one 0x51 module "7" at frame 258 with a
// centroid (1.5, -2.25, 0) and LED 1 at (0.5, 0, -1), latencies 100.
const char* const handPacket =
    "54 41 34 43 00 02 05 00 00 00 00 57 00 02 00 00 00 01"
    " 51 45 00 01 37 02 01 00 00 02"
    " 02 1d 00 64 00 00 00 00 00 00 00 f8 3f 00 00 00 00 00 00 02 c0 00 00 00 00 00 00 00 00"
    " 06 1e 00 64 00 00 00 00 00 00 00 e0 3f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 bf 01";

TEST(ZelpoReader, ReadsAPacketWrittenByHand) {
    const Bytes bytes = hex(handPacket);
    // 0x57 = 87 = 18 header bytes plus one module whose size field reads 0x45 = 69: a 10-byte head
    // (type, size, name length, one name byte, 4-byte stamp, count) plus sub-modules of 0x1d = 29
    // and 0x1e = 30 bytes.
    ASSERT_EQ(bytes.size(), 0x57u);
    auto packet = readZelpoPacket(bytes);
    ASSERT_TRUE(packet);
    EXPECT_FALSE(packet->integerNetworkOrder);
    EXPECT_FALSE(packet->floatNetworkOrder);
    EXPECT_EQ(packet->version, (std::array<std::uint8_t, 2>{0, 2}));
    EXPECT_EQ(packet->packetId, 5u);
    EXPECT_EQ(packet->packetSize, 0x57);
    EXPECT_EQ(packet->context, 2);
    ASSERT_EQ(packet->modules.size(), 1u);
    const auto& m = packet->modules[0];
    EXPECT_EQ(m.type, 0x51);
    EXPECT_EQ(m.name, "7");
    EXPECT_EQ(m.timeStamp, 258u);
    ASSERT_EQ(m.subModules.size(), 2u);
    EXPECT_EQ(m.subModules[0].type, 0x02);
    EXPECT_EQ(m.subModules[0].latency, 100);
    // Exact equality holds because these values are exactly representable and the reader copies
    // each double's bits unchanged.
    EXPECT_EQ(m.subModules[0].position(), Eigen::Vector3d(1.5, -2.25, 0.0));
    EXPECT_EQ(m.subModules[1].type, 0x06);
    EXPECT_EQ(m.subModules[1].position(), Eigen::Vector3d(0.5, 0.0, -1.0));
    EXPECT_EQ(m.subModules[1].ledIndex, 1);
}

struct Damage {
    const char* name;
    // The bytes overwrite the hand packet in place, so its length stays 87.
    std::size_t offset;  // into the hand packet
    std::vector<std::uint8_t> bytes;
};

// Lets gtest name a failing row by its name instead of dumping the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedPacket : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedPacket, IsRejectedAsAWhole) {
    Bytes bytes = hex(handPacket);
    const Damage& d = GetParam();
    std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(d.offset));
    EXPECT_FALSE(readZelpoPacket(bytes));
}

// Offsets follow the reader's layout: 0 and 2 are the signature pairs, 11 the packet size, 17 the
// module count, 19 the module size, 21 the name length, 27 the sub-module count after the 4-byte
// stamp, 29 the first sub-module's size. For example, module size 0x44 = 68 is one short of 69, so
// the 30-byte LED starting at module offset 39 ends at 69, past the module.
INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedPacket,
    ::testing::Values(
        Damage{"IntegerSignature", 0, {0x54, 0x54}}, Damage{"FloatSignature", 2, {0x34, 0x34}},
        Damage{"PacketSizeBelowHeader", 11, {0x11, 0x00}}, Damage{"PacketSizePastDatagram", 11, {0x58, 0x00}},
        Damage{"OneModuleMoreThanTheBytes", 17, {0x02}}, Damage{"NoModulesButBytes", 17, {0x00}},
        Damage{"ModuleSizeBelowItsHead", 19, {0x02, 0x00}}, Damage{"ModuleSizePastPacket", 19, {0x46, 0x00}},
        Damage{"ModuleShorterThanItsSubModules", 19, {0x44, 0x00}}, Damage{"NamePastModule", 21, {0xFF}},
        Damage{"OneSubModuleMore", 27, {0x03}}, Damage{"OneSubModuleLess", 27, {0x01}},
        Damage{"SubModuleSizeBelowItsHead", 29, {0x02, 0x00}}, Damage{"SubModuleSizePastModule", 29, {0xFF, 0x00}},
        Damage{"CentroidOfAnotherSize", 29, {0x1E, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// Prefixes below 18 bytes fail the header check; every longer prefix is shorter than the packet
// size 87 it declares.
TEST(ZelpoReader, RejectsEveryTruncation) {
    const Bytes bytes = hex(handPacket);
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(readZelpoPacket(std::span<const std::uint8_t>(bytes.data(), n))) << n;
}

// The reader looks only at the first packetSize bytes, so the trailing 0x99 is ignored.
TEST(ZelpoReader, IgnoresBytesAfterThePacketAndKeepsForeignParts) {
    Bytes bytes = hex(handPacket);
    bytes.push_back(0x99);
    EXPECT_TRUE(readZelpoPacket(bytes));

    // A relay centroid-motion sub-module (0x20, 51 bytes) and a module of another type.
    Bytes motion(51, 0);
    motion[0] = 0x20;
    // Size 51 as the low byte of the size field, which the default little-endian format reads as
    // 51.
    motion[1] = 51;
    Bytes payload;
    const ZelpoWriter w(ZelpoFormat{});
    ASSERT_TRUE(w.appendTrackable(payload, pontel::zelpoTrackable, "9", 0, 1, {motion}));
    // A type 0x77 module of size 5 with two payload bytes; not being a trackable, it is kept only
    // as bytes.
    payload.insert(payload.end(), {0x77, 0x05, 0x00, 0xAB, 0xCD});
    Bytes packet;
    ASSERT_TRUE(w.writePacket(packet, 0, -1, 2, payload));
    auto read = readZelpoPacket(packet);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->modules.size(), 2u);
    ASSERT_EQ(read->modules[0].subModules.size(), 1u);
    EXPECT_EQ(read->modules[0].subModules[0].type, 0x20);
    EXPECT_EQ(read->modules[0].subModules[0].bytes.size(), 51u);
    EXPECT_EQ(read->modules[1].type, 0x77);
    EXPECT_EQ(read->modules[1].bytes.size(), 5u);
}

// A fixed seed makes the 200 rounds repeatable; each round picks the three format flags, 0 to 5
// modules, and for each a type, a name of up to five digits, a stamp, and whether a quaternion
// sits between centroid and LED.
TEST(ZelpoReader, ReadsBackWhatTheWriterWritesInEveryForm) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1e4, 1e4);
    auto v3 = [&] { return Eigen::Vector3d(value(rng), value(rng), value(rng)); };
    for (int round = 0; round < 200; ++round) {
        const ZelpoFormat format{(rng() & 1) != 0, (rng() & 1) != 0, (rng() & 1) != 0};
        const ZelpoWriter w(format);
        struct Expected {
            std::uint8_t type;
            std::string name;
            std::uint32_t stamp;
            Eigen::Vector3d centroid, led;
            Eigen::Quaterniond q;
            bool orientation;
        };
        std::vector<Expected> expected;
        Bytes payload;
        const int modules = static_cast<int>(rng() % 6);
        for (int m = 0; m < modules; ++m) {
            Expected e{(rng() & 1) ? pontel::zelpoTimedTrackable : pontel::zelpoTrackable,
                       std::to_string(rng() % 70000),
                       static_cast<std::uint32_t>(rng()),
                       v3(),
                       v3(),
                       Eigen::Quaterniond(value(rng), value(rng), value(rng), value(rng)),
                       (rng() & 1) != 0};
            Bytes heads, leds;
            w.appendCentroid(heads, 100, e.centroid);
            if (e.orientation)
                w.appendQuaternion(heads, 1, e.q);
            w.appendLed(leds, 100, e.led, 2);
            ASSERT_TRUE(w.appendTrackable(payload, e.type, e.name, e.stamp, e.orientation ? 3 : 2, {heads, leds}));
            expected.push_back(e);
        }
        Bytes packet;
        // A context of round - 100 runs from -100 to 99, so negative values test the signed
        // reading of the 4-byte field.
        ASSERT_TRUE(w.writePacket(packet, static_cast<std::uint32_t>(round), round - 100,
                                  static_cast<std::uint8_t>(modules), payload));
        auto read = readZelpoPacket(packet);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->integerNetworkOrder, format.integerNetworkOrder);
        EXPECT_EQ(read->floatNetworkOrder, format.floatNetworkOrder);
        EXPECT_EQ(read->packetId, static_cast<std::uint32_t>(round));
        EXPECT_EQ(read->context, round - 100);
        ASSERT_EQ(read->modules.size(), expected.size());
        // The writer stores positions in screen form as (x, z, -y) and the reader does not undo
        // it, so the expectation is remapped instead.
        auto screen = [&](const Eigen::Vector3d& p) {
            return format.screenPosition ? Eigen::Vector3d(p.x(), p.z(), -p.y()) : p;
        };
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& e = expected[i];
            const auto& m = read->modules[i];
            EXPECT_EQ(m.type, e.type);
            EXPECT_EQ(m.name, e.name);
            // Only the timed type carries a stamp, so the optional must be empty for the other
            // type.
            EXPECT_EQ(m.timeStamp.has_value(), e.type == pontel::zelpoTimedTrackable);
            if (m.timeStamp) {
                EXPECT_EQ(*m.timeStamp, e.stamp);
            }
            ASSERT_EQ(m.subModules.size(), e.orientation ? 3u : 2u);
            EXPECT_EQ(m.subModules.front().position(), screen(e.centroid));
            EXPECT_EQ(m.subModules.back().position(), screen(e.led));
            EXPECT_EQ(m.subModules.back().ledIndex, 2);
            if (e.orientation) {
                // Quaternions are compared without remapping, since the screen form changes only
                // positions.
                EXPECT_EQ(m.subModules[1].quaternion().coeffs(), e.q.coeffs());
            }
        }
    }
}

}  // namespace
