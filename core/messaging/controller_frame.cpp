/*
 * Writes and checks the 24-byte frame header: buildHeader sets the signature, three fixed bytes
 * and a big-endian length, leaving reserved bytes zero; parseHeader checks those fields in order,
 * returning the first failure and storing the length only when all pass.
 */
#include "core/messaging/controller_frame.h"

#include <algorithm>

namespace vexmark::comm::frame {

Header buildHeader(std::uint32_t payloadLength) {
    Header h{};
    std::copy(kSignature.begin(), kSignature.end(), h.begin());
    h[8] = 1;
    h[9] = 0;
    h[10] = 1;
    // Most significant byte first: a length of 0x00010203 gives bytes 0, 1, 2, 3 at offsets 11 to
    // 14.
    h[11] = static_cast<unsigned char>(payloadLength >> 24);
    h[12] = static_cast<unsigned char>(payloadLength >> 16);
    h[13] = static_cast<unsigned char>(payloadLength >> 8);
    h[14] = static_cast<unsigned char>(payloadLength);
    return h;
}

int parseHeader(std::span<const unsigned char> bytes, std::uint32_t* payloadLength) {
    if (bytes.size() != kHeaderSize)
        return HeaderWrongSize;
    if (!std::equal(kSignature.begin(), kSignature.end(), bytes.begin()))
        return HeaderWrongSignature;
    if (bytes[8] != 1)
        return HeaderWrongByte8;
    if (bytes[9] != 0)
        return HeaderWrongByte9;
    if (bytes[10] != 1)
        return HeaderWrongByte10;
    // Offset 11 is unaligned: assemble byte by byte.
    const std::uint32_t length = (std::uint32_t{bytes[11]} << 24) | (std::uint32_t{bytes[12]} << 16) |
                                 (std::uint32_t{bytes[13]} << 8) | std::uint32_t{bytes[14]};
    if (length > kMaxPayload)
        return HeaderPayloadTooLong;
    // A null pointer only skips storing the length.
    if (payloadLength)
        *payloadLength = length;
    return HeaderValid;
}

}  // namespace vexmark::comm::frame
