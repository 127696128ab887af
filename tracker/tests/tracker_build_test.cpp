// Checks what the tracker program gets from a plain static link: the core
// message set, which the factory registers on its first use, and the
// tracker's own message, which the controller client registers when it is made.
#include "core/protocol/messages/codec.h"
#include "core/protocol/messages/message_factory.h"
#include "tracker/settings/local_settings_file.h"
#include "tracker/settings/local_settings_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Key = vexmark::protocol::MessageFactory::Key;

TEST(TrackerBuild, FactoryHoldsTheFifteenTrackerKeys) {
    registerLocalSettingsMessage();  // as the tracker's controller client does
    const std::vector<Key> expected = {{0, 0}, {0, 1},  {0, 2},  {0, 3},  {0, 4},  {0, 6},  {0, 7},  {0, 8},
                                       {0, 9}, {0, 11}, {0, 13}, {0, 14}, {0, 15}, {7, 12}, {100, 1}};
    auto keys = vexmark::protocol::MessageFactory::getInstance()->registeredKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, expected);
}

TEST(TrackerBuild, RegisteringTheLocalSettingsMessageTwiceChangesNothing) {
    registerLocalSettingsMessage();
    registerLocalSettingsMessage();
    EXPECT_EQ(vexmark::protocol::MessageFactory::getInstance()->registeredKeys().size(), 15u);
}

TEST(TrackerBuild, LocalSettingsMessageCarriesTheSettingsThroughTheCodec) {
    registerLocalSettingsMessage();
    LocalSettingsMessage message;
    auto settings = createDefaultLocalSettings();
    settings->uniqueName = "Stage";
    settings->heartbeat = 1;
    message.settings = settings;

    const auto bytes = vexmark::protocol::encodeMessage(message);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 100);
    EXPECT_EQ(static_cast<unsigned char>(bytes[2]), 1);

    const std::unique_ptr<vexmark::protocol::AbstractMessage> decoded = vexmark::protocol::decodeMessage(bytes);
    auto* back = dynamic_cast<LocalSettingsMessage*>(decoded.get());
    ASSERT_NE(back, nullptr);
    auto* read = dynamic_cast<LocalSettings*>(back->settings.get());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(*read == *settings);
}

}  // namespace
