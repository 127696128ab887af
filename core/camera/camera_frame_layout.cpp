/*
 * Finds the labeled-marker records of a camera datagram without copying anything. scanCameraFrame
 * reads the header, walks each section before the labeled markers with the bounds-checked
 * ByteReader, and records an offset and count only once the whole prefix fits. Every ByteReader
 * method either advances past what it read or returns false, and each failure ends the scan. The
 * sections must therefore be walked in the order they appear. Another message id gives NotAFrame;
 * running short gives Malformed, keeping the frame number if it was read.
 */
#include "core/camera/camera_frame_layout.h"

#include <algorithm>
#include <cstring>

namespace pontel {

namespace {

// Little-endian reads that fail instead of passing the end of the datagram.
// Sizes are checked in 64-bit arithmetic so no count can wrap.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t remaining() const { return bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }

    bool skip(std::uint64_t n) {
        if (n > remaining())
            return false;
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    bool readU16(std::uint16_t& v) {
        if (remaining() < 2)
            return false;
        v = static_cast<std::uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    bool readU32(std::uint32_t& v) {
        if (remaining() < 4)
            return false;
        v = readU32LE(bytes_.data() + pos_);
        pos_ += 4;
        return true;
    }
    bool readI32(std::int32_t& v) {
        std::uint32_t u;
        if (!readU32(u))
            return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    // A name of at most `maxLength` characters and its NUL.
    bool skipName(std::size_t maxLength) {
        // The window covers the name and its NUL. With maxLength 255 a name takes at most 256
        // bytes, and a NUL missing from that window, or from a shorter tail, fails instead of
        // reading on.
        const std::uint64_t window = std::min<std::uint64_t>(remaining(), maxLength + 1);
        if (window == 0)
            return false;
        const auto* start = bytes_.data() + pos_;
        const void* nul = std::memchr(start, 0, static_cast<std::size_t>(window));
        if (!nul)
            return false;
        pos_ += static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start) + 1;
        return true;
    }
    // A count followed by `count` records of `recordBytes`; a count of zero or less is empty.
    bool skipCounted(std::uint64_t recordBytes) {
        std::int32_t n;
        if (!readI32(n))
            return false;
        // n comes from the datagram. Widening to 64 bits keeps 2147483647 × 12 from wrapping, and
        // skip then rejects it against the bytes left.
        return n <= 0 || skip(static_cast<std::uint64_t>(n) * recordBytes);
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Eight words, n, n positions, ids and sizes, then the mean error.
bool skipRigidBody(ByteReader& in) {
    if (!in.skip(32))
        return false;
    std::int32_t n;
    if (!in.readI32(n))
        return false;
    const std::uint64_t markers = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    // Each marker takes 12 bytes of position, 4 of id and 4 of size, and the trailing 4 is the
    // mean error. With n = 2 this skips 44 bytes.
    return in.skip(markers * (12 + 4 + 4) + 4);
}

// Loops run at most once per 4 bytes left, whatever a count claims.
bool skipSections(ByteReader& in) {
    std::int32_t sets;
    if (!in.readI32(sets))
        return false;
    for (std::int32_t i = 0; i < sets; ++i) {
        if (!in.skipName(maxMarkerSetNameLength) || !in.skipCounted(12))
            return false;
    }
    if (!in.skipCounted(12))
        return false;
    std::int32_t bodies;
    if (!in.readI32(bodies))
        return false;
    for (std::int32_t i = 0; i < bodies; ++i) {
        if (!skipRigidBody(in))
            return false;
    }
    std::int32_t skeletons;
    if (!in.readI32(skeletons))
        return false;
    for (std::int32_t i = 0; i < skeletons; ++i) {
        std::int32_t skeletonId, skeletonBodies;
        if (!in.readI32(skeletonId) || !in.readI32(skeletonBodies))
            return false;
        for (std::int32_t b = 0; b < skeletonBodies; ++b) {
            if (!skipRigidBody(in))
                return false;
        }
    }
    return true;
}

}  // namespace

CameraFrameLayout scanCameraFrame(std::span<const std::uint8_t> datagram) {
    using Status = CameraFrameLayout::Status;
    CameraFrameLayout layout;
    ByteReader in(datagram);
    std::uint16_t messageId;
    if (!in.readU16(messageId)) {
        layout.status = Status::Malformed;
        return layout;
    }
    // Other ids leave status at its NotAFrame default and frameNumber unset.
    if (messageId != cameraFrameMessageId)
        return layout;
    std::uint32_t frameNumber;
    if (!in.skip(2) || !in.readU32(frameNumber)) {
        layout.status = Status::Malformed;
        return layout;
    }
    layout.frameNumber = frameNumber;
    // Set before the section walk so every early return below reports Malformed; only the fully
    // checked path reaches Accepted.
    layout.status = Status::Malformed;
    if (!skipSections(in))
        return layout;
    std::int32_t labeled;
    if (!in.readI32(labeled))
        return layout;
    const std::uint64_t count = labeled > 0 ? static_cast<std::uint64_t>(labeled) : 0;
    // Dividing instead of multiplying keeps the check from overflowing. With 45 bytes left, 2
    // records of 20 fit, so a count of 3 is Malformed; bytes after the records are allowed.
    if (count > in.remaining() / labeledMarkerBytes)
        return layout;
    layout.status = Status::Accepted;
    layout.labeledOffset = in.position();
    layout.labeledCount = static_cast<std::size_t>(count);
    return layout;
}

}  // namespace pontel
