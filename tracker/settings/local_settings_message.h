#pragma once
// The controller-link message that carries the tracker's settings. It belongs
// to the tracker alone, so it lives here and not with the core message set.

#include "core/protocol/messages/abstract_message.h"
#include "tracker/settings/local_settings.h"

#include <boost/serialization/shared_ptr.hpp>
#include <boost/shared_ptr.hpp>

class LocalSettingsMessage
    : public vexmark::protocol::Message<LocalSettingsMessage, vexmark::protocol::LocalSettingsMessageType, 1> {
public:
    boost::shared_ptr<LocalSettingsBase> settings;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& boost::serialization::base_object<vexmark::protocol::AbstractMessage>(*this);
        ar& settings;
    }
};
VEXMARK_SERIAL_CLASS(LocalSettingsMessage, 0, track_never)

// Registers LocalSettingsMessage (key (100,1)) in the program's message
// factory; the tracker's controller client calls it when it is made, before
// it decodes anything. Calling it again changes nothing.
void registerLocalSettingsMessage();
