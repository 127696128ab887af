#pragma once
// What decoding yields instead of a message that could not be decoded.

#include "core/protocol/messages/abstract_message.h"

#include <cstdint>
#include <string>

namespace vexmark::protocol {

class InternalErrorMessage : public Message<InternalErrorMessage, GeneralMessageType, 1> {
public:
    enum : std::int32_t {
        ErrorInternal = 0,
        ErrorFormat = 1,
        ErrorVersion = 2,
        ErrorUnknownMessage = 3,
    };

    InternalErrorMessage() = default;
    InternalErrorMessage(std::int32_t code, std::string text);

    // Neither is carried by the archive.
    std::int32_t code = ErrorInternal;
    std::string text;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

}  // namespace vexmark::protocol

VEXMARK_SERIAL_CLASS(vexmark::protocol::InternalErrorMessage, 0, track_never)
