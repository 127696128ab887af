// One static registration per message class; the library is linked whole so
// that these run in every program.

#include "core/protocol/messages/general_messages.h"
#include "core/protocol/messages/internal_error_message.h"
#include "core/protocol/messages/message_factory.h"
#include "core/protocol/messages/payload_messages.h"

#include <stdexcept>

namespace vexmark::protocol {

GenericAckMessage::GenericAckMessage(const AbstractMessage& acknowledged)
    : ackedType(acknowledged.getType()), ackedSubtype(acknowledged.getSubtype())
{
}

void CalDataMessage::load(std::istream& is)
{
    archive::BinaryIArchive ar(is);
    ar >> *this;
}

void CalDataMessage::save(archive::BinaryOArchive&) const
{
    throw std::logic_error("CalDataMessage is never written");
}

const bool HelloMessage::registered = registerMessage<HelloMessage>();
const bool InternalErrorMessage::registered = registerMessage<InternalErrorMessage>();
const bool ClientSettingsMessage::registered = registerMessage<ClientSettingsMessage>();
const bool ConfigMessage::registered = registerMessage<ConfigMessage>();
const bool CommandMessage::registered = registerMessage<CommandMessage>();
const bool GenericAckMessage::registered = registerMessage<GenericAckMessage>();
const bool ChapterMessage::registered = registerMessage<ChapterMessage>();
const bool BeaconButtonMessage::registered = registerMessage<BeaconButtonMessage>();
const bool CheckLagMessage::registered = registerMessage<CheckLagMessage>();
const bool PontelDataMessage::registered = registerMessage<PontelDataMessage>();
const bool CalMotionSourceMessage::registered = registerMessage<CalMotionSourceMessage>();
const bool TrackingModeMessage::registered = registerMessage<TrackingModeMessage>();
const bool FixturePropertyOverrideMessage::registered = registerMessage<FixturePropertyOverrideMessage>();
const bool PontelBeaconButtonEventMessage::registered = registerMessage<PontelBeaconButtonEventMessage>();

} // namespace vexmark::protocol

VEXMARK_CLASS_READS_VERSION(vexmark::protocol::FixturePropertyOverrideMessage, 3)
