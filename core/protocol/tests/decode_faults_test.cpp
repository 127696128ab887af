// Faults of the decoder, each with an input built here that showed it:
// pointer loads nested until the stack ran out, an object freed while the
// decoded message still referred to it, and thousands of duplicate map keys
// whose kept objects were freed by a recursion as deep as their number.

#include "core/protocol/archive/detail/input_guard.h"
#include "core/protocol/messages/codec.h"
#include "core/protocol/messages/internal_error_message.h"
#include "core/protocol/messages/payload_messages.h"
#include "core/protocol/types/client_settings.h"
#include "core/testing/small_stack.h"

#include <boost/make_shared.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vexmark::protocol;
using vexmark::data::Beacon;
using vexmark::data::BeaconLED;
using vexmark::data::NaturalPointDevice;
using namespace std::string_literals;

// A stack far smaller than a thread's default, yet ample for decoding any
// well-formed message.
constexpr std::size_t kSmallStack = 256 * 1024;

// A ClientSettingsMessage whose device holds the given beacons by name.
ClientSettingsMessage settingsWith(const std::vector<std::pair<std::string, boost::shared_ptr<Beacon>>>& beacons) {
    auto device = boost::make_shared<NaturalPointDevice>("Device0");
    for (const auto& [name, beacon] : beacons)
        device->motionSources[name] = beacon;
    auto settings = boost::make_shared<NaturalPointSettings>();
    settings->type = "NaturalPoint";
    settings->device = device;
    ClientSettingsMessage message;
    message.settings = settings;
    return message;
}

const NaturalPointDevice& deviceOf(const AbstractMessage& decoded) {
    const auto& message = dynamic_cast<const ClientSettingsMessage&>(decoded);
    return *dynamic_cast<const NaturalPointSettings&>(*message.settings).device;
}

// ------------------------------------------------------------------ nesting

// A payload whose device lists one beacon; its first LED names as parent a
// beacon not written before, whose first LED does the same, `levels` deep.
// Each parent is written where it is first named, so every level nests two
// pointer loads inside the one before. Written on a large stack, since the
// writer recurses as deep.
std::vector<char> chainedParents(std::size_t levels) {
    std::vector<boost::shared_ptr<Beacon>> beacons;
    for (std::size_t i = 0; i <= levels; ++i)
        beacons.push_back(boost::make_shared<Beacon>("NaturalPoint|T/Device0/" + std::to_string(i), std::to_string(i)));
    for (std::size_t i = 0; i < levels; ++i)
        beacons[i]->leds[0] = boost::make_shared<BeaconLED>(0, beacons[i + 1].get());
    const ClientSettingsMessage message = settingsWith({{"0", beacons[0]}});
    std::vector<char> payload;
    EXPECT_TRUE(core_testing::runOnStack(std::size_t{1} << 30, [&] { payload = encodeMessage(message); }));
    return payload;
}

// The fault: 4,000 levels (under 1 MiB, one controller frame) made the
// decoder recurse once per pointer until the stack overflowed. Now the
// archive refuses pointers nested past its bound, like any malformed payload.
TEST(DecodeFaults, ParentsNestedThousandsDeepAreAnArchiveError) {
    const std::vector<char> payload = chainedParents(4000);
    ASSERT_LT(payload.size(), std::size_t{1} << 20);
    const auto decoded = decodeMessage(payload);
    const auto* error = dynamic_cast<const InternalErrorMessage*>(decoded.get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, InternalErrorMessage::ErrorInternal);
    EXPECT_EQ(error->text, "Internal Exception");
}

// What loading the message of `payload` throws, or "" when it loads.
std::string loadError(const std::vector<char>& payload) {
    std::istringstream is(std::string(payload.begin() + 3, payload.end()), std::ios::binary);
    ClientSettingsMessage message;
    try {
        static_cast<AbstractMessage&>(message).load(is);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Below the bound such a chain is refused when its first LED finds that its
// parent was not read before it; past the bound the nesting itself is refused.
// The deepest archive our types make (a beacon's LEDs naming the beacon read
// before them) stays far below it and decodes.
TEST(DecodeFaults, TheBoundStopsOnlyNestingThatNoWellFormedMessageHas) {
    const std::size_t bound = vexmark::archive::detail::InputGuard::kMaxPointerDepth;
    const std::string below = loadError(chainedParents(bound / 2 - 4));
    EXPECT_NE(below, "");
    EXPECT_THAT(below, ::testing::Not(::testing::HasSubstr("nested too deep")));
    EXPECT_THAT(loadError(chainedParents(bound / 2)), ::testing::HasSubstr("pointers nested too deep"));

    auto beacon = boost::make_shared<Beacon>("NaturalPoint|T/Device0/1", "1");
    for (int i = 0; i < 3; ++i)
        beacon->leds[static_cast<std::size_t>(i)] = boost::make_shared<BeaconLED>(i, beacon.get());
    const auto decoded = decodeMessage(encodeMessage(settingsWith({{"1", beacon}})));
    ASSERT_EQ(dynamic_cast<const InternalErrorMessage*>(decoded.get()), nullptr);
    const auto& read = dynamic_cast<const Beacon&>(*deviceOf(*decoded).motionSources.at("1"));
    EXPECT_EQ(read.leds[2]->parent, &read);
}

// ------------------------------------------------------------ duplicate keys

// The fault: a device map holding one key twice. The second beacon was
// dropped as a duplicate and freed when decoding ended, while a later LED's
// parent still named it through object tracking (a use after free under
// ASan). The duplicate is still dropped from the map, as before, but lives on
// as long as the map's element of that key, so the LED's parent stays valid.
TEST(DecodeFaults, BeaconDroppedAsADuplicateKeyStaysAliveForTheLedThatNamesIt) {
    auto first = boost::make_shared<Beacon>("NaturalPoint|T/Device0/1", "first");
    auto dropped = boost::make_shared<Beacon>("NaturalPoint|T/Device0/2", "dropped");
    auto later = boost::make_shared<Beacon>("NaturalPoint|T/Device0/3", "later");
    later->leds[1] = boost::make_shared<BeaconLED>(1, dropped.get());
    // Written in key order: key1, key2 (which holds `dropped`), key3, whose
    // LED refers back to `dropped`. Renaming key2 to key1 makes the duplicate.
    std::vector<char> payload = encodeMessage(settingsWith({{"key1", first}, {"key2", dropped}, {"key3", later}}));
    const std::string key2 = "key2";
    const auto at = std::search(payload.begin(), payload.end(), key2.begin(), key2.end());
    ASSERT_NE(at, payload.end());
    ASSERT_EQ(std::search(at + 1, payload.end(), key2.begin(), key2.end()), payload.end());
    at[3] = '1';

    const auto decoded = decodeMessage(payload);
    ASSERT_EQ(dynamic_cast<const InternalErrorMessage*>(decoded.get()), nullptr);
    const auto& sources = deviceOf(*decoded).motionSources;
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources.at("key1")->getName(), "first");  // the first element of a key stays
    const auto& read = dynamic_cast<const Beacon&>(*sources.at("key3"));
    ASSERT_NE(read.leds[1], nullptr);
    const Beacon* parent = read.leds[1]->parent;
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->getName(), "dropped");  // read after decoding ended: alive
    EXPECT_EQ(parent->getPath(), "NaturalPoint|T/Device0/2");
}

// A ConfigMessage whose beacon-properties map holds `count` entries, all
// under one key: written with keys "k000000", "k000001", ... whose digits
// are then all set to 0. The first entry alone has position mode 7.
std::vector<char> configWithOneKeyRepeated(std::size_t count) {
    auto config = boost::make_shared<NaturalPointConfig>();
    for (std::size_t i = 0; i < count; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%06zu", i);
        auto properties = boost::make_shared<BeaconProperties>();
        properties->positionMode = i == 0 ? 7 : 0;
        config->beaconProperties[key] = properties;
    }
    ConfigMessage message;
    message.config = config;
    std::vector<char> payload = encodeMessage(message);
    const std::string prefix = "\x07\0\0\0k"s;  // a key's length and first letter
    auto at = payload.begin();
    while ((at = std::search(at, payload.end(), prefix.begin(), prefix.end())) != payload.end()) {
        at += static_cast<std::ptrdiff_t>(prefix.size());
        std::fill_n(at, 6, '0');
    }
    return payload;
}

// The fault: every entry that a duplicate key dropped was kept alive by a
// link to the entry kept before it, so freeing the map went down the chain
// one call per duplicate; 13,000 of them in one controller frame overflowed
// the stack. Now the stack needed no longer grows with the duplicates: the
// message decodes, and is freed, on a small stack.
TEST(DecodeFaults, ThousandsOfDuplicateKeysNeedNoMoreStackThanOne) {
    const std::vector<char> payload = configWithOneKeyRepeated(13'000);
    ASSERT_LT(payload.size(), std::size_t{1} << 20);  // one controller frame
    ASSERT_TRUE(core_testing::runOnStack(kSmallStack, [&] {
        const auto decoded = decodeMessage(payload);
        ASSERT_EQ(dynamic_cast<const InternalErrorMessage*>(decoded.get()), nullptr);
        const auto& message = dynamic_cast<const ConfigMessage&>(*decoded);
        const auto& config = dynamic_cast<const NaturalPointConfig&>(*message.config);
        ASSERT_EQ(config.beaconProperties.size(), 1u);
        EXPECT_EQ(config.beaconProperties.at("k000000")->positionMode, 7);  // the first entry of a key stays
    }));
}

}  // namespace
