#pragma once
// The controller frame header of the link to the show controller:
//   0  8  "MORLCOMM"
//   8  1  1
//   9  1  0
//   10 1  1
//   11 4  payload length, big-endian, at most 1048576
//   15 9  reserved, written 0, ignored on receipt
// followed by the payload. Frames follow each other with nothing between.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vexmark::comm::frame {

inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::uint32_t kMaxPayload = 1048576;
inline constexpr std::array<unsigned char, 8> kSignature{'M', 'O', 'R', 'L', 'C', 'O', 'M', 'M'};

using Header = std::array<unsigned char, kHeaderSize>;

// Result values of parseHeader; the first failing check wins.
enum HeaderCheck : int {
    HeaderValid = 0,
    HeaderWrongSize = 1,
    HeaderWrongSignature = 2,
    HeaderWrongByte8 = 3,
    HeaderWrongByte9 = 4,
    HeaderWrongByte10 = 5,
    HeaderPayloadTooLong = 6,
};

// The header for a payload of that length; the limit is not checked here.
Header buildHeader(std::uint32_t payloadLength);

// Checks a received header; on 0 the length is stored in *payloadLength.
int parseHeader(std::span<const unsigned char> bytes, std::uint32_t* payloadLength = nullptr);

}  // namespace vexmark::comm::frame
