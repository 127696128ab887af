// The core message set, registered by the factory on its first use, and the
// message members that are not inline.

#include "core/protocol/messages/general_messages.h"
#include "core/protocol/messages/internal_error_message.h"
#include "core/protocol/messages/message_factory.h"
#include "core/protocol/messages/payload_messages.h"

#include <stdexcept>

namespace vexmark::protocol {

// The ack keeps only the two key bytes of the message it answers, so a receiver can match it to
// what it sent; nothing else of that message is copied.
GenericAckMessage::GenericAckMessage(const AbstractMessage& acknowledged)
    : ackedType(acknowledged.getType()), ackedSubtype(acknowledged.getSubtype()) {}

void CalDataMessage::load(std::istream& is) {
    // serialize compiles only for an input archive, so this is the one path that fills the
    // fixtures and the single pointer.
    archive::BinaryIArchive ar(is);
    ar >> *this;
}

// serialize cannot be instantiated for an output archive, so writing fails at run time with
// logic_error instead.
void CalDataMessage::save(archive::BinaryOArchive&) const { throw std::logic_error("CalDataMessage is never written"); }

// Order matters only for duplicate keys, where the later registration replaces the earlier;
// CalDataMessage is left out, so its key gets no creator.
void registerCoreMessages(MessageFactory& factory) {
    registerMessage<HelloMessage>(factory);
    registerMessage<InternalErrorMessage>(factory);
    registerMessage<ClientSettingsMessage>(factory);
    registerMessage<ConfigMessage>(factory);
    registerMessage<CommandMessage>(factory);
    registerMessage<GenericAckMessage>(factory);
    registerMessage<ChapterMessage>(factory);
    registerMessage<BeaconButtonMessage>(factory);
    registerMessage<CheckLagMessage>(factory);
    registerMessage<PontelDataMessage>(factory);
    registerMessage<CalMotionSourceMessage>(factory);
    registerMessage<TrackingModeMessage>(factory);
    registerMessage<FixturePropertyOverrideMessage>(factory);
    registerMessage<PontelBeaconButtonEventMessage>(factory);
}

}  // namespace vexmark::protocol
