/*
 * Little-endian field access, packet building and record walking for hub datagrams. Every reader
 * goes through fits and loadLE, so a field that does not lie wholly inside its span reads as 0.
 * The put helpers write through a raw pointer with no check, and the append helpers grow the
 * vector first to give them room. PacketWriter rewrites the header's total length after each
 * record, and RecordWalker steps over records by their length fields until the end or the first
 * bad one.
 */
#include "core/hub/hub_packet.h"

#include <algorithm>
#include <bit>

namespace hub {

namespace {

// Compares size against the bytes left after offset instead of testing offset + size, so a huge
// offset such as SIZE_MAX cannot wrap around and pass.
bool fits(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

std::uint32_t loadLE(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
    if (!fits(bytes, offset, size))
        return 0;
    std::uint32_t v = 0;
    // Byte i goes to bits 8*i and up, so bytes 01 02 read as 0x0201; size is at most 4 here, so
    // nothing shifts out of the 32 bits.
    for (std::size_t i = 0; i < size; ++i)
        v |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return v;
}

}  // namespace

std::uint8_t getU8(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint8_t>(loadLE(bytes, offset, 1));
}
std::uint16_t getU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(loadLE(bytes, offset, 2));
}
std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t offset) { return loadLE(bytes, offset, 4); }
std::int16_t getI16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The cast reinterprets the 16 bits as two's complement, so FF FF reads as -1.
    return static_cast<std::int16_t>(getU16(bytes, offset));
}
float getF32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::bit_cast<float>(getU32(bytes, offset));
}

// Low byte first; nothing checks that `at` has 2 writable bytes (4 for putU32).
void putU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void putI16(std::uint8_t* at, std::int16_t value) { putU16(at, static_cast<std::uint16_t>(value)); }
void putF32(std::uint8_t* at, float value) { putU32(at, std::bit_cast<std::uint32_t>(value)); }

void appendU8(std::vector<std::uint8_t>& out, std::uint8_t value) { out.push_back(value); }
void appendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    // Growing first gives putU16 its two bytes; spans or pointers into `out` taken before this
    // call may dangle after the resize.
    out.resize(out.size() + 2);
    putU16(out.data() + out.size() - 2, value);
}
void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    putU32(out.data() + out.size() - 4, value);
}
void appendI16(std::vector<std::uint8_t>& out, std::int16_t value) {
    appendU16(out, static_cast<std::uint16_t>(value));
}
void appendF32(std::vector<std::uint8_t>& out, float value) { appendU32(out, std::bit_cast<std::uint32_t>(value)); }

// `out` must hold kHeaderSize bytes; with bytes 18 to 21 zeroed at the end, every header byte is
// written.
void writeHeader(std::uint8_t* out, std::uint16_t hubId, std::uint32_t totalLength, std::uint32_t sessionId) {
    putU32(out + kSignatureOffset, kSignature);
    out[kMajorVersionOffset] = kMajorVersion;
    putU16(out + 5, kHeaderWord);
    out[7] = 0;
    putU16(out + kHubIdOffset, hubId);
    putU32(out + kTotalLengthOffset, totalLength);
    putU32(out + kSessionIdOffset, sessionId);
    std::fill(out + 18, out + kHeaderSize, std::uint8_t{0});
}

void PacketWriter::reset(std::uint16_t hubId, std::uint32_t sessionId) {
    buffer_.assign(kHeaderSize, 0);
    writeHeader(buffer_.data(), hubId, static_cast<std::uint32_t>(kHeaderSize), sessionId);
}

bool PacketWriter::addRecord(std::uint32_t sequence, std::uint8_t type, std::span<const std::uint8_t> body) {
    // 0xFFFF - 7 = 65528 is the largest body, since one byte more would make a record length of
    // 65536, which the 16-bit field cannot hold; the check comes before the resize, so a refused
    // record leaves the buffer unchanged.
    if (body.size() > kMaxRecordSize - kRecordHeaderSize)
        return false;
    const std::size_t length = kRecordHeaderSize + body.size();
    const std::size_t at = buffer_.size();
    buffer_.resize(at + length);
    putU32(buffer_.data() + at + kRecordSequenceOffset, sequence);
    buffer_[at + kRecordTypeOffset] = type;
    putU16(buffer_.data() + at + kRecordLengthOffset, static_cast<std::uint16_t>(length));
    std::copy(body.begin(), body.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at + kRecordHeaderSize));
    // Kept current after every record, so bytes() is a whole datagram at any time; e.g. one
    // 10-byte record gives 22 + 10 = 32.
    putU32(buffer_.data() + kTotalLengthOffset, static_cast<std::uint32_t>(buffer_.size()));
    return true;
}

std::optional<Header> readHeader(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < kHeaderSize)
        return std::nullopt;
    Header h;
    h.signature = getU32(datagram, kSignatureOffset);
    h.majorVersion = getU8(datagram, kMajorVersionOffset);
    h.word5 = getU16(datagram, 5);
    h.byte7 = getU8(datagram, 7);
    h.hubId = getU16(datagram, kHubIdOffset);
    h.totalLength = getU32(datagram, kTotalLengthOffset);
    h.sessionId = getU32(datagram, kSessionIdOffset);
    return h;
}

RecordWalker::RecordWalker(std::span<const std::uint8_t> datagram)
    : datagram_(datagram), position_(std::min(kHeaderSize, datagram.size())) {}

RecordWalker::Step RecordWalker::next(RecordView& record) {
    if (broken_)
        return Step::malformed;
    const std::size_t remaining = datagram_.size() - position_;
    if (remaining == 0)
        return Step::end;
    // The length field itself must lie inside the datagram before it is read.
    const std::uint16_t length = remaining < kRecordHeaderSize ? 0 : getU16(datagram_, position_ + kRecordLengthOffset);
    // A length below 7 could not hold its own record header, and a length of 0 would never
    // advance; with 6 bytes left the length is taken as 0 and fails here too.
    if (length < kRecordHeaderSize || length > remaining) {
        broken_ = true;
        return Step::malformed;
    }
    record.bytes = datagram_.subspan(position_, length);
    record.sequence = getU32(record.bytes, kRecordSequenceOffset);
    record.type = record.bytes[kRecordTypeOffset];
    record.length = length;
    position_ += length;
    return Step::record;
}

}  // namespace hub
