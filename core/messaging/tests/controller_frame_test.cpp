// The controller frame header against bytes written out by hand.

#include "core/messaging/controller_frame.h"
#include "core/messaging/tcp_base_comm.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vexmark::comm;

// "MORLCOMM", 1, 0, 1, length 0x01020304 big-endian, nine reserved zeros.
const std::vector<unsigned char> kHeader01020304{0x4D, 0x4F, 0x52, 0x4C, 0x43, 0x4F, 0x4D, 0x4D,
                                                 0x01, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Checked byte for byte against the reference header; a zero length keeps the same first eleven
// bytes, with zeros after them.
TEST(ControllerFrame, BuildHeaderWritesTheBytesOfTheFrameFormat) {
    auto h = BaseComm::buildHeader(0x01020304);
    EXPECT_EQ(std::vector<unsigned char>(h.begin(), h.end()), kHeader01020304);

    const std::vector<unsigned char> empty{'M', 'O', 'R', 'L', 'C', 'O', 'M', 'M', 1, 0, 1, 0,
                                           0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0};
    h = BaseComm::buildHeader(0);
    EXPECT_EQ(std::vector<unsigned char>(h.begin(), h.end()), empty);

    // 1048576 is 0x00100000, so in the big-endian length field only byte 12 is non-zero, at 0x10.
    h = BaseComm::buildHeader(1048576);
    EXPECT_EQ(h[11], 0x00);
    EXPECT_EQ(h[12], 0x10);
    EXPECT_EQ(h[13], 0x00);
    EXPECT_EQ(h[14], 0x00);
}

// expect is parseHeader's result, and length is checked only when expect is 0.
struct ParseCase {
    const char* label;
    std::vector<unsigned char> bytes;
    int expect;
    std::uint32_t length;  // when valid
};

// Starts from the reference header with its length zeroed, which is a valid empty frame; resize
// pads with zeros or cuts, and every change must index below size.
std::vector<unsigned char> with(std::initializer_list<std::pair<std::size_t, unsigned char>> changes,
                                std::size_t size = 24) {
    auto b = kHeader01020304;
    b[11] = b[12] = b[13] = b[14] = 0;  // length 0
    b.resize(size, 0);
    for (auto [at, value] : changes)
        b[at] = value;
    return b;
}

// Lets gtest name a failing case by its label instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

// 0x01020304 is 16909060, far past the 1048576 that LengthAtTheLimit accepts, so an otherwise
// valid header gives 6.
TEST(ControllerFrame, ALengthOverTheLimitIsRejectedEvenInAWellFormedHeader) {
    EXPECT_EQ(BaseComm::parseHeader(kHeader01020304), 6);
}

class ParseHeaderTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHeaderTable, GivesTheFirstFailingCheck) {
    const auto& c = GetParam();
    // Preset to a value no case expects, so a valid parse must write the length.
    std::uint32_t length = 0xDEADBEEF;
    EXPECT_EQ(BaseComm::parseHeader(c.bytes, &length), c.expect);
    if (c.expect == 0) {
        EXPECT_EQ(length, c.length);
    }
}

// The checks run in a fixed order: size, signature, byte 8, byte 9, byte 10, then length. Bytes 15
// to 23 are never examined. The last three cases carry two faults each to show that the earlier
// check decides. Valid sets bytes 13 and 14 to 0x01 and 0x2C, and 0x012C is 300.
INSTANTIATE_TEST_SUITE_P(
    ControllerFrame, ParseHeaderTable,
    ::testing::Values(ParseCase{"Valid", with({{13, 0x01}, {14, 0x2C}}), 0, 300}, ParseCase{"Empty", with({}), 0, 0},
                      ParseCase{"ReservedBytesIgnored", with({{15, 0xFF}, {19, 7}, {23, 1}}), 0, 0},
                      ParseCase{"LengthAtTheLimit", with({{12, 0x10}}), 0, 1048576},
                      ParseCase{"TooShort", with({}, 23), 1, 0}, ParseCase{"TooLong", with({}, 25), 1, 0},
                      ParseCase{"NoBytes", {}, 1, 0}, ParseCase{"SignatureFirstByte", with({{0, 'm'}}), 2, 0},
                      ParseCase{"SignatureLastByte", with({{7, 'N'}}), 2, 0},
                      ParseCase{"Byte8Zero", with({{8, 0}}), 3, 0}, ParseCase{"Byte8Two", with({{8, 2}}), 3, 0},
                      ParseCase{"Byte9One", with({{9, 1}}), 4, 0}, ParseCase{"Byte10Zero", with({{10, 0}}), 5, 0},
                      ParseCase{"LengthOneOverTheLimit", with({{12, 0x10}, {14, 0x01}}), 6, 0},
                      ParseCase{"LengthAllOnes", with({{11, 0xFF}, {12, 0xFF}, {13, 0xFF}, {14, 0xFF}}), 6, 0},
                      ParseCase{"SizeBeforeSignature", with({{0, 'X'}}, 23), 1, 0},
                      ParseCase{"SignatureBeforeByte8", with({{3, 'X'}, {8, 0}}), 2, 0},
                      ParseCase{"Byte9BeforeLength", with({{9, 1}, {11, 0xFF}}), 4, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// Each length up to the limit survives a build and a parse, including the byte-boundary values 255
// and 256.
TEST(ControllerFrame, BuiltHeadersParseBackToTheirLength) {
    for (std::uint32_t length : {0u, 1u, 255u, 256u, 65536u, 1048576u}) {
        auto h = BaseComm::buildHeader(length);
        std::uint32_t parsed = 0;
        EXPECT_EQ(BaseComm::parseHeader(h, &parsed), 0);
        EXPECT_EQ(parsed, length);
    }
}

}  // namespace
