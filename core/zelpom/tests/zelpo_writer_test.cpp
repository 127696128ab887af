/*
 * Pins ZelpoWriter's output byte for byte against hand-written golden packets in all four
 * combinations of integer and float byte order, with and without the screen form, and checks the
 * limits of its size and length fields. Golden builds the expected hex text piece by piece: raw
 * bytes as given, integers and doubles in the little or big spelling that the row's orders pick.
 * hex then turns that text into bytes for comparison with the writer's output.
 */
#include "core/zelpom/zelpo_writer.h"
#include "core/testing/hex_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using core_testing::Bytes;
using core_testing::hex;
using pontel::ZelpoFormat;
using pontel::ZelpoWriter;

// A field written by hand in both byte orders.
struct Field {
    // The field as written with its least significant byte first.
    const char* little;
    // The same field with its most significant byte first.
    const char* big;
};

// Hand-written IEEE 754 doubles used by the golden packets.
const Field d1_5{"00 00 00 00 00 00 f8 3f", "3f f8 00 00 00 00 00 00"};
const Field dm2_25{"00 00 00 00 00 00 02 c0", "c0 02 00 00 00 00 00 00"};
const Field d2_25{"00 00 00 00 00 00 02 40", "40 02 00 00 00 00 00 00"};
const Field d3_125{"00 00 00 00 00 00 09 40", "40 09 00 00 00 00 00 00"};
const Field d0_5{"00 00 00 00 00 00 e0 3f", "3f e0 00 00 00 00 00 00"};
const Field d0{"00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00"};
const Field dm0{"00 00 00 00 00 00 00 80", "80 00 00 00 00 00 00 00"};
const Field dm1{"00 00 00 00 00 00 f0 bf", "bf f0 00 00 00 00 00 00"};
const Field d1{"00 00 00 00 00 00 f0 3f", "3f f0 00 00 00 00 00 00"};
const Field d2{"00 00 00 00 00 00 00 40", "40 00 00 00 00 00 00 00"};
const Field d0_25{"00 00 00 00 00 00 d0 3f", "3f d0 00 00 00 00 00 00"};
const Field dm0_25{"00 00 00 00 00 00 d0 bf", "bf d0 00 00 00 00 00 00"};

// Each piece is prefixed with a space, so the text joins onto whatever signatures `out` starts
// with and splits cleanly in hex.
struct Golden {
    bool intBig, floatBig;
    std::string out;
    Golden& i(const Field& f) { return raw(intBig ? f.big : f.little); }
    Golden& d(const Field& f) { return raw(floatBig ? f.big : f.little); }
    Golden& raw(const char* text) {
        out += ' ';
        out += text;
        return *this;
    }
    Bytes bytes() const { return hex(out); }
};

// The integer signature pair is swapped for big integers and the float pair for big floats,
// independently.
struct OrderRow {
    bool intBig, floatBig;
    const char* signatures;
};

void PrintTo(const OrderRow& row, std::ostream* os) { *os << row.signatures; }

class EveryByteOrder : public ::testing::TestWithParam<OrderRow> {};

// A 0x01 module named "1234": centroid (1.5, -2.25, 3.125) and three LEDs,
// latency 100 each: 3 + 1 + 4 + 1 + 29 + 3 * 30 = 128 bytes.
Bytes moduleOf128(const ZelpoWriter& w) {
    Bytes subs, leds;
    w.appendCentroid(subs, 100, {1.5, -2.25, 3.125});
    w.appendLed(leds, 100, {0.5, 0.0, -1.0}, 0);
    w.appendLed(leds, 100, {1.0, 2.0, 0.25}, 1);
    w.appendLed(leds, 100, {2.0, -1.0, 0.5}, 2);
    Bytes module;
    // Count 4 is one centroid plus three LEDs, passed as two pre-built chunks that are
    // concatenated in order; stamp 999 is not written for this type.
    EXPECT_TRUE(w.appendTrackable(module, pontel::zelpoTrackable, "1234", 999, 4, {subs, leds}));
    return module;
}

TEST_P(EveryByteOrder, WritesTheModuleOfTheExample) {
    const OrderRow& row = GetParam();
    for (bool screen : {false, true}) {
        const ZelpoWriter w(ZelpoFormat{row.intBig, row.floatBig, screen});
        Bytes packet;
        const Bytes module = moduleOf128(w);
        ASSERT_EQ(module.size(), 128u);
        ASSERT_TRUE(w.writePacket(packet, 0, -1, 1, module));

        Golden g{row.intBig, row.floatBig, row.signatures};
        // Header: version 00 02, id 0, format byte 00, packet size 0x92 = 146 = 18 + 128, context
        // -1 as ff ff ff ff, one module.
        g.raw("00 02").raw("00 00 00 00").raw("00").i({"92 00", "00 92"}).raw("ff ff ff ff").raw("01");
        // Module head: type 01, size 0x80 = 128, name length 4 and the name's four characters,
        // then 4 sub-modules.
        g.raw("01").i({"80 00", "00 80"}).raw("04 31 32 33 34").raw("04");
        g.raw("02").i({"1d 00", "00 1d"}).i({"64 00", "00 64"}).d(d1_5);
        // Screen form maps the centroid (1.5, -2.25, 3.125) to (1.5, 3.125, 2.25).
        if (screen)
            g.d(d3_125).d(d2_25);  // (x, z, -y)
        else
            g.d(dm2_25).d(d3_125);
        g.raw("06").i({"1e 00", "00 1e"}).i({"64 00", "00 64"}).d(d0_5);
        // (0.5, 0, -1) becomes (0.5, -1, -0): negating a zero y sets the sign bit, hence dm0 and
        // not d0.
        if (screen)
            g.d(dm1).d(dm0);
        else
            g.d(d0).d(dm1);
        // The LED index byte follows the three doubles.
        g.raw("00");
        g.raw("06").i({"1e 00", "00 1e"}).i({"64 00", "00 64"}).d(d1);
        if (screen)
            g.d(d0_25).d({"00 00 00 00 00 00 00 c0", "c0 00 00 00 00 00 00 00"});
        else
            g.d(d2).d(d0_25);
        g.raw("01");
        g.raw("06").i({"1e 00", "00 1e"}).i({"64 00", "00 64"}).d(d2);
        if (screen)
            g.d(d0_5).d(d1);
        else
            g.d(dm1).d(d0_5);
        g.raw("02");
        EXPECT_EQ(packet, g.bytes()) << "screen " << screen;
    }
}

TEST_P(EveryByteOrder, WritesOrientationModulesWithoutRemapping) {
    const OrderRow& row = GetParam();
    for (bool screen : {false, true}) {
        const ZelpoWriter w(ZelpoFormat{row.intBig, row.floatBig, screen});
        Bytes subs;
        // Eigen takes w first, but the writer emits x, y, z, then w, as the golden row below
        // shows, in both forms.
        w.appendQuaternion(subs, 1, Eigen::Quaterniond(-0.25, 0.5, -1.0, 2.0));  // w, x, y, z
        w.appendEuler(subs, 1, {-0.0, 0.0, -0.0});
        Golden g{row.intBig, row.floatBig, ""};
        // Quaternion size 0x25 = 37 = 5 head bytes plus four 8-byte doubles.
        g.raw("03").i({"25 00", "00 25"}).i({"01 00", "00 01"}).d(d0_5).d(dm1).d(d2).d(dm0_25);
        // Euler size 0x1f = 31 = 5 head bytes, a 2-byte field written as 0x0123 in integer order,
        // and three doubles whose zero signs are kept.
        g.raw("04").i({"1f 00", "00 1f"}).i({"01 00", "00 01"}).i({"23 01", "01 23"}).d(dm0).d(d0).d(dm0);
        EXPECT_EQ(subs, g.bytes());
    }
}

TEST_P(EveryByteOrder, WritesTheTimeStampedModuleFourBytesLonger) {
    const OrderRow& row = GetParam();
    const ZelpoWriter w(ZelpoFormat{row.intBig, row.floatBig, false});
    Bytes centroid, module;
    w.appendCentroid(centroid, 100, {0.0, 0.0, 0.0});
    ASSERT_TRUE(w.appendTrackable(module, pontel::zelpoTimedTrackable, "12", 0x0A0B0C0D, 1, {centroid}));
    Golden g{row.intBig, row.floatBig, ""};
    // Size 0x28 = 40 = 3 + 1 + 2 name bytes + 4 stamp bytes + 1 count + 29 for the centroid; the
    // stamp follows the integer order.
    g.raw("51").i({"28 00", "00 28"}).raw("02 31 32").i({"0d 0c 0b 0a", "0a 0b 0c 0d"}).raw("01");
    g.raw("02").i({"1d 00", "00 1d"}).i({"64 00", "00 64"}).d(d0).d(d0).d(d0);
    EXPECT_EQ(module, g.bytes());

    Bytes plain;
    ASSERT_TRUE(w.appendTrackable(plain, pontel::zelpoTrackable, "12", 0x0A0B0C0D, 1, {centroid}));
    // The plain type drops only the 4-byte stamp.
    EXPECT_EQ(plain.size() + 4, module.size());
}

TEST_P(EveryByteOrder, WritesHeaderFieldsInTheIntegerOrder) {
    const OrderRow& row = GetParam();
    const ZelpoWriter w(ZelpoFormat{row.intBig, row.floatBig, false});
    Bytes packet;
    const Bytes payload = {0xAA, 0xBB};
    ASSERT_TRUE(w.writePacket(packet, 0x01020304, 3, 7, payload));
    Golden g{row.intBig, row.floatBig, row.signatures};
    // Packet size 0x14 = 20 = 18 + 2 payload bytes; the module count 7 is written as given, with
    // no check against the payload.
    g.raw("00 02").i({"04 03 02 01", "01 02 03 04"}).raw("00").i({"14 00", "00 14"}).i({"03 00 00 00", "00 00 00 03"});
    g.raw("07 aa bb");
    EXPECT_EQ(packet, g.bytes());
}

INSTANTIATE_TEST_SUITE_P(Orders, EveryByteOrder,
                         ::testing::Values(OrderRow{false, false, "54 41 34 43"}, OrderRow{true, false, "41 54 34 43"},
                                           OrderRow{false, true, "54 41 43 34"}, OrderRow{true, true, "41 54 43 34"}),
                         [](const auto& info) {
                             // Names rows such as BigIntLittleFloat for the test output.
                             return std::string(info.param.intBig ? "BigInt" : "LittleInt") +
                                    (info.param.floatBig ? "BigFloat" : "LittleFloat");
                         });

// An empty payload gives the 18-byte header alone: size 0x12 and count 0; in big-integer form the
// size bytes swap as well as the signature pair.
TEST(ZelpoPacket, HeartbeatIsTheBareHeader) {
    Bytes packet;
    ASSERT_TRUE(ZelpoWriter(ZelpoFormat{}).writePacket(packet, 0, -1, 0, {}));
    EXPECT_EQ(packet, hex("54 41 34 43 00 02 00 00 00 00 00 12 00 ff ff ff ff 00"));
    ASSERT_TRUE(ZelpoWriter(ZelpoFormat{true, false, false}).writePacket(packet, 0, -1, 0, {}));
    EXPECT_EQ(packet, hex("41 54 34 43 00 02 00 00 00 00 00 00 12 ff ff ff ff 00"));
}

// initZelpoHeader writes the signatures, the version and the format byte at offset 10; the 0xEE
// bytes show that every other byte is left alone.
TEST(ZelpoPacket, InitHeaderTouchesOnlyItsFields) {
    std::uint8_t header[18];
    std::fill(std::begin(header), std::end(header), 0xEE);
    pontel::initZelpoHeader(header, true, true);
    EXPECT_EQ(Bytes(header, header + 18), hex("41 54 43 34 00 02 ee ee ee ee 00 ee ee ee ee ee ee ee"));
}

TEST(ZelpoPacket, RefusesWhatDoesNotFitItsFields) {
    const ZelpoWriter w(ZelpoFormat{});
    Bytes packet = {1, 2, 3};
    // 18 + 65519 = 65537 bytes cannot fit the 16-bit size; the writer refuses and empties the
    // packet it was given, even though it held {1, 2, 3}.
    EXPECT_FALSE(w.writePacket(packet, 0, -1, 1, Bytes(65536 - 18 + 1)));
    EXPECT_TRUE(packet.empty());
    // 18 + 65517 = 65535, the largest size, so both size bytes are 0xFF.
    EXPECT_TRUE(w.writePacket(packet, 0, -1, 1, Bytes(65536 - 18 - 1)));
    EXPECT_EQ(packet.size(), 65535u);
    EXPECT_EQ(packet[11], 0xFF);
    EXPECT_EQ(packet[12], 0xFF);

    Bytes module;
    // A 256-character name exceeds its one length byte.
    EXPECT_FALSE(w.appendTrackable(module, pontel::zelpoTrackable, std::string(256, 'n'), 0, 0, {}));
    // 65530 bytes plus a 6-byte head (3 + name length + one name byte + count) make 65536, one
    // past the 16-bit module size; the module is left empty.
    const Bytes big(65536 - 3 - 1 - 1 - 1, 0);
    EXPECT_FALSE(w.appendTrackable(module, pontel::zelpoTrackable, "1", 0, 1, {big}));
    EXPECT_TRUE(module.empty());
    EXPECT_TRUE(w.appendTrackable(module, pontel::zelpoTrackable, std::string(255, 'n'), 0, 0, {}));
    // 3 + 1 + 255 + 1 = 260 bytes with no sub-modules.
    EXPECT_EQ(module.size(), 3u + 1 + 255 + 1);
}

// Each module: head 3 + 1 + 5 + 4 stamp + 1 count = 14, plus sub-modules 29 + 37 + 31 + 3 * 30 =
// 187, gives 201; 254 * 201 + 18 = 51072.
TEST(ZelpoPacket, LargestTrackerModuleFitsTwoHundredAndFiftyFourTimes) {
    const ZelpoWriter w(ZelpoFormat{});
    Bytes heads, leds, payload;
    w.appendCentroid(heads, 100, {1, 2, 3});
    w.appendQuaternion(heads, 1, Eigen::Quaterniond::Identity());
    w.appendEuler(heads, 1, {0, 0, 0});
    for (std::uint8_t i = 0; i < 3; ++i)
        w.appendLed(leds, 100, {1, 2, 3}, i);
    for (int m = 0; m < pontel::zelpoMaxModules; ++m)
        ASSERT_TRUE(w.appendTrackable(payload, pontel::zelpoTimedTrackable, "65535", 7, 6, {heads, leds}));
    EXPECT_EQ(payload.size(), 254u * 201u);
    Bytes packet;
    EXPECT_TRUE(w.writePacket(packet, 0, -1, 254, payload));
    EXPECT_EQ(packet.size(), 51072u);
}

TEST(ZelpoPacket, ByteOrderOperations) {
    EXPECT_EQ(ZelpoWriter(ZelpoFormat{false, false, false}).toIntegerOrder(0x0123), 0x0123);
    // With big integers the writer's result for 0x0123 compares as 0x2301.
    EXPECT_EQ(ZelpoWriter(ZelpoFormat{true, false, false}).toIntegerOrder(0x0123), 0x2301);
    EXPECT_EQ(ZelpoWriter(ZelpoFormat{false, true, false}).toFloatOrder(1.5),
              (std::array<std::uint8_t, 8>{0x3f, 0xf8, 0, 0, 0, 0, 0, 0}));
    const double nan = std::nan("");
    const auto bytes = ZelpoWriter(ZelpoFormat{}).toFloatOrder(nan);
    // bytes[7] is the most significant byte in little float order.
    EXPECT_EQ(bytes[7] & 0x7F, 0x7F);  // a NaN passes through unchanged in its pattern
}

}  // namespace
