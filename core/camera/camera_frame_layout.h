#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pontel {

// Where the labeled markers of a datagram are, after every count, length and
// name before them has been checked against its size.
struct CameraFrameLayout {
    enum class Status {
        NotAFrame,  // message id other than 107: ignored silently
        Malformed,  // does not fit its own counts: nothing of it is filed
        Accepted,
    };
    Status status = Status::NotAFrame;
    std::optional<std::uint32_t> frameNumber;  // taken whenever the id is 107 and the field is there
    std::size_t labeledOffset = 0;             // first labeled marker record
    std::size_t labeledCount = 0;              // records of 20 bytes from labeledOffset
};

inline constexpr std::uint16_t cameraFrameMessageId = 107;
inline constexpr std::size_t labeledMarkerBytes = 20;
inline constexpr std::size_t maxMarkerSetNameLength = 255;
inline constexpr float filedMarkerSize = 100.0f;

CameraFrameLayout scanCameraFrame(std::span<const std::uint8_t> datagram);

// Little-endian reads of a labeled marker record's fields; inline, as they
// run four times per marker.
inline std::uint32_t readU32LE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline float readF32LE(const std::uint8_t* p) { return std::bit_cast<float>(readU32LE(p)); }
inline std::int32_t readI32LE(const std::uint8_t* p) { return static_cast<std::int32_t>(readU32LE(p)); }

}  // namespace pontel
