// Reading a CalDataMessage, which nothing in the system writes: the payload
// is written out by hand from the framing rules.

#include "core/protocol/messages/codec.h"
#include "core/protocol/messages/internal_error_message.h"
#include "core/protocol/messages/payload_messages.h"
#include "core/protocol/tests/archive_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace vexmark::protocol;
using vexmark::archive::testing::hexBytes;
using vexmark::archive::testing::kHeaderHex;

// Two fixtures received in the order "B", "A"; "A" has a zoom record, "B"
// neither record; the single record "S" carries only its int32.
//
// Class ids as the archive meets the classes: 0 the message, 1 its base
// part, 2 the fixture container, 3 the container's element version,
// 4 shared_ptr<FixtureCalData>, 5 FixtureCalData, 6 shared_ptr<PanTiltCalData>,
// 7 PanTiltCalData, 8 shared_ptr<ZoomCalData>, 9 ZoomCalData, 10 the
// container's node, 11 shared_ptr<SingleFixtureCalData>,
// 12 SingleFixtureCalData, then one per optional type.
// Object ids: 0 fixture "A", 1 its zoom, 2 its node, 3 fixture "B", 4 its
// node, 5 the container's header node, 6 the single record.
const std::string kPayloadHex =
    "42 00 0a " + kHeaderHex +
    " 00 | 01 00 00 00"                     // message: untracked, class version 1
    " 00 | 00 00 00 00 | 02 00 00 00 'B4'"  // base part
    // The container stores its elements in the order of its first index
    // (by name), then how the random-access index differs from it.
    " 00 | 02 00 00 00"  // container: untracked, class version 2
    " 02 00 00 00"       // count
    " 00 | 01 00 00 00"  // element version: class info only, version 1 (a shared pointer's)
    // element "A"
    " 00 | 01 00 00 00"                   // shared pointer: untracked, version 1
    " 05 00 | 01 | 02 00 00 00"           // new class 5, tracked, class version 2
    " 00 00 00 00"                        // object id 0
    " 01 00 00 00 'A'"                    // fixture
    " 00 | 01 00 00 00 | ff ff"           // panTilt: its pointer's class info, null
    " 00 | 01 00 00 00"                   // zoom: its pointer's class info
    " 09 00 | 01 | 00 00 00 00"           // new class 9, tracked, class version 0
    " 01 00 00 00"                        // object id 1
    " 01 | 00 | 00 00 00 00 00 00 e0 3f"  // true, false, 0.5
    " 01 | 00 00 00 00 | 02 00 00 00"     // its node: tracked, version 0; object id 2
    // element "B"
    " 05 00 | 03 00 00 00"  // class 5 again, object id 3
    " 01 00 00 00 'B'"
    " ff ff | ff ff"  // no panTilt, no zoom
    " 04 00 00 00"    // its node, object id 4
    " 05 00 00 00"    // the header node, object id 5
    // The ordered index stores nothing. The random-access index: "B"
    // displaced to the front, written as its node twice (it has no
    // predecessor), then the end of the run and the end of the index.
    " 0a 00 | 04 00 00 00"  // class 10 reference, object 4
    " 0a 00 | 04 00 00 00"
    " ff ff"
    " ff ff"
    // single
    " 00 | 01 00 00 00"          // shared pointer class info
    " 0c 00 | 01 | 00 00 00 00"  // new class 12, tracked, class version 0
    " 06 00 00 00"               // object id 6
    " 01 00 00 00 'S'"
    " 00 | 00 00 00 00 | 01 | 00 00 00 00 | 07 00 00 00"  // int32: present, item version 0, 7
    " 00 | 00 00 00 00 | 00"                              // int64: its class info, absent
    " 00 | 00 00 00 00 | 00"                              // first double
    " 00 | 00 00 00 00 | 00"                              // first bool
    " 00 00 00 00";                                       // second bool, second double, third and fourth bool

std::unique_ptr<CalDataMessage> load(const std::string& payload) {
    auto message = std::make_unique<CalDataMessage>();
    message->version.clear();
    std::istringstream is(payload.substr(3));
    message->load(is);
    return message;
}

TEST(CalDataMessageRead, ReadsTheHandWrittenPayload) {
    const auto message = load(hexBytes(kPayloadHex));
    EXPECT_EQ(message->version, "B4");

    ASSERT_EQ(message->fixtures.size(), 2u);
    const auto& inOrder = message->fixtures.get<1>();
    EXPECT_EQ(inOrder[0]->fixture, "B");
    EXPECT_EQ(inOrder[1]->fixture, "A");

    const auto& byName = message->fixtures.get<0>();
    const auto a = byName.find("A");
    ASSERT_NE(a, byName.end());
    EXPECT_FALSE((*a)->panTilt);
    ASSERT_TRUE((*a)->zoom);
    EXPECT_TRUE((*a)->zoom->firstFlag);
    EXPECT_FALSE((*a)->zoom->secondFlag);
    EXPECT_EQ((*a)->zoom->value, 0.5);
    const auto b = byName.find("B");
    ASSERT_NE(b, byName.end());
    EXPECT_FALSE((*b)->panTilt);
    EXPECT_FALSE((*b)->zoom);

    ASSERT_TRUE(message->single);
    EXPECT_EQ(message->single->fixture, "S");
    EXPECT_TRUE(message->single->intValue == 7);
    EXPECT_FALSE(message->single->int64Value);
    EXPECT_FALSE(message->single->firstDouble);
    EXPECT_FALSE(message->single->firstBool);
    EXPECT_FALSE(message->single->secondBool);
    EXPECT_FALSE(message->single->secondDouble);
    EXPECT_FALSE(message->single->thirdBool);
    EXPECT_FALSE(message->single->fourthBool);
}

// Class version 0 ends after the fixtures.
TEST(CalDataMessageRead, VersionZeroHasNoSingleRecord) {
    const std::string v0 = "42 00 0a " + kHeaderHex +
                           " 00 | 00 00 00 00"
                           " 00 | 00 00 00 00 | 02 00 00 00 'B4'"
                           " 00 | 02 00 00 00 | 00 00 00 00 | 00 01 00 00 00"  // empty container
                           " 01 | 00 00 00 00 | 00 00 00 00"                   // its header node
                           " ff ff";                                           // random-access index
    const auto message = load(hexBytes(v0));
    EXPECT_EQ(message->version, "B4");
    EXPECT_TRUE(message->fixtures.empty());
    EXPECT_FALSE(message->single);
}

// The same payload reaches no reader through the codec: nothing is
// registered under its key.
TEST(CalDataMessageRead, DecodesToUnknownMessage) {
    const std::string payload = hexBytes(kPayloadHex);
    const std::unique_ptr<AbstractMessage> decoded = decodeMessage(std::vector<char>(payload.begin(), payload.end()));
    const auto* error = dynamic_cast<const InternalErrorMessage*>(decoded.get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, InternalErrorMessage::ErrorUnknownMessage);
    EXPECT_EQ(error->text, "Unrecognized message TYPE: 0 SUBTYPE: 10");
}

}  // namespace
