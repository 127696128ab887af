/*
 * Registers LocalSettingsMessage with the core factory so it can be decoded.
 */
#include "tracker/settings/local_settings_message.h"

#include "core/protocol/messages/message_factory.h"

void registerLocalSettingsMessage() { vexmark::protocol::registerMessage<LocalSettingsMessage>(); }
