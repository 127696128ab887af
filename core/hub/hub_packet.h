#pragma once
// The hub packet: a 22-byte header, then hub records back to back up to the end
// of the datagram. Every multi-byte field is little-endian; floats are IEEE 754
// single precision. Shared by the tracker (parser, commands) and the emulator.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hub {

inline constexpr std::uint32_t kSignature = 0x86F3A9CE;
inline constexpr std::uint8_t kMajorVersion = 2;
inline constexpr std::uint16_t kHeaderWord = 2;  // +5: every writer puts 2 there, nobody reads it
inline constexpr std::size_t kHeaderSize = 22;
inline constexpr std::size_t kRecordHeaderSize = 7;
inline constexpr std::size_t kMaxRecordSize = 0xFFFF;  // the record length field is 16 bits

// Header field offsets.
inline constexpr std::size_t kSignatureOffset = 0;
inline constexpr std::size_t kMajorVersionOffset = 4;
inline constexpr std::size_t kHubIdOffset = 8;
inline constexpr std::size_t kTotalLengthOffset = 10;
inline constexpr std::size_t kSessionIdOffset = 14;

// Record header offsets.
inline constexpr std::size_t kRecordSequenceOffset = 0;
inline constexpr std::size_t kRecordTypeOffset = 4;
inline constexpr std::size_t kRecordLengthOffset = 5;

enum RecordType : std::uint8_t {
    kSummaryRequest = 0x03,      // tracker to hub
    kBeaconTableRequest = 0x05,  // to the emulator's hub listener
    kBeaconTableReply = 0x06,    // emulator to the tracker's hub listener
    kMotionSensorRecord = 0x13,
    kButtonRecord = 0x14,
    kPowerModeRecord = 0x21,  // tracker to hub
    kBeaconReport = 0x35,
    kSimulatorOrientation = 0xFE,  // emulator to tracker
};

// Sizes and offsets of the record bodies (offsets from the start of the record).
inline constexpr std::size_t kMotionSensorRecordSize = 82;
inline constexpr std::size_t kSamplesPerRecord = 5;
inline constexpr std::size_t kSampleSize = 13;
inline constexpr std::size_t kFirstSampleOffset = 17;

inline constexpr std::size_t kButtonRecordSize = 10;

inline constexpr std::size_t kBeaconReportHeadSize = 17;  // through the sub-kind at +16
inline constexpr std::size_t kReportBeaconIdOffset = 13;
inline constexpr std::size_t kReportSubKindOffset = 16;
inline constexpr std::uint8_t kStatusReport = 'K';
inline constexpr std::size_t kStatusReportSize = 92;
inline constexpr std::size_t kStatusSamplesOffset = 27;
inline constexpr std::uint8_t kFirstDedicatedSubKind = 4;  // 0..3 are ignored
inline constexpr std::size_t kDedicatedReportSize = 21;    // through the report sequence at +20
inline constexpr std::uint8_t kDedicatedMarker = 4;        // +19 of every dedicated report
inline constexpr std::uint8_t kBatteryReportKind = 0xBA;
inline constexpr std::size_t kBatteryReportSize = 30;
inline constexpr std::uint8_t kButtonReportKind = 0xBC;
inline constexpr std::size_t kButtonReportSize = 25;
inline constexpr std::uint8_t kOrientationReportKind = 0xAD;
inline constexpr std::size_t kOrientationReportSize = 109;

inline constexpr std::size_t kSummaryRequestSize = 7;
inline constexpr std::size_t kPowerModeRecordSize = 9;
inline constexpr std::size_t kBeaconTableReplyHeadSize = 23;
inline constexpr std::size_t kBeaconTableEntrySize = 16;

// Little-endian field access. The readers return 0 for a field that does not lie
// wholly inside `bytes`, so a caller that skipped a length check reads nothing
// outside its record.
std::uint8_t getU8(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint16_t getU16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::int16_t getI16(std::span<const std::uint8_t> bytes, std::size_t offset);
float getF32(std::span<const std::uint8_t> bytes, std::size_t offset);

void putU16(std::uint8_t* at, std::uint16_t value);
void putU32(std::uint8_t* at, std::uint32_t value);
void putI16(std::uint8_t* at, std::int16_t value);
void putF32(std::uint8_t* at, float value);

void appendU8(std::vector<std::uint8_t>& out, std::uint8_t value);
void appendU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value);
void appendI16(std::vector<std::uint8_t>& out, std::int16_t value);
void appendF32(std::vector<std::uint8_t>& out, float value);

// Writes the 22-byte header: signature, major version 2, the word 2, byte 0,
// hub id, total length, session id, four reserved zero bytes.
void writeHeader(std::uint8_t* out, std::uint16_t hubId, std::uint32_t totalLength, std::uint32_t sessionId);

// Builds one hub packet in a buffer it keeps, so a sender reuses it per packet.
class PacketWriter {
public:
    PacketWriter() { reset(0, 0); }
    PacketWriter(std::uint16_t hubId, std::uint32_t sessionId) { reset(hubId, sessionId); }

    // Starts a new packet with a header and no record.
    void reset(std::uint16_t hubId, std::uint32_t sessionId);

    // Appends a record {sequence, type, 7 + body size, body}. Appends nothing and
    // returns false when the record would not fit its 16-bit length field.
    bool addRecord(std::uint32_t sequence, std::uint8_t type, std::span<const std::uint8_t> body);

    // The datagram so far; the header's total length is kept up to date.
    std::span<const std::uint8_t> bytes() const { return buffer_; }
    std::size_t size() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
};

struct Header {
    std::uint32_t signature = 0;
    std::uint8_t majorVersion = 0;
    std::uint16_t word5 = 0;
    std::uint8_t byte7 = 0;
    std::uint16_t hubId = 0;
    std::uint32_t totalLength = 0;
    std::uint32_t sessionId = 0;
};

// The header fields as sent, unchecked; nothing when the datagram is shorter than a header.
std::optional<Header> readHeader(std::span<const std::uint8_t> datagram);

// One record of a datagram: exactly `length` bytes, never more.
struct RecordView {
    std::uint32_t sequence = 0;
    std::uint8_t type = 0;
    std::uint16_t length = 0;
    std::span<const std::uint8_t> bytes;  // the whole record, record header included

    std::span<const std::uint8_t> body() const { return bytes.subspan(kRecordHeaderSize); }
};

// Walks the records after the header by their length fields.
class RecordWalker {
public:
    enum class Step { record, end, malformed };

    // `datagram` is the whole packet; the walk starts after the header (at its
    // end when the datagram is shorter than a header).
    explicit RecordWalker(std::span<const std::uint8_t> datagram);

    // The next record; `end` when no byte is left; `malformed` (and the walk
    // stays there) when fewer than 7 bytes are left or the length field is
    // below 7 or past the bytes left.
    Step next(RecordView& record);

    std::size_t position() const { return position_; }

private:
    std::span<const std::uint8_t> datagram_;
    std::size_t position_;
    bool broken_ = false;
};

}  // namespace hub
