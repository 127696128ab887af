/*
 * Frames messages as payloads and back. encodeMessage writes the marker, TYPE, SUBTYPE and then
 * the message's binary archive. decodeMessage checks the marker, splits off the key and has the
 * factory's creator for that key read the rest. The factory is one shared instance, filled on
 * first use. Decode failures come back as an InternalErrorMessage, each case with its own code and
 * text.
 */
#include "core/protocol/messages/codec.h"

#include "core/protocol/messages/internal_error_message.h"
#include "core/protocol/messages/message_factory.h"

#include <sstream>
#include <string>

namespace vexmark::protocol {

const std::string PROTOCOL_VERSION = "B4";

namespace {
constexpr char kMarker = 0x42;
}

// Every message starts with the current version text, so one whose archive has no base part, such
// as CheckLagMessage, still passes createMessage's version check.
AbstractMessage::AbstractMessage() : version(PROTOCOL_VERSION) {}

InternalErrorMessage::InternalErrorMessage(std::int32_t code_, std::string text_)
    : code(code_), text(std::move(text_)) {}

const std::shared_ptr<MessageFactory>& MessageFactory::getInstance() {
    // Filled here, not by static initializers: the keys are there however the
    // library is linked.
    static const std::shared_ptr<MessageFactory> instance = [] {
        auto factory = std::make_shared<MessageFactory>();
        registerCoreMessages(*factory);
        return factory;
    }();
    return instance;
}

// A second registration of the same key replaces the first.
void MessageFactory::registerCreator(Key key, Creator creator) { creators_[key] = creator; }

std::vector<MessageFactory::Key> MessageFactory::registeredKeys() const {
    std::vector<Key> keys;
    for (const auto& entry : creators_)
        keys.push_back(entry.first);
    return keys;
}

// Checks run in order: a creator for the key, then a creator that neither throws nor returns null,
// then the version text. For a key with no creator, say TYPE 5 and SUBTYPE 2, the text is
// "Unrecognized message TYPE: 5 SUBTYPE: 2".
std::unique_ptr<AbstractMessage> MessageFactory::createMessage(std::istream& is, std::uint8_t type,
                                                               std::uint8_t subtype) const {
    const auto it = creators_.find({type, subtype});
    if (it == creators_.end())
        return std::make_unique<InternalErrorMessage>(InternalErrorMessage::ErrorUnknownMessage,
                                                      "Unrecognized message TYPE: " + std::to_string(unsigned{type}) +
                                                          " SUBTYPE: " + std::to_string(unsigned{subtype}));
    std::unique_ptr<AbstractMessage> message;
    // Any exception from the creator, such as an archive error on a truncated body, becomes
    // ErrorInternal, and the exception's own message is dropped.
    try {
        message = it->second(is);
    } catch (...) {
        return std::make_unique<InternalErrorMessage>(InternalErrorMessage::ErrorInternal, "Internal Exception");
    }
    if (!message)
        return std::make_unique<InternalErrorMessage>(InternalErrorMessage::ErrorInternal,
                                                      "Incorrect message creation");
    if (message->version != PROTOCOL_VERSION)
        return std::make_unique<InternalErrorMessage>(InternalErrorMessage::ErrorVersion,
                                                      "Message version does not match");
    return message;
}

std::vector<char> encodeMessage(const AbstractMessage& message) {
    std::ostringstream os(std::ios_base::out | std::ios_base::binary);
    os.put(kMarker);
    os.put(static_cast<char>(message.getType()));
    os.put(static_cast<char>(message.getSubtype()));
    {
        // The archive lives in this inner scope so that it is destroyed before os.str() copies the
        // bytes.
        archive::BinaryOArchive ar(os);
        message.save(ar);
    }
    const std::string bytes = os.str();
    return std::vector<char>(bytes.begin(), bytes.end());
}

std::unique_ptr<AbstractMessage> decodeMessage(const std::vector<char>& payload) {
    // Fewer than three bytes carry no key.
    if (payload.size() < 3 || payload[0] != kMarker)
        return std::make_unique<InternalErrorMessage>(InternalErrorMessage::ErrorFormat, "Incorrect message format");
    // Casting through uint8_t gives 0 to 255 even where char is signed, so a byte stored as -56
    // becomes 200.
    const auto type = static_cast<std::uint8_t>(payload[1]);
    const auto subtype = static_cast<std::uint8_t>(payload[2]);
    // A payload of exactly three bytes leaves an empty stream, which the creator still tries to
    // read.
    std::istringstream is(std::string(payload.begin() + 3, payload.end()), std::ios_base::in | std::ios_base::binary);
    return MessageFactory::getInstance()->createMessage(is, type, subtype);
}

}  // namespace vexmark::protocol
