/*
 * Checks the packet code against packets written out by hand in hex: the writer must produce them
 * byte for byte and the reader must take them apart again. The record walker must stop at every
 * kind of broken tail without reading past the datagram, and the field helpers must read
 * little-endian and return 0 past the end.
 */
#include "core/hub/hub_packet.h"
#include "core/testing/hex_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core_testing::Bytes;
using core_testing::hex;

// Power-mode record for beacon index 0, sequence 1, hub id 0, session 0.
const char* const kPowerModePacket =
    "CE A9 F3 86 02 02 00 00 00 00 1F 00 00 00 00 00 00 00 00 00 00 00"
    " 01 00 00 00 21 09 00 00 17";

// Hub 0x1234, session 0x01020304: button record (seq 0x0A0B0C0D, beacon 0x0102,
// bits 3), then a summary request (seq 2).
const char* const kTwoRecordPacket =
    "CE A9 F3 86 02 02 00 00 34 12 27 00 00 00 04 03 02 01 00 00 00 00"
    " 0D 0C 0B 0A 14 0A 00 02 01 03"
    " 02 00 00 00 03 07 00";

// Comparing whole packets also checks the header's total length, which addRecord rewrites per
// record: 22 + 10 + 7 = 39 bytes, the 0x27 the reader test expects.
TEST(HubPacketWriter, WritesThePacketsByteForByte) {
    hub::PacketWriter one(0, 0);
    const Bytes power = {0x00, 0x17};
    ASSERT_TRUE(one.addRecord(1, hub::kPowerModeRecord, power));
    EXPECT_EQ(Bytes(one.bytes().begin(), one.bytes().end()), hex(kPowerModePacket));

    hub::PacketWriter two(0x1234, 0x01020304);
    ASSERT_TRUE(two.addRecord(0x0A0B0C0D, hub::kButtonRecord, Bytes{0x02, 0x01, 0x03}));
    ASSERT_TRUE(two.addRecord(2, hub::kSummaryRequest, {}));
    EXPECT_EQ(Bytes(two.bytes().begin(), two.bytes().end()), hex(kTwoRecordPacket));

    // A reset writer starts afresh with an empty packet of 22 bytes.
    two.reset(0xFFFF, 7);
    EXPECT_EQ(Bytes(two.bytes().begin(), two.bytes().end()),
              hex("CE A9 F3 86 02 02 00 00 FF FF 16 00 00 00 07 00 00 00 00 00 00 00"));
}

// The largest body is 0xFFFF - 7 bytes, giving a record of exactly 0xFFFF; one byte more is
// refused and must leave the writer at its 22-byte header.
TEST(HubPacketWriter, RefusesARecordPastItsLengthField) {
    hub::PacketWriter w(0, 0);
    const Bytes largest(hub::kMaxRecordSize - hub::kRecordHeaderSize, 0xAB);
    EXPECT_FALSE(w.addRecord(1, 0x06, Bytes(largest.size() + 1, 0)));
    EXPECT_EQ(w.size(), hub::kHeaderSize);
    ASSERT_TRUE(w.addRecord(1, 0x06, largest));
    EXPECT_EQ(w.size(), hub::kHeaderSize + 0xFFFF);
    // The first record's length field sits at offset 22 + 5.
    EXPECT_EQ(hub::getU16(w.bytes(), hub::kHeaderSize + 5), 0xFFFF);
    EXPECT_EQ(hub::getU32(w.bytes(), hub::kTotalLengthOffset), hub::kHeaderSize + 0xFFFF);
}

// Reads the same packet the writer test builds, so reader and writer are held to one layout.
TEST(HubPacketReader, ReadsTheHeaderAndRecordsWrittenByHand) {
    const Bytes bytes = hex(kTwoRecordPacket);
    auto h = hub::readHeader(bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->signature, hub::kSignature);
    EXPECT_EQ(h->majorVersion, 2);
    EXPECT_EQ(h->word5, 2);
    EXPECT_EQ(h->byte7, 0);
    EXPECT_EQ(h->hubId, 0x1234);
    EXPECT_EQ(h->totalLength, 0x27u);
    EXPECT_EQ(h->sessionId, 0x01020304u);

    hub::RecordWalker walker(bytes);
    hub::RecordView r;
    ASSERT_EQ(walker.next(r), hub::RecordWalker::Step::record);
    EXPECT_EQ(r.sequence, 0x0A0B0C0Du);
    EXPECT_EQ(r.type, hub::kButtonRecord);
    EXPECT_EQ(r.length, 10);
    // The view points into the datagram rather than into a copy, starting right after the header.
    EXPECT_EQ(r.bytes.data(), bytes.data() + 22);
    EXPECT_EQ(r.bytes.size(), 10u);
    EXPECT_EQ(hub::getU16(r.bytes, 7), 0x0102);
    EXPECT_EQ(hub::getU8(r.bytes, 9), 3);
    ASSERT_EQ(walker.next(r), hub::RecordWalker::Step::record);
    EXPECT_EQ(r.type, hub::kSummaryRequest);
    EXPECT_EQ(r.body().size(), 0u);
    // After the last record the position is exactly the datagram size, so no byte was skipped.
    EXPECT_EQ(walker.next(r), hub::RecordWalker::Step::end);
    EXPECT_EQ(walker.position(), bytes.size());
}

// 21 bytes are one short of a header; at 22 a header comes back although none of its fields is
// checked.
TEST(HubPacketReader, ShortDatagramHasNoHeader) {
    EXPECT_FALSE(hub::readHeader(hex("CE A9 F3 86 02 02 00 00 00 00 16 00 00 00 00 00 00 00 00 00 00")));
    EXPECT_TRUE(hub::readHeader(hex("CE A9 F3 86 02 02 00 00 00 00 16 00 00 00 00 00 00 00 00 00 00 00")));
}

// One walk over a header of zeros plus the given records, with how many records it must return and
// the step it must stop on.
struct WalkCase {
    const char* name;
    std::string records;  // after the header
    int recordsBefore;    // records returned before the walk stops
    hub::RecordWalker::Step last;
};

// Lets gtest print a case by its name.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class HubRecordWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(HubRecordWalk, StopsWithoutReadingPastTheDatagram) {
    const WalkCase& c = GetParam();
    // The exact size, on the heap, so ASan sees any read past the end.
    const Bytes all = hex("CE A9 F3 86 02 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " + c.records);
    auto* bytes = new std::uint8_t[all.size()];
    std::copy(all.begin(), all.end(), bytes);
    hub::RecordWalker walker(std::span<const std::uint8_t>(bytes, all.size()));
    hub::RecordView r;
    int count = 0;
    hub::RecordWalker::Step step;
    while ((step = walker.next(r)) == hub::RecordWalker::Step::record) {
        // Each returned record must end inside the buffer.
        ASSERT_LE(r.bytes.data() + r.bytes.size(), bytes + all.size());
        ++count;
    }
    EXPECT_EQ(count, c.recordsBefore);
    EXPECT_EQ(step, c.last);
    EXPECT_EQ(walker.next(r), step);  // stays where it stopped
    delete[] bytes;
}

// The cases cover an empty tail, tails shorter than a record header, the smallest record of
// exactly 7 bytes, lengths below 7 or past the bytes left, and a bad record or stray bytes after a
// good one, which still yields the good one first.
INSTANTIATE_TEST_SUITE_P(
    Cases, HubRecordWalk,
    ::testing::Values(
        WalkCase{"NoRecord", "", 0, hub::RecordWalker::Step::end},
        WalkCase{"OneByteLeft", "01", 0, hub::RecordWalker::Step::malformed},
        WalkCase{"SixBytesLeft", "01 00 00 00 14 07", 0, hub::RecordWalker::Step::malformed},
        WalkCase{"SevenByteRecord", "01 00 00 00 03 07 00", 1, hub::RecordWalker::Step::end},
        WalkCase{"LengthSix", "01 00 00 00 03 06 00", 0, hub::RecordWalker::Step::malformed},
        WalkCase{"LengthZero", "01 00 00 00 03 00 00", 0, hub::RecordWalker::Step::malformed},
        WalkCase{"LengthPastEnd", "01 00 00 00 14 0B 00 05 00 01", 0, hub::RecordWalker::Step::malformed},
        WalkCase{"SecondLengthSix", "01 00 00 00 03 07 00 02 00 00 00 03 06 00", 1, hub::RecordWalker::Step::malformed},
        WalkCase{"TrailingBytes", "01 00 00 00 03 07 00 02 00", 1, hub::RecordWalker::Step::malformed},
        WalkCase{"TwoRecords", "01 00 00 00 14 0A 00 05 00 01 02 00 00 00 03 07 00", 2, hub::RecordWalker::Step::end}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HubPacketFields, ReadLittleEndianAndNothingPastTheBytes) {
    const Bytes b = hex("01 02 03 04 00 00 C0 3F FF FF");
    EXPECT_EQ(hub::getU16(b, 0), 0x0201);
    EXPECT_EQ(hub::getU32(b, 0), 0x04030201u);
    EXPECT_EQ(hub::getF32(b, 4), 1.5f);
    EXPECT_EQ(hub::getI16(b, 8), -1);
    // Offset 9 of a 10-byte buffer would need byte 10 for a u16, so the read gives 0 instead of
    // one byte.
    EXPECT_EQ(hub::getU16(b, 9), 0);  // would need byte 10
    EXPECT_EQ(hub::getU32(b, 7), 0u);
    EXPECT_EQ(hub::getU8(b, 10), 0);
    // fits tests the offset against the size before subtracting, so an offset of SIZE_MAX cannot
    // wrap offset + 4 back into range.
    EXPECT_EQ(hub::getU32(b, static_cast<std::size_t>(-1)), 0u);  // no wrap-around

    // Appends concatenate in call order, and -2 is written as its two's complement FE FF.
    Bytes out;
    hub::appendU8(out, 9);
    hub::appendU16(out, 0x0201);
    hub::appendU32(out, 0x04030201);
    hub::appendI16(out, -2);
    hub::appendF32(out, 1.5f);
    EXPECT_EQ(out, hex("09 01 02 01 02 03 04 FE FF 00 00 C0 3F"));
}

}  // namespace
