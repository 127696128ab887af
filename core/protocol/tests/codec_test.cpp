// The message codec and factory against payloads written out by hand.

#include "core/protocol/messages/codec.h"
#include "core/protocol/messages/general_messages.h"
#include "core/protocol/messages/internal_error_message.h"
#include "core/protocol/messages/message_factory.h"
#include "core/protocol/messages/payload_messages.h"
#include "core/protocol/tests/archive_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

using namespace vexmark::protocol;
using vexmark::archive::testing::hexBytes;
using vexmark::archive::testing::hexVector;
using vexmark::archive::testing::kHeaderHex;

// The 51 bytes of a CommandMessage with command 1, as the protocol gives them.
const char* const kCommandHex =
    "42 00 04 16 00 00 00 73 65 72 69 61 6c 69 7a 61 74 69 6f 6e 3a 3a 61 72 63 68 69 76 65 0a 00 "
    "00 00 00 00 00 00 00 00 00 00 02 00 00 00 42 34 01 00 00 00";

// Tracking 0, class version 0, then "B4".
const std::string kBaseHex = " 00 | 00 00 00 00 | 02 00 00 00 'B4'";

// Wraps decodeMessage and only records a non-fatal failure on null, still returning the pointer,
// so each caller's dynamic_cast yields null and its own ASSERT_NE ends the test there.
std::unique_ptr<AbstractMessage> decode(const std::vector<char>& payload) {
    std::unique_ptr<AbstractMessage> message = decodeMessage(payload);
    EXPECT_NE(message, nullptr);
    return message;
}

// Copies the encoded bytes into a std::string so they compare directly with hexBytes results and
// can be sliced by byte offset with substr.
std::string payloadOf(const AbstractMessage& m) {
    const std::vector<char> bytes = encodeMessage(m);
    return std::string(bytes.begin(), bytes.end());
}

// Checks both directions against the same constant: encoding must give exactly these bytes, and
// decoding them must give a CommandMessage with the same command and the version text "B4".
TEST(CodecBytes, CommandMessageIsTheFiftyOneBytesOfTheProtocol) {
    CommandMessage command;
    command.command = CommandMessage::CommandDisconnect;
    EXPECT_EQ(encodeMessage(command), hexVector(kCommandHex));
    // Asserting the length separately tells a constant that lost or gained bytes apart from an
    // encoder that writes different ones.
    ASSERT_EQ(hexVector(kCommandHex).size(), 51u);

    const auto decoded = decode(hexVector(kCommandHex));
    const auto* read = dynamic_cast<const CommandMessage*>(decoded.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->command, CommandMessage::CommandDisconnect);
    EXPECT_EQ(read->version, "B4");
}

// The expected bytes are built in order: marker, type 0 and subtype 0, the shared header, the
// hello's own class version 2, the base part of kBaseHex, then clientType 1 and "Stage" after its
// four-byte length 5. The two substr checks pin the first three bytes and the class version at
// offsets 32 to 35, so a header of another length shows up as a shifted offset.
TEST(CodecBytes, HelloMessageCarriesClassVersionTwoAtBytes32To35) {
    HelloMessage hello;
    hello.clientType = 1;
    hello.clientName = "Stage";
    const std::string expected =
        hexBytes("42 00 00 " + kHeaderHex + " 00 | 02 00 00 00" + kBaseHex + " 01 00 00 00 | 05 00 00 00 'Stage'");
    const std::string bytes = payloadOf(hello);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.substr(0, 3), hexBytes("42 00 00"));
    EXPECT_EQ(bytes.substr(32, 4), hexBytes("02 00 00 00"));
}

// The error message is built with ErrorVersion and "dropped", yet its payload holds neither: only
// the header and five zero bytes. CheckLagMessage has the same prefix and no kBaseHex part; its
// number 3 and value 1.5 follow directly as four and eight little-endian bytes.
TEST(CodecBytes, InternalErrorAndCheckLagCarryNoBasePart) {
    InternalErrorMessage error(InternalErrorMessage::ErrorVersion, "dropped");
    EXPECT_EQ(payloadOf(error), hexBytes("42 00 01 " + kHeaderHex + " 00 | 00 00 00 00"));

    CheckLagMessage lag;
    lag.number = 3;
    lag.value = 1.5;
    const std::string lagHex = "42 00 09 " + kHeaderHex + " 00 | 00 00 00 00 | 03 00 00 00 | 00 00 00 00 00 00 f8 3f";
    EXPECT_EQ(payloadOf(lag), hexBytes(lagHex));

    // Carried by no text, the version always matches: "B5" peers get through.
    const auto decoded = decode(hexVector(lagHex));
    const auto* read = dynamic_cast<const CheckLagMessage*>(decoded.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->number, 3u);
    EXPECT_EQ(read->value, 1.5);
}

// The bytes that ErrorVersion and "dropped" were encoded to in the previous test decode to
// ErrorInternal and an empty text, since neither field travels in the payload.
TEST(CodecBytes, InternalErrorDecodesWithCodeZeroAndEmptyText) {
    const auto decoded = decode(hexVector("42 00 01 " + kHeaderHex + " 00 | 00 00 00 00"));
    const auto* read = dynamic_cast<const InternalErrorMessage*>(decoded.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->code, InternalErrorMessage::ErrorInternal);
    EXPECT_EQ(read->text, "");
}

// Eight extra bytes are spliced in at offset 31 without overwriting anything, giving the layout
// that the test name ascribes to a Boost writer recording native sizes; decoding must still give a
// CommandMessage and not an error.
TEST(CodecBytes, ReadsPayloadOfABoostWriterWithNativeSizes) {
    std::string bytes = hexBytes(kCommandHex);
    bytes.insert(31, hexBytes("04 04 04 08 01 00 00 00"));
    const auto decoded = decode(std::vector<char>(bytes.begin(), bytes.end()));
    ASSERT_NE(dynamic_cast<const CommandMessage*>(decoded.get()), nullptr);
}

// One row of the error table: name labels the gtest instance, payload is the raw input, and code
// and text are the fields the resulting InternalErrorMessage must carry.
struct ErrorCase {
    const char* name;
    std::string payload;
    std::int32_t code;
    std::string text;
};

// Found by argument-dependent lookup, this makes gtest print only the row's name for a failing
// parameter instead of dumping its payload bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class CodecErrors : public ::testing::TestWithParam<ErrorCase> {};

// Whatever type and subtype the bad input claimed, the result must be an InternalErrorMessage
// reporting type 0 and subtype 1.
TEST_P(CodecErrors, GiveInternalErrorMessage) {
    const ErrorCase& c = GetParam();
    const auto decoded = decode(std::vector<char>(c.payload.begin(), c.payload.end()));
    const auto* error = dynamic_cast<const InternalErrorMessage*>(decoded.get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(decoded->getType(), 0);
    EXPECT_EQ(decoded->getSubtype(), 1);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->text, c.text);
}

// Overwrites rather than inserts: with.size() bytes from `at` are replaced, so the payload keeps
// its length. For example, withByte(kCommand, 1, bytes ff fe) changes bytes 1 and 2 and gives
// "TYPE: 255 SUBTYPE: 254".
std::string withByte(std::string s, std::size_t at, const std::string& with) {
    return s.replace(at, with.size(), with);
}

const std::string kCommand = hexBytes(kCommandHex);
// Two chapter payloads that differ only in the version text: "B5" after its length 2, or a length
// of zero with no text. Both must give the version error, so an empty version is refused like a
// different one.
const std::string kChapterB5 = hexBytes("42 00 07 " + kHeaderHex +
                                        " 00 | 00 00 00 00"
                                        " 00 | 00 00 00 00 | 02 00 00 00 'B5' | 01 00 00 00 | 05 00 00 00");
const std::string kChapterEmpty = hexBytes("42 00 07 " + kHeaderHex +
                                           " 00 | 00 00 00 00"
                                           " 00 | 00 00 00 00 | 00 00 00 00 | 01 00 00 00 | 05 00 00 00");
const std::string kFormat = "Incorrect message format";
const std::string kInternal = "Internal Exception";

// Reading the rows: input shorter than three bytes or with a wrong marker gives code 1 and the
// format text; a known key followed by missing or broken archive bytes gives code 0 and the
// internal text; an unregistered type and subtype pair gives code 3 with both numbers printed in
// decimal; a wrong version text gives code 2. Subtype 12 is refused under type 0 because its key
// is registered only under type 7.
INSTANTIATE_TEST_SUITE_P(
    Table, CodecErrors,
    ::testing::Values(
        ErrorCase{"MarkerA", withByte(kCommand, 0, "A"), 1, kFormat}, ErrorCase{"Empty", "", 1, kFormat},
        ErrorCase{"MarkerOnly", "B", 1, kFormat}, ErrorCase{"NoSubtype", "B" + hexBytes("00"), 1, kFormat},
        ErrorCase{"NoArchive", hexBytes("42 00 04"), 0, kInternal},
        ErrorCase{"Subtype5", withByte(kCommand, 2, hexBytes("05")), 3, "Unrecognized message TYPE: 0 SUBTYPE: 5"},
        ErrorCase{"CalData", withByte(kCommand, 2, hexBytes("0a")), 3, "Unrecognized message TYPE: 0 SUBTYPE: 10"},
        ErrorCase{"CalMotionSourceUnderType0", withByte(kCommand, 2, hexBytes("0c")), 3,
                  "Unrecognized message TYPE: 0 SUBTYPE: 12"},
        ErrorCase{"HighKeyInDecimal", withByte(kCommand, 1, hexBytes("ff fe")), 3,
                  "Unrecognized message TYPE: 255 SUBTYPE: 254"},
        ErrorCase{"LocalSettingsNotInCore", withByte(kCommand, 1, hexBytes("64 01")), 3,
                  "Unrecognized message TYPE: 100 SUBTYPE: 1"},
        ErrorCase{"ChapterVersionB5", kChapterB5, 2, "Message version does not match"},
        ErrorCase{"ChapterVersionEmpty", kChapterEmpty, 2, "Message version does not match"},
        ErrorCase{"CutInsideArchive", kCommand.substr(0, 50), 0, kInternal},
        ErrorCase{"SignatureLength23", withByte(kCommand, 3, hexBytes("17")), 0, kInternal},
        ErrorCase{"SignatureChanged", withByte(kCommand, 10, "X"), 0, kInternal},
        ErrorCase{"LibraryVersion11", withByte(kCommand, 29, hexBytes("0b")), 0, kInternal},
        ErrorCase{"MessageClassVersionNewer", withByte(kCommand, 32, hexBytes("01")), 0, kInternal},
        ErrorCase{"VersionTextLength4GB", withByte(kCommand, 41, hexBytes("ff ff ff ff")), 0, kInternal},
        ErrorCase{"VersionTextLengthBeyondEnd", withByte(kCommand, 41, hexBytes("07 00 00 00")), 0, kInternal}),
    [](const auto& info) { return std::string(info.param.name); });

// The vector comparison depends on order, so registeredKeys must list the keys ascending by type
// and then subtype. The gaps at subtypes 5, 10 and 12 under type 0 are the keys that the error
// table expects to be unrecognized.
TEST(Factory, HoldsTheKeysOfTheCoreMessages) {
    // tracker adds (100,1) for its local settings message.
    const std::vector<MessageFactory::Key> expected{{0, 0}, {0, 1}, {0, 2},  {0, 3},  {0, 4},  {0, 6},  {0, 7},
                                                    {0, 8}, {0, 9}, {0, 11}, {0, 13}, {0, 14}, {0, 15}, {7, 12}};
    EXPECT_EQ(MessageFactory::getInstance()->registeredKeys(), expected);
}

// Creators for the factory test, one giving a valid message, one giving null and one giving a
// HelloMessage with version "B3"; none of them reads the stream, so an empty one is enough.
std::unique_ptr<AbstractMessage> makeHello(std::istream&) { return std::make_unique<HelloMessage>(); }
std::unique_ptr<AbstractMessage> makeNothing(std::istream&) { return nullptr; }
std::unique_ptr<AbstractMessage> makeStale(std::istream&) {
    auto m = std::make_unique<HelloMessage>();
    m->version = "B3";
    return m;
}

// Each step reuses a key or adds a new one on a freshly constructed factory. A null result from a
// creator becomes "Incorrect message creation", registering {50, 1} again makes the later creator
// answer, and a message whose version is "B3" is turned into ErrorVersion, so createMessage checks
// what the creator returns.
TEST(Factory, SecondRegistrationReplacesTheFirstAndResultsAreChecked) {
    MessageFactory factory;
    std::istringstream is;
    factory.registerCreator({50, 1}, &makeNothing);
    std::unique_ptr<AbstractMessage> m = factory.createMessage(is, 50, 1);
    ASSERT_NE(dynamic_cast<InternalErrorMessage*>(m.get()), nullptr);
    EXPECT_EQ(static_cast<InternalErrorMessage&>(*m).text, "Incorrect message creation");

    factory.registerCreator({50, 1}, &makeHello);
    m = factory.createMessage(is, 50, 1);
    EXPECT_NE(dynamic_cast<HelloMessage*>(m.get()), nullptr);

    factory.registerCreator({50, 2}, &makeStale);
    m = factory.createMessage(is, 50, 2);
    ASSERT_NE(dynamic_cast<InternalErrorMessage*>(m.get()), nullptr);
    EXPECT_EQ(static_cast<InternalErrorMessage&>(*m).code, InternalErrorMessage::ErrorVersion);
}

// Every proper prefix of each message's encoding must decode to an error: cuts before byte 3 lack
// the marker, type and subtype and give ErrorFormat, and every later cut ends inside the archive
// and gives ErrorInternal. Because n stops at full.size() - 1, the full payload itself is never
// decoded here.
TEST(CodecMalformed, EveryTruncationOfEveryMessageIsAnError) {
    HelloMessage hello;
    hello.clientName = "Stage";
    TrackingModeMessage mode;
    mode.tracking = true;
    mode.mode = TrackingModeMessage::Mode(1);
    FixturePropertyOverrideMessage fixture;
    fixture.fixture = "F";
    fixture.firstValue = 1.0;
    fixture.thirdValue = 3.0;
    PontelDataMessage data;
    data.data.push_back(boost::make_shared<vexmark::PontelData>());
    data.data[0]->clientName = "T";
    data.data[0]->beacons["1|T/Device0/1"] = boost::make_shared<vexmark::PontelBeaconData>();
    data.data[0]->frameNumber = 4;
    PontelBeaconButtonEventMessage button;
    button.event = boost::make_shared<vexmark::BeaconButtonEvent>();
    ClientSettingsMessage settings;
    auto npSettings = boost::make_shared<NaturalPointSettings>();
    npSettings->device = boost::make_shared<vexmark::data::NaturalPointDevice>("Device0");
    auto beacon = boost::make_shared<vexmark::data::Beacon>("P", "1");
    // LEDs 0 and 2 point back at the beacon that holds them, so the encoding carries references to
    // an object that is still being written.
    beacon->leds[0] = boost::make_shared<vexmark::data::BeaconLED>(0, beacon.get());
    beacon->leds[2] = boost::make_shared<vexmark::data::BeaconLED>(2, beacon.get());
    npSettings->device->motionSources["1"] = beacon;
    settings.settings = npSettings;
    ConfigMessage config;
    auto npConfig = boost::make_shared<NaturalPointConfig>();
    auto properties = boost::make_shared<BeaconProperties>();
    npConfig->beaconProperties["1|T/Device0/1"] = properties;
    // The same properties object sits in both maps, so the payload reaches one object twice.
    npConfig->chapterBeaconProperties[4]["1|T/Device0/1"] = properties;
    config.config = npConfig;

    const AbstractMessage* messages[] = {&hello, &mode, &fixture, &data, &button, &settings, &config};
    for (const AbstractMessage* m : messages) {
        const std::vector<char> full = encodeMessage(*m);
        for (std::size_t n = 0; n < full.size(); ++n) {
            const auto decoded = decode(std::vector<char>(full.begin(), full.begin() + n));
            const auto* error = dynamic_cast<const InternalErrorMessage*>(decoded.get());
            ASSERT_NE(error, nullptr) << "subtype " << int{m->getSubtype()} << " cut at " << n;
            EXPECT_EQ(error->code, n < 3 ? InternalErrorMessage::ErrorFormat : InternalErrorMessage::ErrorInternal);
        }
    }
}

}  // namespace
