#pragma once
// Controller-link messages that carry payload, configuration or calibration
// objects through shared pointers.

#include "core/protocol/messages/abstract_message.h"
#include "core/protocol/types/calibration.h"
#include "core/protocol/types/client_settings.h"
#include "core/protocol/types/payload.h"

#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/shared_ptr.hpp>

#include <vector>

namespace vexmark::protocol {

// The tracker's device settings; it puts a NaturalPointSettings in.
class ClientSettingsMessage : public Message<ClientSettingsMessage, GeneralMessageType, 2> {
public:
    boost::shared_ptr<vxclient::data::VXClientSettingsBase> settings;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        ar& settings;
    }
};

// The controller's configuration; it sends a NaturalPointConfig.
class ConfigMessage : public Message<ConfigMessage, GeneralMessageType, 3> {
public:
    boost::shared_ptr<vxclient::data::VXClientConfigBase> config;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        ar& config;
    }
};

// One frame's results on the internal output; the tracker puts exactly one
// element in. Versions 0 and 1 held a single pointer.
class PontelDataMessage : public Message<PontelDataMessage, GeneralMessageType, 11> {
public:
    // Keep the message operations visible next to the split serialization.
    using Message::load;
    using Message::save;

    std::vector<boost::shared_ptr<PontelData>> data;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void save(Archive& ar, const unsigned int) const {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        ar& data;
    }
    template <class Archive>
    void load(Archive& ar, const unsigned int version) {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        if (version >= 2) {
            ar& data;
        } else {
            boost::shared_ptr<PontelData> single;
            ar& single;
            data.assign(1, single);
        }
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

class PontelBeaconButtonEventMessage : public Message<PontelBeaconButtonEventMessage, GeneralMessageType, 15> {
public:
    boost::shared_ptr<BeaconButtonEvent> event;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        ar& event;
    }
};

// Calibration data of the controller. Only ever read, and not registered:
// a payload with its key decodes to an unknown-message error.
class CalDataMessage : public AbstractMessage {
public:
    static constexpr std::uint8_t kType = GeneralMessageType;
    static constexpr std::uint8_t kSubtype = 10;

    std::uint8_t getType() const override { return kType; }
    std::uint8_t getSubtype() const override { return kSubtype; }
    void load(std::istream& is) override;
    void save(archive::BinaryOArchive&) const override;

    calibration::FixtureCalDataSet fixtures;
    boost::shared_ptr<SingleFixtureCalData> single;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        static_assert(Archive::is_loading::value, "CalDataMessage is only ever read");
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        ar& fixtures;
        if (version >= 1)
            ar& single;
    }
};

}  // namespace vexmark::protocol

VEXMARK_SERIAL_CLASS(vexmark::protocol::ClientSettingsMessage, 0, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::ConfigMessage, 0, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::PontelDataMessage, 2, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::PontelBeaconButtonEventMessage, 0, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::CalDataMessage, 1, track_never)
