#include "tracker/settings/local_settings_message.h"

#include "core/protocol/messages/message_factory.h"

const bool LocalSettingsMessage::registered = vexmark::protocol::registerMessage<LocalSettingsMessage>();
