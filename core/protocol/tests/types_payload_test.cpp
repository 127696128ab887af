/*
 * Pins the exact Boost binary archive bytes of the payload types sent to clients, and checks their
 * text form and round trips. Expected bodies are built from the constants below and compared with
 * binaryBody output as hex dumps, so a mismatch shows as readable hex. loadBinaryBody and loadText
 * read the bodies back. Class information comes only at a type's first appearance, and a tracked
 * root adds tracking 1, a class version and an object id. An optional adds a presence byte and,
 * when present, an item version.
 */
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "core/protocol/tests/types_support.h"
#include "core/protocol/types/payload.h"

namespace {

using types_test::binaryBody;
using types_test::Bytes;
using types_test::hexDump;
using types_test::loadBinaryBody;
using types_test::loadText;
using types_test::saveText;
using vexmark::BeaconButtonEvent;
using vexmark::Double3D;
using vexmark::PontelBeaconData;
using vexmark::PontelData;

// Doubles and floats as their little-endian IEEE bytes.
const char* const D0 = "00 00 00 00 00 00 00 00";
const char* const D1 = "00 00 00 00 00 00 f0 3f";     // 1.0
const char* const D2 = "00 00 00 00 00 00 00 40";     // 2.0
const char* const D3 = "00 00 00 00 00 00 08 40";     // 3.0
const char* const DHALF = "00 00 00 00 00 00 e0 3f";  // 0.5
const char* const DM1 = "00 00 00 00 00 00 f0 bf";    // -1.0

// Class information of a class-typed value at its first appearance:
// tracking 0, class version 0.
const char* const INFO = "00 00 00 00 00";

TEST(PayloadBytes, Double3DIsCountedArray) {
    const std::string expected = Bytes().hex(INFO).hex("03 00 00 00").hex(DHALF).hex(DM1).hex(D2).str();
    EXPECT_EQ(hexDump(binaryBody(Double3D(0.5, -1.0, 2.0))), hexDump(expected));
    // 5 bytes of class information, a 4-byte count and three 8-byte doubles: 5 + 4 + 24 = 33.
    EXPECT_EQ(expected.size(), 5u + 28u);
}

TEST(PayloadBytes, Double3DCountAboveThreeIsRejected) {
    Double3D read;
    const std::string four = Bytes().hex(INFO).hex("04 00 00 00").hex(D1).hex(D1).hex(D1).hex(D1).str();
    // A count of four makes the read throw, rather than filling a three-element value.
    EXPECT_ANY_THROW(loadBinaryBody(four, read));
}

TEST(PayloadBytes, QuaternionWritesNestedVectorXyzw) {
    // Identity: w = 1, x = y = z = 0, stored x, y, z, w.
    const std::string expected = Bytes().hex(INFO).hex(INFO).hex(D0).hex(D0).hex(D0).hex(D1).str();
    EXPECT_EQ(hexDump(binaryBody(Eigen::Quaterniond::Identity())), hexDump(expected));
    // The constructor takes w first; the wire order stays x, y, z, w.
    const std::string ordered = Bytes().hex(INFO).hex(INFO).hex(D1).hex(D2).hex(D3).hex(DHALF).str();
    EXPECT_EQ(hexDump(binaryBody(Eigen::Quaterniond(0.5, 1.0, 2.0, 3.0))), hexDump(ordered));
}

TEST(PayloadBytes, Vector3dIsThreeDoublesWithoutCount) {
    // Unlike Double3D there is no count: just the class information and three doubles.
    const std::string expected = Bytes().hex(INFO).hex(D1).hex(D2).hex(D3).str();
    EXPECT_EQ(hexDump(binaryBody(Eigen::Vector3d(1, 2, 3))), hexDump(expected));
}

// An empty beacon record as a tracked root object: tracking 1, version 3,
// object id 0, then five members, each with its type's class information.
std::string emptyBeaconData() {
    return Bytes()
        .hex("01 03 00 00 00 00 00 00 00")
        .hex(INFO)
        .hex("00")  // position: absent
        .hex(INFO)
        .hex("00")  // orientation: absent
        .hex(INFO)
        .hex("00 00 00 00 | 00 00 00 00")  // ledPositions: count, item version
        .hex(INFO)
        .hex("00 00 00 00 | 00 00 00 00")  // buttons
        .hex(INFO)
        .hex("00")  // battery: absent
        .str();
}

TEST(PayloadBytes, EmptyBeaconDataWritesFiveMembers) {
    const std::string body = binaryBody(PontelBeaconData());
    EXPECT_EQ(hexDump(body), hexDump(emptyBeaconData()));
    // After the 9-byte header come two absent optionals (6 bytes each), two empty maps (13 each)
    // and an absent battery (6): 6 + 6 + 13 + 13 + 6 = 44.
    EXPECT_EQ(body.size(), 9u + 44u);
}

PontelBeaconData fullBeaconData() {
    // Every member holds a value, so each written form appears once: present optionals, a
    // one-entry position map and button 1 pressed.
    PontelBeaconData data;
    data.position = Eigen::Vector3d(1, 2, 3);
    data.orientation = Eigen::Quaterniond::Identity();
    data.ledPositions[0] = Eigen::Vector3d(0.5, -1, 2);
    data.buttons[1] = true;
    data.battery = 50.5f;
    return data;
}

TEST(PayloadBytes, FullBeaconDataInWrittenOrder) {
    const std::string expected = Bytes()
                                     .hex("01 03 00 00 00 00 00 00 00")
                                     // position: present, item version 0, then the vector's class information
                                     .hex(INFO)
                                     .hex("01 00 00 00 00")
                                     .hex(INFO)
                                     .hex(D1)
                                     .hex(D2)
                                     .hex(D3)
                                     // orientation: the quaternion, then its nested 4-vector
                                     .hex(INFO)
                                     .hex("01 00 00 00 00")
                                     .hex(INFO)
                                     .hex(INFO)
                                     .hex(D0)
                                     .hex(D0)
                                     .hex(D0)
                                     .hex(D1)
                                     // ledPositions: one pair; the 3-vector type was already introduced
                                     .hex(INFO)
                                     .hex("01 00 00 00 | 00 00 00 00")
                                     .hex(INFO)
                                     .hex("00 00 00 00")
                                     .hex(DHALF)
                                     .hex(DM1)
                                     .hex(D2)
                                     // buttons: one pair {1: true}
                                     .hex(INFO)
                                     .hex("01 00 00 00 | 00 00 00 00")
                                     .hex(INFO)
                                     .hex("01 00 00 00 | 01")
                                     // battery 50.5f
                                     .hex(INFO)
                                     .hex("01 00 00 00 00 | 00 00 4a 42")
                                     .str();
    EXPECT_EQ(hexDump(binaryBody(fullBeaconData())), hexDump(expected));
}

// Older class versions, read from hand-written data.
TEST(PayloadVersions, BeaconDataVersionConditions) {
    const std::string buttons =
        Bytes().hex(INFO).hex("01 00 00 00 | 00 00 00 00").hex(INFO).hex("02 00 00 00 | 01").str();
    const std::string battery = Bytes().hex(INFO).hex("01 00 00 00 00 | 00 00 c8 42").str();  // 100
    struct Case {
        const char* version;
        std::string fields;
        bool hasBattery;
    };
    // Up to version 2 the body holds only buttons, and battery is added at version 2. Position,
    // orientation and ledPositions stay empty, so those three are read only from version 3 on.
    const Case cases[] = {
        {"00 00 00 00", buttons, false},
        {"01 00 00 00", buttons, false},
        {"02 00 00 00", buttons + battery, true},
    };
    for (const auto& c : cases) {
        PontelBeaconData read;
        // The root header is tracking 1, the case's 4-byte version, then object id 0.
        loadBinaryBody(Bytes().hex("01").hex(c.version).hex("00 00 00 00").str() + c.fields, read);
        SCOPED_TRACE(c.version);
        EXPECT_EQ(read.buttons, (std::map<std::uint32_t, bool>{{2, true}}));
        EXPECT_TRUE(read.ledPositions.empty());
        EXPECT_FALSE(read.position);
        EXPECT_FALSE(read.orientation);
        EXPECT_EQ(read.battery.has_value(), c.hasBattery);
        if (c.hasBattery) {
            EXPECT_EQ(*read.battery, 100.0f);
        }
    }
    // A class version newer than the class's own is an archive error.
    PontelBeaconData newer;
    EXPECT_THROW(loadBinaryBody(
                     Bytes().hex("01 04 00 00 00 | 00 00 00 00").str() + binaryBody(fullBeaconData()).substr(9), newer),
                 boost::archive::archive_exception);

    PontelBeaconData current;
    // The current version reads back to an equal value.
    loadBinaryBody(binaryBody(fullBeaconData()), current);
    EXPECT_TRUE(current == fullBeaconData());
}

TEST(PayloadBytes, PontelDataWithOneBeacon) {
    PontelData data;
    data.clientName = "Stage";
    data.beacons["1|Stage/Device0/12"] = boost::make_shared<PontelBeaconData>();
    data.frameNumber = 42;
    // Class ids: 0 PontelData, 1 the map, 2 its pair, 3 the shared pointer,
    // 4 PontelBeaconData.
    const std::string expected = Bytes()
                                     .hex("01 00 00 00 00 00 00 00 00")  // tracked root, object id 0
                                     .hex("05 00 00 00")
                                     .chars("Stage")
                                     .hex(INFO)
                                     .hex("01 00 00 00 | 00 00 00 00")  // beacons
                                     .hex(INFO)
                                     .hex("12 00 00 00")
                                     .chars("1|Stage/Device0/12")
                                     .hex("00 01 00 00 00")                        // shared pointer, version 1
                                     .hex("04 00 | 01 03 00 00 00 | 01 00 00 00")  // class id 4, object id 1
                                     .str() +
                                 emptyBeaconData().substr(9) +
                                 Bytes()
                                     .hex("00 00 00 00")  // secondText
                                     .hex(D0)
                                     .hex(D0)  // firstValue, secondValue
                                     .hex(INFO)
                                     .hex("01 00 00 00 00 | 2a 00 00 00")  // frameNumber 42
                                     .str();
    EXPECT_EQ(hexDump(binaryBody(data)), hexDump(expected));

    PontelData read;
    loadBinaryBody(expected, read);
    EXPECT_TRUE(read == data);
    data.frameNumber.reset();
    const std::string noFrame = binaryBody(data);
    // Without a frame number, the body ends with the optional's class information and an absent
    // byte: 5 + 1 = 6 bytes.
    EXPECT_EQ(hexDump(noFrame.substr(noFrame.size() - 6)), hexDump(Bytes().hex(INFO).hex("00").str()));
}

TEST(PayloadBytes, ButtonEvent) {
    BeaconButtonEvent event;
    event.beaconPath = "1|Stage/Device0/3";
    event.event = 2;
    event.button = 1;
    // A tracked root at version 0, the path of length 0x11 (17), then event 2 and button 1 as
    // int32s. None of these members carries class information.
    const std::string expected = Bytes()
                                     .hex("01 00 00 00 00 00 00 00 00")
                                     .hex("11 00 00 00")
                                     .chars("1|Stage/Device0/3")
                                     .hex("02 00 00 00 | 01 00 00 00")
                                     .str();
    EXPECT_EQ(hexDump(binaryBody(event)), hexDump(expected));
    BeaconButtonEvent read;
    loadBinaryBody(expected, read);
    EXPECT_EQ(read, event);
}

TEST(PayloadBytes, AnimationPointsAreRawPairs) {
    vexmark::Animation<double> animation;
    animation.mode = 2;
    animation.points = {{1.0, 2.0}};
    // The vector has class information like any class-typed member, but as
    // a vector of number pairs it is then the count and the raw values: no
    // item version and no pair class information.
    const std::string expected =
        Bytes().hex(INFO).hex("02 00 00 00").hex(INFO).hex("01 00 00 00").hex(D1).hex(D2).str();
    EXPECT_EQ(hexDump(binaryBody(animation)), hexDump(expected));
    vexmark::Animation<double> read;
    loadBinaryBody(expected, read);
    EXPECT_EQ(read, animation);
}

TEST(PayloadBytes, ReadOnlyValueTypes) {
    vexmark::Float3D floats;
    // Float3D uses the same counted form as Double3D, with 4-byte floats.
    loadBinaryBody(Bytes().hex(INFO).hex("03 00 00 00 | 00 00 80 3f | 00 00 00 40 | 00 00 00 bf").str(), floats);
    EXPECT_EQ(floats, (vexmark::Float3D{{1.0f, 2.0f, -0.5f}}));
    vexmark::FixtureAngleDMXModel<double> model;
    // The angle model is two bare doubles with no count.
    loadBinaryBody(Bytes().hex(INFO).hex(D3).hex(DHALF).str(), model);
    EXPECT_EQ(model.firstValue, 3.0);
    EXPECT_EQ(model.secondValue, 0.5);
}

TEST(PayloadText, Double3DUsesSeventeenDigitsGeneralNotation) {
    const std::string text = saveText(Double3D(0.1, 1e20, -2.5e-7));
    // After the header come class information 0 0, the count 3 and the values at 17 significant
    // digits. So 0.1 prints as 0.10000000000000001 and reads back exactly. The trailing newline is
    // trimmed before comparing.
    EXPECT_EQ(text.substr(0, text.find_last_not_of('\n') + 1),
              "22 serialization::archive 10 0 0 3 0.10000000000000001 1e+20 -2.4999999999999999e-07");
    Double3D read;
    loadText(text, read);
    EXPECT_EQ(read, Double3D(0.1, 1e20, -2.5e-7));
    // Any whitespace between tokens is accepted.
    loadText("22 serialization::archive 10\n0\r\n0 3 1.5\t0 -1e+020", read);
    EXPECT_EQ(read, Double3D(1.5, 0, -1e20));
}

TEST(PayloadText, EigenTypes) {
    // The constructor takes w first (w 1, x 0, y 0.5, z 0). After two class information pairs, the
    // text stores x y z w as 0 0.5 0 1.
    const std::string text = saveText(Eigen::Quaterniond(1.0, 0.0, 0.5, 0.0));
    EXPECT_EQ(text.substr(0, text.find_last_not_of('\n') + 1), "22 serialization::archive 10 0 0 0 0 0 0.5 0 1");
    // Starts from all zeros, so the check sees the values that were read rather than a default
    // identity.
    Eigen::Quaterniond read(0, 0, 0, 0);
    loadText(text, read);
    EXPECT_EQ(read.coeffs(), Eigen::Quaterniond(1.0, 0.0, 0.5, 0.0).coeffs());
    Eigen::Vector3d v;
    loadText(saveText(Eigen::Vector3d(1.25, -2, 3e-9)), v);
    EXPECT_EQ(v, Eigen::Vector3d(1.25, -2, 3e-9));
}

TEST(PayloadRoundTrip, BinaryAndTextEqualValues) {
    // Two beacons (one full, one empty) and every scalar set, passed through both the binary and
    // the text archive.
    PontelData data;
    data.clientName = "Stage";
    data.beacons["1|Stage/Device0/12"] = boost::make_shared<PontelBeaconData>(fullBeaconData());
    data.beacons["1|Stage/Device0/3"] = boost::make_shared<PontelBeaconData>();
    data.secondText = "x";
    data.firstValue = 1.5;
    data.secondValue = -2.25;
    data.frameNumber = 7;
    PontelData binary;
    loadBinaryBody(binaryBody(data), binary);
    EXPECT_TRUE(binary == data);
    PontelData text;
    loadText(saveText(data), text);
    EXPECT_TRUE(text == data);
}

}  // namespace
