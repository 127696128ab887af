/*
 * Checks the zone shapes' strict point test, margin bands and plane-volume intersection against
 * hand-picked cases, then pins the binary and text serialized forms of a zone holding each shape.
 * Fixed shape instances are shared by parameterized suites whose case structs carry a label
 * printed through PrintTo, so each failing row is named. The byte test builds the expected body
 * with Bytes and compares hex dumps. It then reads those bytes back and writes them again,
 * requiring the same body.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "core/protocol/tests/types_support.h"
#include "core/protocol/types/zones.h"

namespace {

using vexmark::data::KeshZoneCylinder;
using vexmark::data::KeshZoneRiser;
using vexmark::data::KeshZoneShape;
using vexmark::data::KeshZoneSphere;
using vexmark::data::PlaneSet;
using V = Eigen::Vector3d;
using P = Eigen::Vector4d;

// As the face cases show, the box runs from the origin to x 2, y 3 and z 4.
const KeshZoneRiser riser(2.0, 3.0, 4.0);
const KeshZoneCylinder cylinder(2.0, 1.0, 3.0);
// As the equator and pole cases show, the spheroid is centred at the origin with radius 2 across
// and 1 along z.
const KeshZoneSphere spheroid(2.0, 1.0);

struct PointCase {
    const char* what;
    const KeshZoneShape* shape;
    V point;
    bool expected;
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.what; }

class ZoneContains : public testing::TestWithParam<PointCase> {};

// Points on any face or curved surface are expected outside, so contains must compare strictly.
TEST_P(ZoneContains, StrictInterior) {
    const auto& c = GetParam();
    EXPECT_EQ(c.shape->contains(c.point), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ZoneContains,
                         testing::Values(PointCase{"riser centre", &riser, V(1, 1, 1), true},
                                         PointCase{"riser near far corner", &riser, V(1.999, 2.999, 3.999), true},
                                         PointCase{"riser face x=0", &riser, V(0, 1, 1), false},
                                         PointCase{"riser face x=width", &riser, V(2, 1, 1), false},
                                         PointCase{"riser face y=depth", &riser, V(1, 3, 1), false},
                                         PointCase{"riser face z=0", &riser, V(1, 1, 0), false},
                                         PointCase{"riser face z=height", &riser, V(1, 1, 4), false},
                                         PointCase{"riser below", &riser, V(1, 1, -0.5), false},
                                         PointCase{"cylinder axis", &cylinder, V(0, 0, 1), true},
                                         PointCase{"cylinder inside ellipse", &cylinder, V(1.2, 0.6, 1), true},
                                         PointCase{"cylinder outside ellipse", &cylinder, V(1.5, 0.7, 1), false},
                                         PointCase{"cylinder on x radius", &cylinder, V(2, 0, 1), false},
                                         PointCase{"cylinder on y radius", &cylinder, V(0, 1, 1), false},
                                         PointCase{"cylinder bottom", &cylinder, V(0, 0, 0), false},
                                         PointCase{"cylinder top", &cylinder, V(0, 0, 3), false},
                                         PointCase{"spheroid centre", &spheroid, V(0, 0, 0), true},
                                         PointCase{"spheroid inside pole", &spheroid, V(0, 0, 0.99), true},
                                         PointCase{"spheroid on pole", &spheroid, V(0, 0, 1), false},
                                         PointCase{"spheroid on equator", &spheroid, V(0, 2, 0), false},
                                         PointCase{"spheroid outside", &spheroid, V(1.5, 0, 0.7), false},
                                         PointCase{"spheroid below", &spheroid, V(0, 0, -1.5), false}));

struct MarginCase {
    const char* what;
    const KeshZoneShape* shape;
    V point;
    double margin;
    bool expected;
};

void PrintTo(const MarginCase& c, std::ostream* os) { *os << c.what; }

class ZoneMargin : public testing::TestWithParam<MarginCase> {};

// Both ends of a band count: a point on the surface and one exactly a margin away are both
// expected inside it.
TEST_P(ZoneMargin, Band) {
    const auto& c = GetParam();
    EXPECT_EQ(c.shape->isWithinMargin(c.point, c.margin), c.expected) << c.what;
}

// A cylinder point counts only when both its elliptic radial measure and its height lie in their
// bands, so a ring beside the side wall or a point above the interior fails. A spheroid point
// counts anywhere in the shell from its surface out to the margin.
INSTANTIATE_TEST_SUITE_P(Shapes, ZoneMargin,
                         testing::Values(
                             // A riser needs all three coordinates in a band, so only corner regions count.
                             MarginCase{"riser beside a face", &riser, V(2.25, 1, 1), 0.5, false},
                             MarginCase{"riser far corner", &riser, V(2.25, 3.25, 4.25), 0.5, true},
                             MarginCase{"riser near corner, band ends", &riser, V(-0.5, -0.5, 0), 0.5, true},
                             MarginCase{"riser mixed bands", &riser, V(-0.25, 3.5, 4), 0.5, true},
                             MarginCase{"riser beyond margin", &riser, V(-0.6, -0.1, -0.1), 0.5, false},
                             MarginCase{"riser inside", &riser, V(1, 1, 1), 0.5, false},
                             MarginCase{"cylinder ring above top", &cylinder, V(2.5, 0, 3.5), 1.0, true},
                             MarginCase{"cylinder surface at bottom", &cylinder, V(2, 0, 0), 1.0, true},
                             MarginCase{"cylinder ring beside side", &cylinder, V(2.5, 0, 1), 1.0, false},
                             MarginCase{"cylinder inside ellipse above", &cylinder, V(1, 0, 3.5), 1.0, false},
                             MarginCase{"cylinder beyond ring", &cylinder, V(3.5, 0, -0.5), 1.0, false},
                             MarginCase{"spheroid shell equator", &spheroid, V(2.5, 0, 0), 1.0, true},
                             MarginCase{"spheroid shell pole", &spheroid, V(0, 0, 1.5), 1.0, true},
                             MarginCase{"spheroid inner surface", &spheroid, V(2, 0, 0), 1.0, true},
                             MarginCase{"spheroid outer surface", &spheroid, V(3, 0, 0), 1.0, true},
                             MarginCase{"spheroid beyond", &spheroid, V(3.1, 0, 0), 1.0, false},
                             MarginCase{"spheroid inside", &spheroid, V(1, 0, 0), 1.0, false}));

// A plane whose inner side is everything.
const P all(0, 0, 0, 1);

// Unused slots default to all, so passing fewer planes adds no limit. A plane (a, b, c, d) keeps
// points where a x + b y + c z + d is positive, so P(1, 0, 0, -1.5) means x > 1.5.
PlaneSet planes(P a, P b = all, P c = all, P d = all, P e = all) { return {a, b, c, d, e}; }

struct VolumeCase {
    const char* what;
    std::shared_ptr<KeshZoneShape> shape;
    PlaneSet planes;
    double step;
    bool expected;
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.what; }

class ZoneVolume : public testing::TestWithParam<VolumeCase> {};

// A step that is zero, negative or NaN, or a shape with a zero extent, is expected to give false.
// A sphere whose radii nearly match is decided without sampling and needs no step.
TEST_P(ZoneVolume, Intersects) {
    const auto& c = GetParam();
    EXPECT_EQ(c.shape->intersectsVolume(c.planes, c.step), c.expected) << c.what;
}

// Several cases share these pointers and only read them.
auto riserPtr = std::make_shared<KeshZoneRiser>(2.0, 3.0, 4.0);
auto cylinderPtr = std::make_shared<KeshZoneCylinder>(2.0, 1.0, 3.0);
// x > 1.5, y > 2.5 and x + y < 3: each plane alone reaches the riser's box,
// together they leave no cell of step 0.5.
const PlaneSet corner = planes(P(1, 0, 0, -1.5), P(0, 1, 0, -2.5), P(-1, -1, 0, 3));

// Cylinder rows: -z - 0.5 > 0 means z < -0.5, under its floor at 0; z > 1.5 lies within its height
// of 3; x < -2.5 lies past its x radius of 2. Radii 1.0 and 1.005 take the ball path while 1.0 and
// 1.02 are sampled, so the same plane 2x - 1.5 > 0 gives opposite results.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ZoneVolume,
    testing::Values(
        VolumeCase{"riser, everything", riserPtr, planes(all), 1.0, true},
        VolumeCase{"riser, box beyond one plane", riserPtr, planes(P(1, 0, 0, -10)), 1.0, false},
        VolumeCase{"riser, slab through it", riserPtr, planes(P(1, 0, 0, -1.5), P(-1, 0, 0, 1.6)), 1.0, true},
        VolumeCase{"riser, no cell in every half space", riserPtr, corner, 0.5, false},
        VolumeCase{"riser, one coarse cell is the box", riserPtr, corner, 10.0, true},
        VolumeCase{"riser, zero step", riserPtr, planes(all), 0.0, false},
        VolumeCase{"riser, negative step", riserPtr, planes(all), -1.0, false},
        VolumeCase{"riser, NaN step", riserPtr, planes(all), std::numeric_limits<double>::quiet_NaN(), false},
        VolumeCase{"riser, flat along x", std::make_shared<KeshZoneRiser>(0.0, 3.0, 4.0), planes(all), 1.0, false},
        VolumeCase{"cylinder, below the floor", cylinderPtr, planes(P(0, 0, -1, -0.5)), 0.5, false},
        VolumeCase{"cylinder, upper half", cylinderPtr, planes(P(0, 0, 1, -1.5)), 0.5, true},
        VolumeCase{"cylinder, left of its box", cylinderPtr, planes(P(-1, 0, 0, -2.5)), 0.5, false},
        // Ball path: the centre's plane value against -radius, coefficients as given
        // (2x - 1.5 > -1 is false at the origin although x > 0.75 cuts the ball).
        VolumeCase{"near-ball, unnormalised plane", std::make_shared<KeshZoneSphere>(1.0, 1.005),
                   planes(P(2, 0, 0, -1.5)), 0.25, false},
        VolumeCase{"near-ball, plane cutting it", std::make_shared<KeshZoneSphere>(1.0, 1.005),
                   planes(P(1, 0, 0, -0.9)), 0.25, true},
        VolumeCase{"near-ball needs no step", std::make_shared<KeshZoneSphere>(1.0, 1.005), planes(all), 0.0, true},
        VolumeCase{"spheroid sampled, same plane", std::make_shared<KeshZoneSphere>(1.0, 1.02),
                   planes(P(2, 0, 0, -1.5)), 0.25, true},
        VolumeCase{"spheroid sampled, beyond", std::make_shared<KeshZoneSphere>(1.0, 1.02), planes(P(1, 0, 0, -1.5)),
                   0.25, false}));

// Serialized forms. A zone as a tracked root object: tracking 1, version 0,
// object id 0; then the two texts, the 16 raw doubles and the shape pointer
// (class id 1), whose class (id 2) is written with its full key.
using types_test::Bytes;
using types_test::hexDump;
using vexmark::data::KeshZone;

// The key holds a four-byte prefix containing zero bytes, followed by the class name; fields is
// the hex of the shape's own doubles in the order the archive holds them.
struct ShapeBytesCase {
    const char* key;
    boost::shared_ptr<KeshZoneShape> shape;
    const char* fields;
};

TEST(ZoneBytes, EachShapeWithItsKey) {
    const ShapeBytesCase cases[] = {
        {"\x1c\0\0\0vexmark::data::KeshZoneRiser", boost::make_shared<KeshZoneRiser>(1.0, 2.0, 0.5),
         "00 00 00 00 00 00 f0 3f | 00 00 00 00 00 00 00 40 | 00 00 00 00 00 00 e0 3f"},
        {"\x1f\0\0\0vexmark::data::KeshZoneCylinder", boost::make_shared<KeshZoneCylinder>(0.5, 1.0, 2.0),
         "00 00 00 00 00 00 e0 3f | 00 00 00 00 00 00 f0 3f | 00 00 00 00 00 00 00 40"},
        {"\x1d\0\0\0vexmark::data::KeshZoneSphere", boost::make_shared<KeshZoneSphere>(2.0, -1.0),
         "00 00 00 00 00 00 00 40 | 00 00 00 00 00 00 f0 bf"},
    };
    for (const auto& c : cases) {
        KeshZone zone;
        zone.firstText = "f";
        zone.secondText = "s";
        // Values 0 to 15 make every slot distinct, so a swapped or shifted element shows up both
        // in the dump and in the read-back comparison.
        for (int i = 0; i < 16; ++i)
            zone.transform[i] = i;
        zone.shape = c.shape;
        Bytes transform;
        // The expected transform copies each double's in-memory bytes, so the test requires the
        // archive to write doubles in the host's own representation.
        for (int i = 0; i < 16; ++i) {
            double v = i;
            transform.chars(std::string(reinterpret_cast<const char*>(&v), 8));
        }
        // strlen would stop at the prefix's zero bytes, so the length is measured from the name
        // after the first four bytes, and those four are added back.
        const std::string key(c.key, 4 + std::char_traits<char>::length(c.key + 4));
        const std::string expected =
            Bytes().hex("01 00 00 00 00 | 00 00 00 00").hex("01 00 00 00 66 | 01 00 00 00 73").str() + transform.str() +
            Bytes()
                .hex("00 01 00 00 00 | 02 00")
                .chars(key)
                .hex("01 00 00 00 00 | 01 00 00 00")
                .hex("00 00 00 00 00")  // the shape's base part
                .hex(c.fields)
                .str();
        // Hex dumps are compared instead of raw strings so a mismatch prints aligned bytes,
        // labelled with the class name.
        const std::string body = types_test::binaryBody(zone);
        EXPECT_EQ(hexDump(body), hexDump(expected)) << key.substr(4);
        // The transform is exactly 128 bytes after the two texts.
        EXPECT_EQ(body.substr(19, 128), transform.str());

        // Reading the hand-built bytes must restore the texts, the transform and the concrete
        // shape type, and writing the result again must give the same body, so load and save agree
        // byte for byte.
        KeshZone read;
        types_test::loadBinaryBody(expected, read);
        EXPECT_EQ(read.firstText, "f");
        EXPECT_EQ(read.secondText, "s");
        EXPECT_TRUE(std::equal(read.transform, read.transform + 16, zone.transform));
        ASSERT_TRUE(read.shape);
        EXPECT_EQ(typeid(*read.shape), typeid(*c.shape));
        EXPECT_EQ(types_test::binaryBody(read), body);
    }
}

TEST(ZoneText, SixteenValuesWithoutCount) {
    KeshZone zone;
    zone.firstText = "f";
    zone.secondText = "s";
    // Steps of 5 set indices 0, 5, 10 and 15 to 1; index 3 then gets 0.1, a value with no exact
    // binary form.
    for (int i = 0; i < 16; i += 5)
        zone.transform[i] = 1.0;
    zone.transform[3] = 0.1;
    zone.shape = boost::make_shared<KeshZoneRiser>(1.0, 2.0, 3.0);
    // Trailing newlines are trimmed before comparing. 0.1 is written with 17 significant digits so
    // that reading it back gives the same double.
    const std::string text = types_test::saveText(zone);
    EXPECT_EQ(text.substr(0, text.find_last_not_of('\n') + 1),
              "22 serialization::archive 10 1 0 0 1 f 1 s "
              "1 0 0 0.10000000000000001 0 1 0 0 0 0 1 0 0 0 0 1 "
              "0 1 2 28 vexmark::data::KeshZoneRiser 1 0 1 0 0 1 2 3");
    KeshZone read;
    types_test::loadText(text, read);
    EXPECT_TRUE(std::equal(read.transform, read.transform + 16, zone.transform));
    // dynamic_cast on a reference throws std::bad_cast if the read shape is not a riser, which
    // fails the test.
    const auto& riser = dynamic_cast<const KeshZoneRiser&>(*read.shape);
    EXPECT_EQ(riser.width, 1.0);
    EXPECT_EQ(riser.depth, 2.0);
    EXPECT_EQ(riser.height, 3.0);
}

}  // namespace
