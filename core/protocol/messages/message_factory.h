#pragma once
// Message key -> creator. The factory registers the core message set itself
// when it is first used, so the keys are there however core_protocol is
// linked; a program adds its own messages with registerMessage.

#include "core/protocol/messages/abstract_message.h"

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vexmark::protocol {

class MessageFactory {
public:
    // Builds a default message, loads it from the stream and hands it over.
    using Creator = std::unique_ptr<AbstractMessage> (*)(std::istream&);
    // (TYPE, SUBTYPE), ordered by TYPE first.
    using Key = std::pair<std::uint8_t, std::uint8_t>;

    // The program's one factory, created on the first call with the core
    // message set (registerCoreMessages) in it.
    static const std::shared_ptr<MessageFactory>& getInstance();

    // A second registration of a key replaces the first.
    void registerCreator(Key key, Creator creator);

    // The message of the key loaded from `is`, or an InternalErrorMessage
    // saying why there is none; never null.
    std::unique_ptr<AbstractMessage> createMessage(std::istream& is, std::uint8_t type, std::uint8_t subtype) const;

    std::vector<Key> registeredKeys() const;

private:
    std::map<Key, Creator> creators_;
};

// Registers message class M under its key in `factory`.
template <class M>
void registerMessage(MessageFactory& factory) {
    factory.registerCreator({M::kType, M::kSubtype}, &M::create);
}

// Registers message class M in the program's factory. Call it from the code
// that needs M decoded (a program's own messages); it is not a static
// initializer, so no link order or linker option can drop it.
template <class M>
void registerMessage() {
    registerMessage<M>(*MessageFactory::getInstance());
}

// The 14 keys of the core message set (every controller-link message but
// CalDataMessage, which is only read, and the tracker's LocalSettingsMessage);
// getInstance calls it once on the new factory.
void registerCoreMessages(MessageFactory& factory);

}  // namespace vexmark::protocol
