#pragma once

#include "core/protocol/messages/payload_messages.h"
#include "tracker/frame/byte_buffer.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pontel {

// Writes the payload of a PontelDataMessage byte for byte as encodeMessage
// does, into a reused buffer (which write() then copies out); only a NaN
// differs: it goes out as the fixed quiet NaN, as the tracker's values are
// computed. The archive layer looks every class up by name for every object
// it saves, which at camera rates costs more than the whole rest of a frame;
// this writer knows the one object graph the tracker sends: a message holding
// one PontelData whose beacon data are all distinct, non-null objects.
//
// The per-frame road streams the record without building it: begin, one
// beacon per entry of the beacon map in the map's order (ascending path),
// end. write() does the same for a whole message.
class PontelDataWriter {
public:
    // One beacon's data: what is null is absent. The per-frame road's beacons
    // have no buttons and no battery.
    struct Beacon {
        const Eigen::Vector3d* position = nullptr;
        const Eigen::Quaterniond* orientation = nullptr;
        std::array<const Eigen::Vector3d*, 3> leds{};  // by LED index
    };

    // A message of the shape above into `out` (its contents replaced); false,
    // and `out` empty, for any other shape, which is left to the codec.
    bool write(const vexmark::protocol::PontelDataMessage& message, std::vector<std::uint8_t>& out);

    // The streamed form. The path of a beacon is `pathPrefix` + `pathRest`.
    // secondText is empty and both values are 0, as the tracker leaves them.
    void begin(std::string_view version, std::string_view clientName, std::size_t beaconCount);
    void beacon(std::string_view pathPrefix, std::string_view pathRest, const Beacon& data);
    void end(std::optional<std::uint32_t> frameNumber);
    // The payload written since begin.
    std::span<const std::uint8_t> bytes() const { return out_.bytes(); }

    // Classes that have occurred in the archive so far.
    struct Seen {
        bool pair = false, beaconPointer = false, beaconData = false;
        bool optionalVector = false, vector3 = false, optionalQuaternion = false, quaternion = false;
        bool ledMap = false, ledPair = false, buttonMap = false, buttonPair = false, optionalFloat = false;
        bool optionalFrameNumber = false;
    };

private:
    void beaconHead(std::string_view pathPrefix, std::string_view pathRest, std::size_t room);
    void tail(std::string_view secondText, double firstValue, double secondValue,
              std::optional<std::uint32_t> frameNumber);

    ByteBuffer out_;
    Seen seen_;
    std::uint32_t objectId_ = 0;
    std::vector<const vexmark::PontelBeaconData*> objects_;  // reused by the shape check
};

}  // namespace pontel
