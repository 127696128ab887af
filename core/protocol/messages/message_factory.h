#pragma once
// Message key -> creator, filled by the message classes' static registrations.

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
    using Creator = AbstractMessage* (*)(std::istream&);
    // (TYPE, SUBTYPE), ordered by TYPE first.
    using Key = std::pair<std::uint8_t, std::uint8_t>;

    // The program's one factory, created empty on the first call.
    static const std::shared_ptr<MessageFactory>& getInstance();

    // A second registration of a key replaces the first.
    void registerCreator(Key key, Creator creator);

    // The message of the key loaded from `is`, or an InternalErrorMessage
    // saying why there is none; never null, owned by the caller.
    AbstractMessage* createMessage(std::istream& is, std::uint8_t type, std::uint8_t subtype) const;

    std::vector<Key> registeredKeys() const;

private:
    std::map<Key, Creator> creators_;
};

// Registers message class M under its key; used by the static initializers.
template<class M>
bool registerMessage()
{
    MessageFactory::getInstance()->registerCreator({M::kType, M::kSubtype}, &M::create);
    return true;
}

} // namespace vexmark::protocol
