/*
 * Checks that the calibration records read Boost binary archive bodies that are built by hand,
 * across each of their class versions. Helper functions build the shared parts of each body: the
 * measurement fields, a pan/tilt record up to its third int, and a two-entry fixture set. Each
 * test adds the class information for the version it checks, reads the body with loadBinaryBody
 * and compares the members. Members that a version does not store must keep their constructor
 * defaults, which the last test pins down. Other tests check that each container version of an
 * empty set reads, and that a count reaching the allocator unchecked is refused.
 */
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include <boost/archive/archive_exception.hpp>

#include <gtest/gtest.h>

#include "core/protocol/tests/types_support.h"
#include "core/protocol/types/calibration.h"

namespace {

using types_test::Bytes;
using types_test::loadBinaryBody;

// Little-endian IEEE-754 doubles, eight bytes each, so D0 is 0.0.
const char* const D0 = "00 00 00 00 00 00 00 00";
const char* const D1 = "00 00 00 00 00 00 f0 3f";     // 1.0
const char* const D2 = "00 00 00 00 00 00 00 40";     // 2.0
const char* const D3 = "00 00 00 00 00 00 08 40";     // 3.0
const char* const DHALF = "00 00 00 00 00 00 e0 3f";  // 0.5
// Five bytes in all: one tracking byte, then the class version as four little-endian bytes.
const char* const INFO = "00 00 00 00 00";            // untracked, class version 0
const char* const PTR_INFO = "00 01 00 00 00";        // a shared pointer: class version 1

// The records are only ever read; these archives are written out by hand.

std::string measurementFields() {
    // The value 1.0 comes first. Next are the coefficients as four bare doubles (0, 0, 2, 0), so
    // coefficients[2] is 2.0. Last is the sample vector: a 4-byte count of 2, then 0.5 and 3.0.
    return Bytes()
        .hex(D1)  // value
        .hex(D0)
        .hex(D0)
        .hex(D2)
        .hex(D0)  // coefficients, no count
        .hex("02 00 00 00")
        .hex(DHALF)
        .hex(D3)  // samples: a vector of numbers has no class
                  // information, only the count and raw values
        .str();
}

TEST(CalibrationVersions, Measurement) {
    struct Case {
        const char* version;
        const char* tail;
        bool flag;
        std::int32_t first, second;
    };
    // Each version string is a tracked root header: tracking 1, the class version, then object id
    // 0. The tail holds only what that version adds. Version 2 adds one flag byte, and version 3
    // adds two int32s, where fa ff ff ff is -6 in two's complement. Members that a version lacks
    // keep their defaults of true, -1 and -1.
    const Case cases[] = {
        {"01 01 00 00 00 | 00 00 00 00", "", true, -1, -1},
        {"01 02 00 00 00 | 00 00 00 00", "00", false, -1, -1},
        {"01 03 00 00 00 | 00 00 00 00", "00 | 05 00 00 00 | fa ff ff ff", false, 5, -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // A fresh record for each case, so members that the version does not read still show their
        // constructor values.
        calibration::Measurement read;
        // The header, the fields common to all versions and this version's tail are joined into
        // one body.
        loadBinaryBody(Bytes().hex(c.version).str() + measurementFields() + Bytes().hex(c.tail).str(), read);
        EXPECT_EQ(read.value, 1.0);
        EXPECT_EQ(read.coefficients[2], 2.0);
        EXPECT_EQ(read.samples, (std::vector<double>{0.5, 3.0}));
        EXPECT_EQ(read.flag, c.flag);
        EXPECT_EQ(read.firstNumber, c.first);
        EXPECT_EQ(read.secondNumber, c.second);
    }
}

// A pan/tilt record up to thirdInt, with an empty measurement set:
// the container (class version 2), its count, the element version object
// (class version 1, that of a shared pointer), the header node's position
// (a tracked object) and the random-access index's end mark (a null pointer).
std::string panTiltCommon(bool oneMeasurement) {
    Bytes b;
    b.hex("00 02 00 00 00");
    if (!oneMeasurement) {
        // A count of 0, then the element version object at class version 1.
        b.hex("00 00 00 00").hex("00 01 00 00 00");
        b.hex("01 00 00 00 00 | 01 00 00 00");  // header position, object 1
    } else {
        // Class ids: 0 record, 1 container, 2 element version, 3 pointer, 4 Measurement, 5 node.
        b.hex("01 00 00 00").hex("00 01 00 00 00");
        // The pointer's class information, then class id 4 (Measurement) with tracking 1 and class
        // version 3, then object id 1. Version 3 means the flag and both numbers follow the
        // fields.
        b.hex(PTR_INFO).hex("04 00 | 01 03 00 00 00 | 01 00 00 00").str();
        // After the common fields come the flag byte (true) and the numbers 7 and 8, which the
        // one-measurement test expects.
        b.chars(measurementFields()).hex("01 | 07 00 00 00 | 08 00 00 00");
        b.hex("01 00 00 00 00 | 02 00 00 00");  // the element's node position
        b.hex("03 00 00 00");                   // the header's
    }
    b.hex("ff ff");
    // The first Float3D gives its class information, then a count of 3 and three 4-byte floats.
    b.hex(INFO).hex("03 00 00 00 | 00 00 80 3f | 00 00 00 40 | 00 00 40 40");  // 1, 2, 3
    // The second Float3D has no class information, because the type was already introduced just
    // above.
    b.hex("03 00 00 00 | 00 00 80 bf | 00 00 00 00 | 00 00 00 3f");            // -1, 0, 0.5
    // The ints 11 and 12, then four flag bytes (true, false, true, false), the double 3.0 and
    // thirdInt 13, as the PanTilt assertions expect.
    b.hex("0b 00 00 00 | 0c 00 00 00 | 01 00 01 00").hex(D3).hex("0d 00 00 00");
    return b.str();
}

TEST(CalibrationVersions, PanTilt) {
    // These are the members that class version 7 adds after thirdInt: fourthInt 14 and fifthInt
    // 15, then two Double3D values, then two angle models of two doubles each. Only the first
    // value of each type carries class information.
    const std::string v7Tail = Bytes()
                                   .hex("0e 00 00 00 | 0f 00 00 00")
                                   .hex(INFO)
                                   .hex("03 00 00 00")
                                   .hex(D1)
                                   .hex(D1)
                                   .hex(D1)
                                   .hex("03 00 00 00")
                                   .hex(D2)
                                   .hex(D2)
                                   .hex(D2)
                                   .hex(INFO)
                                   .hex(D1)
                                   .hex(D2)
                                   .hex(D3)
                                   .hex(DHALF)
                                   .str();
    struct Case {
        const char* version;
        std::string tail;
        bool late;
    };
    // Version 3 ends at thirdInt, so the later members stay at zero. Version 7 goes on to read
    // v7Tail.
    const Case cases[] = {
        {"01 03 00 00 00 | 00 00 00 00", "", false},
        {"01 07 00 00 00 | 00 00 00 00", v7Tail, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        calibration::PanTiltCalData read;
        // panTiltCommon(false) gives the empty measurement set, so only the scalar members differ
        // between the cases.
        loadBinaryBody(Bytes().hex(c.version).str() + panTiltCommon(false) + c.tail, read);
        EXPECT_TRUE(read.measurements.empty());
        EXPECT_EQ(read.firstFloatVector, (vexmark::Float3D{{1.0f, 2.0f, 3.0f}}));
        EXPECT_EQ(read.secondFloatVector, (vexmark::Float3D{{-1.0f, 0.0f, 0.5f}}));
        EXPECT_EQ(read.firstInt, 11);
        EXPECT_EQ(read.secondInt, 12);
        EXPECT_TRUE(read.firstFlag);
        EXPECT_FALSE(read.secondFlag);
        EXPECT_TRUE(read.thirdFlag);
        EXPECT_FALSE(read.fourthFlag);
        EXPECT_EQ(read.doubleValue, 3.0);
        EXPECT_EQ(read.thirdInt, 13);
        EXPECT_EQ(read.fourthInt, c.late ? 14 : 0);
        EXPECT_EQ(read.fifthInt, c.late ? 15 : 0);
        EXPECT_EQ(read.firstVector, c.late ? vexmark::Double3D(1, 1, 1) : vexmark::Double3D());
        EXPECT_EQ(read.secondVector, c.late ? vexmark::Double3D(2, 2, 2) : vexmark::Double3D());
        EXPECT_EQ(read.firstAngleModel.firstValue, c.late ? 1.0 : 0.0);
        EXPECT_EQ(read.firstAngleModel.secondValue, c.late ? 2.0 : 0.0);
        EXPECT_EQ(read.secondAngleModel.firstValue, c.late ? 3.0 : 0.0);
        EXPECT_EQ(read.secondAngleModel.secondValue, c.late ? 0.5 : 0.0);
    }
}

TEST(CalibrationRead, PanTiltWithOneMeasurement) {
    calibration::PanTiltCalData read;
    // The measurement set is read at container version 2 with one pointer element, so the node
    // positions of the element and of the header both appear.
    loadBinaryBody(Bytes().hex("01 03 00 00 00 | 00 00 00 00").str() + panTiltCommon(true), read);
    ASSERT_EQ(read.measurements.size(), 1u);
    // The elements are held by pointer, so the single element is dereferenced.
    const auto& m = *read.measurements[0];
    EXPECT_EQ(m.samples, (std::vector<double>{0.5, 3.0}));
    EXPECT_TRUE(m.flag);
    EXPECT_EQ(m.firstNumber, 7);
    EXPECT_EQ(m.secondNumber, 8);
    EXPECT_EQ(read.thirdInt, 13);
}

// Two fixtures, "A" with a zoom record and "B" with neither pointer set.
// Class ids: 0 container, 1 element version, 2 pointer, 3 FixtureCalData,
// 4 pan/tilt pointer, 5 PanTiltCalData, 6 zoom pointer, 7 ZoomCalData, 8 node.
std::string fixtureSet(const char* secondName) {
    // Set class version 2, a count of 2 and the element version object. Then comes the first
    // fixture's pointer class information.
    return Bytes()
        .hex("00 02 00 00 00 | 02 00 00 00 | 00 01 00 00 00")
        .hex(PTR_INFO)
        .hex("03 00 | 01 02 00 00 00 | 00 00 00 00")
        .hex("01 00 00 00 41")
        .hex(PTR_INFO)
        .hex("ff ff")
        .hex(PTR_INFO)
        .hex("07 00 | 01 00 00 00 00 | 01 00 00 00")
        .hex("01 00")
        .hex(DHALF)
        .hex("01 00 00 00 00 | 02 00 00 00")
        .hex("03 00 | 03 00 00 00")
        .hex("01 00 00 00")
        .chars(secondName)
        .hex("ff ff | ff ff")
        .hex("04 00 00 00")
        .hex("05 00 00 00")
        .hex("ff ff")
        .str();
}

TEST(CalibrationRead, FixtureSetIsUniqueByNameInInsertionOrder) {
    calibration::FixtureCalDataSet read;
    loadBinaryBody(fixtureSet("B"), read);
    ASSERT_EQ(read.size(), 2u);
    // Index 1 keeps insertion order, and index 0 is searched by fixture name.
    const auto& ordered = read.get<1>();
    EXPECT_EQ(ordered[0]->fixture, "A");
    EXPECT_EQ(ordered[1]->fixture, "B");
    EXPECT_FALSE(ordered[0]->panTilt);
    ASSERT_TRUE(ordered[0]->zoom);
    EXPECT_TRUE(ordered[0]->zoom->firstFlag);
    EXPECT_FALSE(ordered[0]->zoom->secondFlag);
    EXPECT_EQ(ordered[0]->zoom->value, 0.5);
    EXPECT_FALSE(ordered[1]->zoom);
    EXPECT_EQ(read.get<0>().count("B"), 1u);

    // A second record under the same name cannot enter the set.
    calibration::FixtureCalDataSet duplicate;
    // With "A" given twice, the second insert into the name index fails, and the read throws.
    EXPECT_ANY_THROW(loadBinaryBody(fixtureSet("A"), duplicate));
}

TEST(CalibrationRead, SingleFixtureOptionals) {
    vexmark::protocol::SingleFixtureCalData read;
    // An optional is a presence byte, and when present a 4-byte item version and then the value.
    // Class information comes only before the first optional of each value type. That is why
    // secondBool, secondDouble, thirdBool and fourthBool follow without it.
    loadBinaryBody(Bytes()
                       .hex("01 00 00 00 00 | 00 00 00 00")
                       .hex("01 00 00 00 46")
                       .hex(INFO)
                       .hex("01 00 00 00 00 | 2a 00 00 00")  // int32 42
                       .hex(INFO)
                       .hex("01 00 00 00 00 | fe ff ff ff ff ff ff ff")  // int64 -2
                       .hex(INFO)
                       .hex("00")  // no double
                       .hex(INFO)
                       .hex("01 00 00 00 00 | 01")  // true
                       .hex("00")
                       .hex("01 00 00 00 00")
                       .hex(DHALF)
                       .hex("01 00 00 00 00 | 00")
                       .hex("00")
                       .str(),
                   read);
    EXPECT_EQ(read.fixture, "F");
    EXPECT_TRUE(read.intValue == 42);
    EXPECT_TRUE(read.int64Value == -2LL);
    EXPECT_FALSE(read.firstDouble);
    EXPECT_TRUE(read.firstBool == true);
    EXPECT_FALSE(read.secondBool);
    EXPECT_TRUE(read.secondDouble == 0.5);
    EXPECT_TRUE(read.thirdBool == false);
    EXPECT_FALSE(read.fourthBool);
}

TEST(CalibrationRead, EmptySetAtEachContainerVersion) {
    // Container versions 0 and 1 hold no element version object; version 0
    // stored its count as a 32-bit writer's size_t, 4 bytes.
    const std::string header = "01 00 00 00 00 | 00 00 00 00 | ff ff";
    const std::string cases[] = {
        Bytes().hex("00 00 00 00 00 | 00 00 00 00").hex(header.c_str()).str(),
        Bytes().hex("00 01 00 00 00 | 00 00 00 00").hex(header.c_str()).str(),
        Bytes().hex("00 02 00 00 00 | 00 00 00 00 | 00 01 00 00 00").hex(header.c_str()).str(),
    };
    for (const auto& bytes : cases) {
        calibration::MeasurementSet read;
        // The hex dump is printed only on failure, to show which body did not read.
        EXPECT_NO_THROW(loadBinaryBody(bytes, read)) << types_test::hexDump(bytes);
        EXPECT_TRUE(read.empty());
    }
}

// Refuses any allocation over 1 MiB, so that a count reaching the allocator
// unchecked shows as std::bad_alloc instead of allocating.
template <class T>
struct SmallAllocator {
    using value_type = T;
    SmallAllocator() = default;
    // Converting constructor, so the container can rebind the allocator to its own node type.
    template <class U>
    SmallAllocator(const SmallAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        // The limit is counted in elements. For std::int32_t it is 1048576 / 4 = 262144, and after
        // rebinding it counts nodes.
        if (n > (std::size_t{1} << 20) / sizeof(T))
            throw std::bad_alloc();
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <class U>
    bool operator==(const SmallAllocator<U>&) const noexcept {
        return true;
    }
};

TEST(CalibrationRead, ForgedCountAtContainerVersionZeroIsRejected) {
    // Container version 0 (its count 4 bytes), a count of 0xffffffff and
    // nothing after it: rejected as malformed input before anything is
    // allocated for it.
    using Set =
        boost::multi_index_container<std::int32_t, boost::multi_index::indexed_by<boost::multi_index::random_access<>>,
                                     SmallAllocator<std::int32_t>>;
    Set read;
    EXPECT_THROW(loadBinaryBody(Bytes().hex("00 00 00 00 00 | ff ff ff ff").str(), read),
                 boost::archive::archive_exception);
}

// The defaults that the version tests rely on for members older versions do not store.
TEST(CalibrationDefaults, NewRecords) {
    const calibration::ZoomCalData zoom;
    EXPECT_FALSE(zoom.firstFlag);
    EXPECT_TRUE(zoom.secondFlag);
    EXPECT_EQ(zoom.value, 0.0);
    const calibration::Measurement measurement;
    EXPECT_TRUE(measurement.flag);
    EXPECT_EQ(measurement.firstNumber, -1);
    EXPECT_EQ(measurement.secondNumber, -1);
    const calibration::FixtureCalData fixture;
    EXPECT_FALSE(fixture.panTilt);
    EXPECT_FALSE(fixture.zoom);
}

}  // namespace
