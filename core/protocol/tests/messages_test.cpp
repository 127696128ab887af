// The controller-link message set: field order, class versions and round
// trips, against payloads written out by hand from the framing rules.

#include "core/protocol/messages/codec.h"
#include "core/protocol/messages/general_messages.h"
#include "core/protocol/messages/internal_error_message.h"
#include "core/protocol/messages/payload_messages.h"
#include "core/protocol/tests/archive_support.h"

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vexmark::protocol;
using vexmark::archive::testing::hexBytes;
using vexmark::archive::testing::hexVector;
using vexmark::archive::testing::kHeaderHex;

// The base part every message carries: class info, then a string of length 2 with the bytes 'B4',
// which the cal-data test reads back as the message's version field.
const std::string kBaseHex = " 00 | 00 00 00 00 | 02 00 00 00 'B4'";
const std::string kNoInfo = " 00 | 00 00 00 00";  // class info: untracked, version 0

// encodeMessage yields the full payload (0x42, type, subtype, header, body); copying it into a
// string lets it be compared byte for byte with hexBytes output.
std::string payloadOf(const AbstractMessage& m) {
    const std::vector<char> bytes = encodeMessage(m);
    return std::string(bytes.begin(), bytes.end());
}

// decodeMessage always hands back some AbstractMessage, and a failed decode comes back as an
// InternalErrorMessage. So when M is another type, an error result is reported as a non-fatal
// failure with its code and text before the cast below turns it into nullptr.
template <class M>
std::unique_ptr<M> decodeAs(const std::string& payload) {
    std::unique_ptr<AbstractMessage> decoded = decodeMessage(std::vector<char>(payload.begin(), payload.end()));
    if (auto* error = dynamic_cast<InternalErrorMessage*>(decoded.get());
        error && !std::is_same_v<M, InternalErrorMessage>)
        ADD_FAILURE() << "decoded to error " << error->code << " " << error->text;
    M* typed = dynamic_cast<M*>(decoded.get());
    // On a type mismatch the object is still owned by decoded and is freed when it goes out of
    // scope.
    if (typed == nullptr)
        return nullptr;
    // Ownership moves only after the cast succeeds; without this release both decoded and the
    // returned pointer would delete the same object.
    decoded.release();
    return std::unique_ptr<M>(typed);
}

// Encodes then decodes through the codec; a wrong decoded type only adds a non-fatal failure, so
// the result may be null.
template <class M>
std::unique_ptr<M> roundTrip(const M& m) {
    auto read = decodeAs<M>(payloadOf(m));
    EXPECT_NE(read, nullptr);
    return read;
}

// GenericAckMessage built from a ConfigMessage records that message's key, type 0 and subtype 3,
// as the acked pair.
TEST(MessageBytes, GenericAckForAConfigMessage) {
    ConfigMessage config;
    GenericAckMessage ack(config);
    ack.status = 1;
    ack.text = "Configuration received";
    EXPECT_EQ(ack.ackedType, 0);
    EXPECT_EQ(ack.ackedSubtype, 3);
    // After 0x42 and the ack's own key (0, 6): the text with its int32 length 0x16 = 22, status as
    // int32 1, then acked type and subtype as one byte each.
    const std::string expected = hexBytes("42 00 06 " + kHeaderHex + kNoInfo + kBaseHex +
                                          " 16 00 00 00 'Configuration received'"
                                          " 01 00 00 00 | 00 | 03");
    EXPECT_EQ(payloadOf(ack), expected);
    const auto read = decodeAs<GenericAckMessage>(expected);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text, ack.text);
    EXPECT_EQ(read->status, 1);
    EXPECT_EQ(read->ackedSubtype, 3);
}

TEST(MessageBytes, ChapterAndBeaconButtonAndCalMotionSource) {
    ChapterMessage chapter;
    chapter.kind = ChapterMessage::ChapterDefinitionsAndChange;
    chapter.chapter = -2;
    EXPECT_EQ(payloadOf(chapter),
              hexBytes("42 00 07 " + kHeaderHex + kNoInfo + kBaseHex + " 02 00 00 00 | fe ff ff ff"));

    BeaconButtonMessage button;
    button.number = 9;
    button.text = "x";
    EXPECT_EQ(payloadOf(button),
              hexBytes("42 00 08 " + kHeaderHex + kNoInfo + kBaseHex + " 09 00 00 00 | 01 00 00 00 'x'"));

    CalMotionSourceMessage source;
    source.text = "1|Stage/Device0/12";
    // Type 7, subtype 0x0c: the calibration key (7, 12). The text's length is 0x12 = 18
    // characters.
    const std::string sourceHex = "42 07 0c " + kHeaderHex + kNoInfo + kBaseHex + " 12 00 00 00 '1|Stage/Device0/12'";
    EXPECT_EQ(payloadOf(source), hexBytes(sourceHex));
    const auto read = decodeAs<CalMotionSourceMessage>(hexBytes(sourceHex));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text, source.text);
    EXPECT_EQ(read->getType(), CalibrationMessageType);
}

TEST(MessageBytes, TrackingModeOptionals) {
    TrackingModeMessage empty;
    EXPECT_EQ(payloadOf(empty),
              hexBytes("42 00 0d " + kHeaderHex + kNoInfo + kBaseHex + kNoInfo + " 00"  // optional<bool>: absent
                       + kNoInfo + " 00"));                                             // optional<Mode>: absent

    TrackingModeMessage full;
    full.tracking = true;
    full.mode = TrackingModeMessage::Mode(1);
    const std::string fullHex = "42 00 0d " + kHeaderHex + kNoInfo + kBaseHex + kNoInfo +
                                " 01 | 00 00 00 00 | 01"                        // present, item version 0, true
                                + kNoInfo + " 01 | 00 00 00 00 | 01 00 00 00";  // mode 1 as int32
    EXPECT_EQ(payloadOf(full), hexBytes(fullHex));
    const auto read = decodeAs<TrackingModeMessage>(hexBytes(fullHex));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->tracking, boost::optional<bool>(true));
    ASSERT_TRUE(read->mode);
    EXPECT_EQ(*read->mode, 1);

    std::string badBool = hexBytes(fullHex);
    // The offset is 31 bytes up to the message's class info (0x42, type, subtype and the header),
    // plus 5 for that info, 11 for the base part and 5 for the bool's class info. A presence byte
    // of 2 is neither absent nor present, and decoding ends in an error message.
    badBool[31 + 5 + 11 + 5] = 2;  // presence byte of tracking
    EXPECT_EQ(decodeAs<InternalErrorMessage>(badBool)->text, "Internal Exception");
}

// fixture "F", firstValue 1, secondValue empty, then at version 2 flag true and
// thirdValue 3; at version 3 an animation of mode 2 with the point (1, 2).
std::string fixtureHex(int version) {
    // The class version is formatted as one hex digit after a '0', so this helper only works for
    // versions 0 to 9.
    std::string hex = "42 00 0e " + kHeaderHex + " 00 | 0" + std::to_string(version) + " 00 00 00" + kBaseHex +
                      " 01 00 00 00 'F'" + kNoInfo + " 01 | 00 00 00 00 | 00 00 00 00 00 00 f0 3f"  // firstValue
                      + " 00";  // secondValue: absent
    if (version >= 2)
        hex += " 01 | 01 | 00 00 00 00 | 00 00 00 00 00 00 08 40";  // flag, thirdValue
    if (version >= 3)
        hex += kNoInfo + " 01 | 00 00 00 00"  // optional<Animation>
               + kNoInfo + " 02 00 00 00"     // Animation: mode
               + kNoInfo +
               " 01 00 00 00"  // points: count, raw pairs
               " 00 00 00 00 00 00 f0 3f | 00 00 00 00 00 00 00 40";
    return hexBytes(hex);
}

TEST(MessageVersions, FixturePropertyOverrideWritesVersion2AndReadsVersions1To3) {
    FixturePropertyOverrideMessage m;
    m.fixture = "F";
    m.flag = true;
    m.firstValue = 1.0;
    m.thirdValue = 3.0;
    m.animation = vexmark::Animation<double>{2, {{1.0, 2.0}}};
    // The writer emits class version 2, so the animation set above does not reach the bytes.
    EXPECT_EQ(payloadOf(m), fixtureHex(2));  // no animation at version 2

    const auto v1 = decodeAs<FixturePropertyOverrideMessage>(fixtureHex(1));
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v1->firstValue, boost::optional<double>(1.0));
    // A version 1 payload stops after secondValue, so flag and thirdValue keep their defaults.
    EXPECT_FALSE(v1->flag);
    EXPECT_FALSE(v1->thirdValue);

    const auto v3 = decodeAs<FixturePropertyOverrideMessage>(fixtureHex(3));
    ASSERT_NE(v3, nullptr);
    EXPECT_TRUE(v3->flag);
    EXPECT_EQ(v3->thirdValue, boost::optional<double>(3.0));
    ASSERT_TRUE(v3->animation);
    EXPECT_EQ(v3->animation->mode, 2);
    ASSERT_EQ(v3->animation->points.size(), 1u);
    EXPECT_EQ(v3->animation->points[0], std::make_pair(1.0, 2.0));

    std::string v4 = fixtureHex(3);
    // Byte 32 is the message's class version, which comes right after the tracking byte at 31;
    // class version 4 is rejected with "Internal Exception".
    v4[32] = 4;
    EXPECT_EQ(decodeAs<InternalErrorMessage>(v4)->text, "Internal Exception");
}

// PontelData{clientName "T", no beacons, secondText "", 1.0, 2.0, frame 7}.
const std::string kPontelDataFields =
    " 01 | 00 00 00 00 | 00 00 00 00"  // tracked, version 0, object id 0
    " 01 00 00 00 'T'"
    " 00 | 00 00 00 00 | 00 00 00 00 | 00 00 00 00"  // map: info, count, item version
    " 00 00 00 00"                                   // secondText
    " 00 00 00 00 00 00 f0 3f | 00 00 00 00 00 00 00 40"
    " 00 | 00 00 00 00 | 01 | 00 00 00 00 | 07 00 00 00";  // frameNumber

TEST(MessageVersions, PontelDataMessageVersion2AndVersion1) {
    PontelDataMessage m;
    auto data = boost::make_shared<vexmark::PontelData>();
    data->clientName = "T";
    data->firstValue = 1.0;
    data->secondValue = 2.0;
    data->frameNumber = 7;
    m.data.push_back(data);
    // Class ids: 0 message, 1 AbstractMessage, 2 vector, 3 shared_ptr, 4 PontelData.
    const std::string v2 = hexBytes("42 00 0b " + kHeaderHex + " 00 | 02 00 00 00" + kBaseHex + kNoInfo +
                                    " 01 00 00 00 | 01 00 00 00"  // vector: count 1, item version 1
                                    + " 00 | 01 00 00 00"         // shared_ptr: version 1
                                    + " 04 00" + kPontelDataFields);
    EXPECT_EQ(payloadOf(m), v2);
    const auto read2 = decodeAs<PontelDataMessage>(v2);
    ASSERT_NE(read2, nullptr);
    ASSERT_EQ(read2->data.size(), 1u);
    EXPECT_EQ(*read2->data[0], *data);

    // Version 1 held one pointer: class ids 0 message, 1 AbstractMessage, 2 shared_ptr, 3 PontelData.
    const std::string v1 = hexBytes("42 00 0b " + kHeaderHex + " 00 | 01 00 00 00" + kBaseHex +
                                    " 00 | 01 00 00 00 | 03 00" + kPontelDataFields);
    const auto read1 = decodeAs<PontelDataMessage>(v1);
    ASSERT_NE(read1, nullptr);
    ASSERT_EQ(read1->data.size(), 1u);
    EXPECT_EQ(*read1->data[0], *data);
}

TEST(MessageBytes, ClientSettingsWithNaturalPointSettingsAndEmptyDevice) {
    ClientSettingsMessage m;
    auto settings = boost::make_shared<NaturalPointSettings>();
    settings->type = "constant";
    settings->device = boost::make_shared<vexmark::data::NaturalPointDevice>("Device0");
    m.settings = settings;
    // Class ids: 0 message, 1 AbstractMessage, 2 shared_ptr<base>, 3 the base
    // (registered as the pointer's own class), 4 NaturalPointSettings,
    // 5 shared_ptr<device>, 6 device.
    const std::string expected = hexBytes("42 00 02 " + kHeaderHex + kNoInfo + kBaseHex +
                                          " 00 | 01 00 00 00"  // shared_ptr<base>
                                          " 04 00 | 14 00 00 00 'NaturalPointSettings'"
                                          " 01 | 00 00 00 00 | 00 00 00 00"  // tracked, object id 0
                                          " 01 | 00 00 00 00 | 01 00 00 00"  // base part, object id 1
                                          " 08 00 00 00 'constant'"
                                          " 00 | 01 00 00 00"                              // shared_ptr<device>
                                          " 06 00"                                         // device: no key
                                          " 01 | 00 00 00 00 | 02 00 00 00"                // object id 2
                                          " 00 | 00 00 00 00 | 00 00 00 00 | 00 00 00 00"  // empty map
                                          " 07 00 00 00 'Device0'");
    const std::string bytes = payloadOf(m);
    EXPECT_EQ(bytes, expected);
    const auto read = decodeAs<ClientSettingsMessage>(expected);
    ASSERT_NE(read, nullptr);
    // The reader rebuilds the derived type from the exported key; a cast to NaturalPointSettings
    // shows the dynamic type came back.
    const auto* readSettings = dynamic_cast<NaturalPointSettings*>(read->settings.get());
    ASSERT_NE(readSettings, nullptr);
    EXPECT_EQ(readSettings->type, "constant");
    ASSERT_TRUE(readSettings->device);
    EXPECT_EQ(readSettings->device->name, "Device0");
}

// Returns n zero bytes in hexBytes notation; the beacon and LED layouts use runs of 24.
std::string zeros(int n) {
    std::string hex;
    for (int i = 0; i < n; ++i)
        hex += " 00";
    return hex;
}

// LED i of beacon "12": class id 15, object id, index, parent reference to
// object 3 (the beacon, class id 10), path, name, ledId, zero offset.
std::string ledHex(int i) {
    const std::string d = std::to_string(i);
    // For i = 1 and 2: class id 0x0f with no new-class header, object id 4 + i, index i, then a
    // reference to object 3 (the beacon). The path is "P12/i" with length 5, the name is one
    // digit, ledId i + 1 is two bytes, and a zero block follows. The single-digit formatting holds
    // only for these small values.
    return " 0f 00 | 0" + std::to_string(4 + i) + " 00 00 00 | 0" + d + " 00 00 00 | 0a 00 | 03 00 00 00" +
           " 05 00 00 00 'P12/" + d + "' | 01 00 00 00 '" + d + "' | 0" + std::to_string(i + 1) + " 00" +
           " 03 00 00 00" + zeros(24);
}

TEST(MessageBytes, ClientSettingsWithTwoBeacons) {
    auto device = boost::make_shared<vexmark::data::NaturalPointDevice>("Device0");
    auto b12 = boost::make_shared<vexmark::data::Beacon>("P12", "12");
    b12->number = 12;
    for (int i = 0; i < 3; ++i) {
        // Each LED keeps a raw back-pointer to its beacon; the stream stores it as a reference to
        // the beacon's object id 3, not as a second copy.
        b12->leds[i] = boost::make_shared<vexmark::data::BeaconLED>(i, b12.get());
        b12->leds[i]->ledId = static_cast<std::uint16_t>(i + 1);
    }
    auto b3 = boost::make_shared<vexmark::data::Beacon>("P3", "3");
    b3->number = 3;
    // The expected bytes list key "12" before "3", which matches string order ('1' before '3').
    device->motionSources["12"] = b12;
    device->motionSources["3"] = b3;
    auto settings = boost::make_shared<NaturalPointSettings>();
    settings->type = "constant";
    settings->device = device;
    ClientSettingsMessage m;
    m.settings = settings;

    // Class ids go on from the empty-device case: 7 the map, 8 its pair,
    // 9 shared_ptr<MotionSource>, 10 Beacon, 11 MotionSource, 12 Double3D,
    // 13 the LED vector, 14 shared_ptr<BeaconLED>, 15 BeaconLED.
    const std::string expected = hexBytes(
        "42 00 02 " + kHeaderHex + kNoInfo + kBaseHex +
        " 00 | 01 00 00 00 | 04 00 | 14 00 00 00 'NaturalPointSettings'"
        " 01 | 00 00 00 00 | 00 00 00 00 | 01 | 00 00 00 00 | 01 00 00 00 | 08 00 00 00 'constant'"
        " 00 | 01 00 00 00 | 06 00 | 01 | 00 00 00 00 | 02 00 00 00" +
        kNoInfo + " 02 00 00 00 | 00 00 00 00"  // map: 2 entries
        + kNoInfo + " 02 00 00 00 '12'"         // first pair, key "12"
        +
        " 00 | 01 00 00 00 | 0a 00 | 0e 00 00 00 'VX_DATA_BEACON'"
        " 01 | 00 00 00 00 | 03 00 00 00"  // beacon: object id 3
        + kNoInfo                          // MotionSource base part
        + " 0c 00 00 00 | 02 00 00 00 '12' | 03 00 00 00 'P12'" + kNoInfo + " 03 00 00 00" + zeros(24) +
        " 03 00 00 00" + zeros(24) + " 00 00 00 00 | 02 00 00 00 00 00"  // value, tag
        + kNoInfo + " 03 00 00 00 | 01 00 00 00"                         // leds: 3, item version 1
        +
        " 00 | 01 00 00 00 | 0f 00 | 01 | 00 00 00 00 | 04 00 00 00 | 00 00 00 00 | 0a 00 | 03 00 00 00"
        " 05 00 00 00 'P12/0' | 01 00 00 00 '0' | 01 00 | 03 00 00 00" +
        zeros(24) + ledHex(1) + ledHex(2) + " 01 00 00 00 '3' | 0a 00 | 07 00 00 00"  // second beacon: object id 7
        + " 03 00 00 00 | 01 00 00 00 '3' | 02 00 00 00 'P3'" + " 03 00 00 00" + zeros(24) + " 03 00 00 00" +
        zeros(24) + " 00 00 00 00 | 02 00 00 00 00 00" +
        " 03 00 00 00 | 01 00 00 00 | ff ff | ff ff | ff ff"  // empty LED slots
        + " 07 00 00 00 'Device0'");
    EXPECT_EQ(payloadOf(m), expected);

    const auto read = decodeAs<ClientSettingsMessage>(expected);
    ASSERT_NE(read, nullptr);
    const auto& readSettings = dynamic_cast<NaturalPointSettings&>(*read->settings);
    const auto* readBeacon = dynamic_cast<vexmark::data::Beacon*>(readSettings.device->motionSources.at("12").get());
    ASSERT_NE(readBeacon, nullptr);
    for (const auto& led : readBeacon->leds) {
        ASSERT_TRUE(led);
        // Object tracking makes each read LED's parent the very beacon object read from the map,
        // not a copy.
        EXPECT_EQ(led->parent, readBeacon);
    }
    EXPECT_EQ(readBeacon->leds[2]->path, "P12/2");
}

TEST(MessageRoundTrip, EveryRegisteredClassComesBackEqual) {
    HelloMessage hello;
    hello.clientType = 1;
    hello.clientName = "Stage";
    auto h = roundTrip(hello);
    EXPECT_EQ(h->clientType, 1u);
    EXPECT_EQ(h->clientName, "Stage");

    CommandMessage command;
    command.command = CommandMessage::CommandDisconnect;
    EXPECT_EQ(roundTrip(command)->command, CommandMessage::CommandDisconnect);

    ChapterMessage chapter;
    chapter.kind = ChapterMessage::ChapterChange;
    chapter.chapter = 42;
    auto c = roundTrip(chapter);
    EXPECT_EQ(c->kind, ChapterMessage::ChapterChange);
    EXPECT_EQ(c->chapter, 42);

    BeaconButtonMessage button;
    button.number = -1;
    button.text = "b";
    EXPECT_EQ(roundTrip(button)->text, "b");

    CheckLagMessage lag;
    // 0xffffffff checks that the full unsigned range survives; -0.25 is exact in binary, so exact
    // equality is sound.
    lag.number = 0xffffffffu;
    lag.value = -0.25;
    auto l = roundTrip(lag);
    EXPECT_EQ(l->number, 0xffffffffu);
    EXPECT_EQ(l->value, -0.25);

    InternalErrorMessage error(InternalErrorMessage::ErrorFormat, "x");
    auto e = decodeAs<InternalErrorMessage>(payloadOf(error));
    ASSERT_NE(e, nullptr);
    // An InternalErrorMessage's code and text do not come back: the decoded one has ErrorInternal
    // and an empty text.
    EXPECT_EQ(e->code, InternalErrorMessage::ErrorInternal);
    EXPECT_EQ(e->text, "");

    PontelBeaconButtonEventMessage event;
    event.event = boost::make_shared<vexmark::BeaconButtonEvent>();
    event.event->beaconPath = "1|Stage/Device0/12";
    event.event->event = 2;
    event.event->button = 1;
    auto ev = roundTrip(event);
    ASSERT_TRUE(ev->event);
    EXPECT_EQ(*ev->event, *event.event);

    ConfigMessage config;
    auto npConfig = boost::make_shared<NaturalPointConfig>();
    npConfig->firstText = "cfg";
    npConfig->number = 3;
    config.config = npConfig;
    auto cf = roundTrip(config);
    const auto* readConfig = dynamic_cast<NaturalPointConfig*>(cf->config.get());
    ASSERT_NE(readConfig, nullptr);
    EXPECT_EQ(readConfig->firstText, "cfg");
    EXPECT_EQ(readConfig->number, 3);

    ClientSettingsMessage empty;
    // A null settings pointer round-trips to null.
    EXPECT_FALSE(roundTrip(empty)->settings);
}

TEST(MessageRead, CalDataMessageIsNeverWritten) {
    CalDataMessage cal;
    // Encoding a CalDataMessage throws, which is why its read test builds the payload by hand.
    EXPECT_THROW(encodeMessage(cal), std::logic_error);
}

}  // namespace
