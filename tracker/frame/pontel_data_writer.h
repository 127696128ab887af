#pragma once

#include "core/protocol/messages/payload_messages.h"

#include <cstdint>
#include <vector>

namespace pontel {

// Writes the payload of a PontelDataMessage byte for byte as encodeMessage
// does, straight into a reused buffer. The archive layer looks every class up
// by name for every object it saves, which at camera rates costs more than
// the whole rest of a frame; this writer knows the one object graph the
// tracker sends. It handles a message holding one PontelData whose beacon
// data are all distinct, non-null objects; for anything else it returns false
// and leaves the encoding to the codec.
class PontelDataWriter {
public:
    // Replaces the contents of `out`; false (and `out` empty) when the message
    // is not of the shape handled here.
    bool write(const vexmark::protocol::PontelDataMessage& message, std::vector<std::uint8_t>& out);

private:
    std::vector<const vexmark::PontelBeaconData*> objects_;  // reused by the shape check
};

}  // namespace pontel
