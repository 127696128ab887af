// A program that links core_protocol plainly (no whole-archive option) and
// includes none of the type headers still finds every message key and every
// export key: the factory registers the message set on its first use, and the
// message headers it is built from pull in each export's implementation.
// Keep this test alone in its executable, so no other test file brings the
// registrations in.

#include "core/protocol/archive/binary_iarchive.h"
#include "core/protocol/archive/binary_oarchive.h"
#include "core/protocol/archive/text_iarchive.h"
#include "core/protocol/archive/text_oarchive.h"
#include "core/protocol/messages/codec.h"
#include "core/protocol/messages/message_factory.h"

#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/serialization/extended_type_info.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vexmark::protocol::MessageFactory;

struct ExportKey {
    const char* key;
    bool concrete;  // an abstract class has its key but no serializers of its own
};

// Every export key of the payload, settings, data model and zone types.
const ExportKey kExportKeys[] = {
    {"VX_DATA_BEACON", true},
    {"VX_DATA_NPDEVICE", true},
    {"NaturalPointSettings", true},
    {"NaturalPointConfig", true},
    {"vexmark::data::KeshZoneShape", false},
    {"vexmark::data::KeshZoneRiser", true},
    {"vexmark::data::KeshZoneCylinder", true},
    {"vexmark::data::KeshZoneSphere", true},
};

template <class Archive>
bool serializerOf(const boost::serialization::extended_type_info& eti) {
    return boost::archive::detail::archive_serializer_map<Archive>::find(eti) != nullptr;
}

TEST(PlainLink, FactoryHoldsTheFourteenCoreKeys) {
    const std::vector<MessageFactory::Key> expected{{0, 0}, {0, 1}, {0, 2},  {0, 3},  {0, 4},  {0, 6},  {0, 7},
                                                    {0, 8}, {0, 9}, {0, 11}, {0, 13}, {0, 14}, {0, 15}, {7, 12}};
    EXPECT_EQ(MessageFactory::getInstance()->registeredKeys(), expected);
}

TEST(PlainLink, EveryExportKeyHasItsClassInEveryArchive) {
    // What a program that decodes links; the keys must be there by then.
    ASSERT_NE(vexmark::protocol::decodeMessage(std::vector<char>{'B', 0, 0}), nullptr);
    for (const auto& [key, concrete] : kExportKeys) {
        const auto* eti = boost::serialization::extended_type_info::find(key);
        ASSERT_NE(eti, nullptr) << key;
        if (!concrete)
            continue;
        EXPECT_TRUE(serializerOf<vexmark::archive::BinaryIArchive>(*eti)) << key;
        EXPECT_TRUE(serializerOf<vexmark::archive::BinaryOArchive>(*eti)) << key;
        EXPECT_TRUE(serializerOf<vexmark::archive::TextIArchive>(*eti)) << key;
        EXPECT_TRUE(serializerOf<vexmark::archive::TextOArchive>(*eti)) << key;
    }
}

}  // namespace
