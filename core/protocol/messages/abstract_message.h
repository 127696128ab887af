#pragma once
// The base of every controller-link message and the protocol constants.

#include "core/protocol/archive/binary_iarchive.h"
#include "core/protocol/archive/binary_oarchive.h"
#include "core/protocol/archive/export.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/string.hpp>

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace vexmark::protocol {

// The protocol version text every message carries ("B4"). Set during static
// initialization; messages are only constructed after it.
extern const std::string PROTOCOL_VERSION;

// Message TYPE values.
inline constexpr std::uint8_t GeneralMessageType = 0;
inline constexpr std::uint8_t CalibrationMessageType = 7;
inline constexpr std::uint8_t LocalSettingsMessageType = 100;

class AbstractMessage {
public:
    AbstractMessage();
    virtual ~AbstractMessage() = default;

    virtual std::uint8_t getType() const = 0;
    virtual std::uint8_t getSubtype() const = 0;
    // Reads the whole object from a binary archive (with its header) on `is`.
    virtual void load(std::istream& is) = 0;
    // Writes the whole object, as a non-pointer object, into `ar`.
    virtual void save(archive::BinaryOArchive& ar) const = 0;

    std::string version;

private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& version;
    }
};

// The operations every concrete message shares, for message class `Derived`
// with key (`TYPE`, `SUBTYPE`).
template <class Derived, std::uint8_t TYPE, std::uint8_t SUBTYPE>
class Message : public AbstractMessage {
public:
    static constexpr std::uint8_t kType = TYPE;
    static constexpr std::uint8_t kSubtype = SUBTYPE;

    std::uint8_t getType() const override { return TYPE; }
    std::uint8_t getSubtype() const override { return SUBTYPE; }

    void load(std::istream& is) override {
        archive::BinaryIArchive ar(is);
        ar >> static_cast<Derived&>(*this);
    }

    void save(archive::BinaryOArchive& ar) const override { ar << static_cast<const Derived&>(*this); }

    // The factory's creator: a default-constructed message loaded from `is`.
    static std::unique_ptr<AbstractMessage> create(std::istream& is) {
        auto message = std::make_unique<Derived>();
        static_cast<AbstractMessage&>(*message).load(is);
        return message;
    }
};

}  // namespace vexmark::protocol

VEXMARK_SERIAL_CLASS(vexmark::protocol::AbstractMessage, 0, track_never)
