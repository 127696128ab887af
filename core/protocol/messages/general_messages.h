/*
 * Declares the controller link's plain-field messages, each a Message keyed by TYPE and SUBTYPE.
 * The order inside each serialize is the wire order, not the order the fields are declared in. The
 * AbstractMessage part (the version text) comes first, except in CheckLagMessage, which has none.
 * The VEXMARK_SERIAL_CLASS lines at the end pin the class version that serialize receives, and
 * FixturePropertyOverrideMessage branches on it.
 */
#pragma once
// Controller-link messages made of plain fields.

#include "core/protocol/archive/optional.h"
#include "core/protocol/messages/abstract_message.h"
#include "core/protocol/types/values.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace vexmark::protocol {

// Sent once on every connect.
class HelloMessage : public Message<HelloMessage, GeneralMessageType, 0> {
public:
    std::uint32_t clientType = 0;  // tracker sends 1
    std::string clientName;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // HelloMessage's class version 2 changes nothing here: serialize ignores its version
        // argument, so data of versions 0 to 2 reads the same three fields.
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        ar& clientType;
        ar& clientName;
    }
};

class CommandMessage : public Message<CommandMessage, GeneralMessageType, 4> {
public:
    enum Command : std::int32_t { CommandConnect = 0, CommandDisconnect = 1 };

    Command command = CommandConnect;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        // Nothing here checks the range, so any int32_t value the archive holds lands in command,
        // not just 0 or 1.
        ar& command;
    }
};

// Answer to a received message, naming its key.
class GenericAckMessage : public Message<GenericAckMessage, GeneralMessageType, 6> {
public:
    GenericAckMessage() = default;
    explicit GenericAckMessage(const AbstractMessage& acknowledged);

    std::string text;
    std::int32_t status = 0;  // an enumeration on the wire; tracker sends 1
    // These are single bytes, the same width as the keys that getType and getSubtype return.
    std::uint8_t ackedType = 0;
    std::uint8_t ackedSubtype = 0;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        ar& text;
        ar& status;
        ar& ackedType;
        ar& ackedSubtype;
    }
};

class ChapterMessage : public Message<ChapterMessage, GeneralMessageType, 7> {
public:
    enum Kind : std::int32_t { ChapterDefinitions = 0, ChapterChange = 1, ChapterDefinitionsAndChange = 2 };

    Kind kind = ChapterDefinitions;
    std::int32_t chapter = 0;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        // kind is read before chapter, and swapping these two lines changes the bytes on the wire.
        ar& kind;
        ar& chapter;
    }
};

class BeaconButtonMessage : public Message<BeaconButtonMessage, GeneralMessageType, 8> {
public:
    std::int32_t number = 0;
    std::string text;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        ar& number;
        ar& text;
    }
};

// Echoed unchanged. Carries no base part, so its version text never leaves
// the constructor's value.
class CheckLagMessage : public Message<CheckLagMessage, GeneralMessageType, 9> {
public:
    std::uint32_t number = 0;
    double value = 0;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& number;
        ar& value;
    }
};

// Keyed under CalibrationMessageType, so its SUBTYPE 12 is looked up apart from the
// GeneralMessageType subtypes, since the factory's key is the (TYPE, SUBTYPE) pair.
class CalMotionSourceMessage : public Message<CalMotionSourceMessage, CalibrationMessageType, 12> {
public:
    std::string text;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        ar& text;
    }
};

class TrackingModeMessage : public Message<TrackingModeMessage, GeneralMessageType, 13> {
public:
    // The controller's tracking mode; the tracker tells 1 from every other value.
    enum Mode : std::int32_t {};

    // Each optional is a presence byte and, when present, an item version and the value
    // (optional.h). An absent one is reset on reading.
    boost::optional<bool> tracking;
    boost::optional<Mode> mode;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        ar& tracking;
        ar& mode;
    }
};

// Written at class version 2; version 3 data, which adds the animation, is
// read as well.
class FixturePropertyOverrideMessage : public Message<FixturePropertyOverrideMessage, GeneralMessageType, 14> {
public:
    std::string fixture;
    bool flag = false;
    boost::optional<double> firstValue;
    boost::optional<double> secondValue;
    boost::optional<double> thirdValue;
    boost::optional<Animation<double>> animation;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        ar& boost::serialization::base_object<AbstractMessage>(*this);
        ar& fixture;
        ar& firstValue;
        ar& secondValue;
        // Version 2 is the one written (pinned below), so animation is never written. Reading
        // version 3 data fills it. Reading version 0 or 1 data reads only fixture, firstValue and
        // secondValue, and leaves flag, thirdValue and animation as they were, which for a message
        // built by create is false and empty.
        if (version >= 2) {
            ar& flag;
            ar& thirdValue;
        }
        if (version >= 3)
            ar& animation;
    }
};

}  // namespace vexmark::protocol

// Messages are archived as values, so none is tracked. FixturePropertyOverrideMessage writes
// version 2 but registers version 3 as readable; without that registration, version 3 data would
// be an archive error, as export.h describes.
VEXMARK_SERIAL_CLASS(vexmark::protocol::HelloMessage, 2, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::CommandMessage, 0, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::GenericAckMessage, 0, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::ChapterMessage, 0, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::BeaconButtonMessage, 0, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::CheckLagMessage, 0, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::CalMotionSourceMessage, 0, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::TrackingModeMessage, 0, track_never)
VEXMARK_SERIAL_CLASS(vexmark::protocol::FixturePropertyOverrideMessage, 2, track_never)
VEXMARK_CLASS_READS_VERSION(vexmark::protocol::FixturePropertyOverrideMessage, 3)
