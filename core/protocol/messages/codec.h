#pragma once
// Message payloads: 'B', TYPE, SUBTYPE, then the message's binary archive.

#include "core/protocol/messages/abstract_message.h"

#include <memory>
#include <vector>

namespace vexmark::protocol {

// The payload of `message`.
std::vector<char> encodeMessage(const AbstractMessage& message);

// The message of one payload, or an InternalErrorMessage saying why there is
// none. Never null.
std::unique_ptr<AbstractMessage> decodeMessage(const std::vector<char>& payload);

}  // namespace vexmark::protocol
