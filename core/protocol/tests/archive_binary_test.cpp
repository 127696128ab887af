// Binary archive bytes against vectors written out by hand from the framing
// rules of the peers' archive (library version 10, 32-bit writer).

#include "core/protocol/archive/export.h"
#include "core/protocol/archive/optional.h"
#include "core/protocol/tests/archive_support.h"

#include <boost/serialization/base_object.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using vexmark::archive::BinaryIArchive;
using vexmark::archive::BinaryOArchive;
using vexmark::archive::testing::hexBytes;
using vexmark::archive::testing::kHeaderHex;

namespace archive_test {

// Fields are written in the order listed with no padding, which gives kPlainHex its layout after
// the class info: a 4-byte number, a 4-byte length with the characters, then one flag byte.
struct Plain {
    std::uint32_t number = 0;
    std::string text;
    bool flag = false;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& number& text& flag;
    }
};

struct Collections {
    std::vector<std::uint32_t> numbers;
    std::map<std::uint32_t, bool> flags;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& numbers& flags;
    }
};

struct Optionals {
    boost::optional<double> value;
    boost::optional<std::int32_t> other;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& value& other;
    }
};

// Writes version 2, reads up to 3.
struct Versioned {
    // Registered at version 2 but readable up to 3, so this writer never emits b, while the reader
    // takes b from version-3 data and leaves it 0 for older data.
    std::int32_t a = 0;
    std::int32_t b = 0;
    template <class A>
    void serialize(A& ar, const unsigned int version) {
        ar& a;
        if (version >= 3)
            ar& b;
    }
};

// Registered at version 1 with no higher readable version, so data claiming version 2 is refused.
struct Strict {
    std::int32_t a = 0;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& a;
    }
};

// Abstract, so it is only built through a pointer to a derived class; its empty serialize still
// writes class info for the base part.
struct Shape {
    virtual ~Shape() = default;
    virtual double size() const = 0;
    template <class A>
    void serialize(A&, const unsigned int) {}
};

// The base_object call writes Shape's class info (id 3 in kHolderHex) between Circle's object id
// and its radius.
struct Circle : Shape {
    double radius = 0;
    double size() const override { return radius; }
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& boost::serialization::base_object<Shape>(*this);
        ar& radius;
    }
};

// Two pointers to one object exercise tracking: the second is written as a class id and an object
// reference, not as a second Circle.
struct Holder {
    boost::shared_ptr<Shape> first;
    boost::shared_ptr<Shape> second;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& first& second;
    }
};

// Tracked always, so even a Node held by value gets an object id that a pointer could name.
struct Node {
    std::int32_t value = 0;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& value;
    }
};

// The in-place member is written first and takes object id 0, so the pointer's object gets id 1.
struct NodeOwner {
    Node inPlace;
    boost::shared_ptr<Node> pointer;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& inPlace& pointer;
    }
};

}  // namespace archive_test

// These settings show up in the expected bytes: Circle and Node (track_always) have tracking byte
// 01 and an object id after their class info, the others 00; each class info then carries the
// 4-byte version given here.
VEXMARK_SERIAL_CLASS(archive_test::Plain, 0, track_never)
VEXMARK_SERIAL_CLASS(archive_test::Collections, 0, track_never)
VEXMARK_SERIAL_CLASS(archive_test::Optionals, 0, track_never)
VEXMARK_SERIAL_CLASS(archive_test::Versioned, 2, track_never)
VEXMARK_SERIAL_CLASS(archive_test::Strict, 1, track_never)
VEXMARK_SERIAL_CLASS(archive_test::Shape, 0, track_selectively)
VEXMARK_SERIAL_CLASS(archive_test::Circle, 0, track_always)
VEXMARK_SERIAL_CLASS(archive_test::Holder, 0, track_never)
VEXMARK_SERIAL_CLASS(archive_test::Node, 0, track_always)
VEXMARK_SERIAL_CLASS(archive_test::NodeOwner, 0, track_never)
VEXMARK_EXPORT_KEY(archive_test::Circle, "Circle")
VEXMARK_EXPORT_IMPLEMENT(archive_test::Circle)
VEXMARK_CLASS_READS_VERSION(archive_test::Versioned, 3)

namespace {

using namespace archive_test;

// Returns the whole archive, header included, because writeArchive closes the archive before
// taking the string.
template <class T>
std::string writeBinary(const T& value) {
    return vexmark::archive::testing::writeArchive<BinaryOArchive>(value);
}

// Any archive_exception propagates to the caller, which the malformed-input tests rely on.
template <class T>
T readBinary(const std::string& bytes) {
    T value;
    vexmark::archive::testing::readArchive<BinaryIArchive>(bytes, value);
    return value;
}

// 44 bytes in all: class info at 28, number at 33, text length at 37, 'ab' at 41, flag at 43; the
// malformed-plain test patches these offsets.
const std::string kPlainHex = kHeaderHex +
                              " 00 | 00 00 00 00"  // class info: tracking 0, version 0
                              " 07 00 00 00"       // number
                              " 02 00 00 00 'ab'"  // text: 4-byte length
                              " 01";               // flag

// Holder{first = second = Circle(1.5)}.
const std::string kHolderHex = kHeaderHex +
                               " 00 | 00 00 00 00"         // Holder class info (id 0)
                               " 00 | 01 00 00 00"         // shared_ptr<Shape> class info (id 1), version 1
                               " 02 00"                    // class id 2: Circle, first seen
                               " 06 00 00 00 'Circle'"     // its export key
                               " 01 | 00 00 00 00"         // Circle class info: tracked, version 0
                               " 00 00 00 00"              // object id 0
                               " 00 | 00 00 00 00"         // Shape base part class info (id 3)
                               " 00 00 00 00 00 00 f8 3f"  // radius 1.5
                               " 02 00"                    // second pointer: class id 2
                               " 00 00 00 00";             // object reference 0

// The inner scope closes the archive before the stream is read; with nothing saved, only the
// header is written.
TEST(ArchiveBinaryLayout, HeaderIsExactlyTwentyEightBytes) {
    std::ostringstream os;
    { BinaryOArchive ar(os); }
    EXPECT_EQ(os.str(), hexBytes(kHeaderHex));
}

TEST(ArchiveBinaryLayout, PlainFieldsUseFourByteLengths) {
    // Writing and reading are both checked against the same bytes, so the writer and the reader
    // cannot drift apart unnoticed.
    EXPECT_EQ(writeBinary(Plain{7, "ab", true}), hexBytes(kPlainHex));
    const Plain read = readBinary<Plain>(hexBytes(kPlainHex));
    EXPECT_EQ(read.number, 7u);
    EXPECT_EQ(read.text, "ab");
    EXPECT_TRUE(read.flag);
}

// A vector of numbers has no class information and no item version; a map has
// both, and its pair elements their class information once.
TEST(ArchiveBinaryLayout, CollectionsUseFourByteCountsAndItemVersions) {
    Collections c;
    c.numbers = {1, 2};
    c.flags = {{5, true}};
    // After the count the numbers are raw 4-byte values; the single map entry is key 5, then one
    // byte for true.
    const std::string expected = hexBytes(kHeaderHex +
                                          " 00 | 00 00 00 00"  // Collections
                                          " 02 00 00 00"       // vector of numbers: count only

                                          " 01 00 00 00 02 00 00 00"
                                          " 00 | 00 00 00 00"           // map class info
                                          " 01 00 00 00 | 00 00 00 00"  // count, item version 0
                                          " 00 | 00 00 00 00"           // pair class info
                                          " 05 00 00 00 01");
    EXPECT_EQ(writeBinary(c), expected);
    const Collections read = readBinary<Collections>(expected);
    EXPECT_EQ(read.numbers, c.numbers);
    EXPECT_EQ(read.flags, c.flags);
}

TEST(ArchiveBinaryLayout, OptionalHasPresenceByteThenItemVersionAndValue) {
    Optionals o;
    o.value = 1.5;
    const std::string expected = hexBytes(kHeaderHex +
                                          " 00 | 00 00 00 00"  // Optionals
                                          " 00 | 00 00 00 00"  // optional<double>: version 0
                                          " 01 | 00 00 00 00"  // present, item version 0
                                          " 00 00 00 00 00 00 f8 3f"
                                          " 00 | 00 00 00 00"  // optional<int32>
                                          " 00");              // absent: nothing more
    EXPECT_EQ(writeBinary(o), expected);
    const Optionals read = readBinary<Optionals>(expected);
    ASSERT_TRUE(read.value);
    EXPECT_EQ(*read.value, 1.5);
    EXPECT_FALSE(read.other);
}

TEST(ArchiveBinaryLayout, PolymorphicPointerCarriesExportKeyOnceAndSharesObject) {
    Holder h;
    h.first = boost::make_shared<Circle>();
    // The cast is needed because first is a shared_ptr<Shape>; second then shares the same object,
    // so the Circle is written only once.
    static_cast<Circle&>(*h.first).radius = 1.5;
    h.second = h.first;
    EXPECT_EQ(writeBinary(h), hexBytes(kHolderHex));

    const Holder read = readBinary<Holder>(hexBytes(kHolderHex));
    ASSERT_TRUE(read.first);
    EXPECT_DOUBLE_EQ(read.first->size(), 1.5);
    // Equal pointers show that the reader rebuilt one Circle for both references, not two.
    EXPECT_EQ(read.first, read.second);
}

TEST(ArchiveBinaryRead, AcceptsHeaderWithNativeSizes) {
    // The eight extra bytes after the header are a native-size block the reader accepts when it
    // matches a 32-bit writer; the rest is kPlainHex without its 28-byte header.
    const std::string bytes = hexBytes(kHeaderHex + " 04 04 04 08 01 00 00 00") + hexBytes(kPlainHex).substr(28);
    EXPECT_EQ(readBinary<Plain>(bytes).text, "ab");
}

TEST(ArchiveBinaryRead, OlderClassVersionReadsAndNewerIsRejected) {
    // Class info with version 3, then a = 1 and b = 2; since 3 is within the readable limit, b is
    // read too.
    const std::string v3 = hexBytes(kHeaderHex + " 00 | 03 00 00 00 | 01 00 00 00 | 02 00 00 00");
    const Versioned read = readBinary<Versioned>(v3);
    EXPECT_EQ(read.a, 1);
    EXPECT_EQ(read.b, 2);
    // Version 4 is beyond the readable version 3, so the read throws.
    const std::string v4 = hexBytes(kHeaderHex + " 00 | 04 00 00 00 | 01 00 00 00 | 02 00 00 00");
    EXPECT_THROW(readBinary<Versioned>(v4), boost::archive::archive_exception);
    // Strict reads data of its own version 1 but not of version 2.
    EXPECT_EQ(readBinary<Strict>(hexBytes(kHeaderHex + " 00 | 01 00 00 00 | 05 00 00 00")).a, 5);
    EXPECT_THROW(readBinary<Strict>(hexBytes(kHeaderHex + " 00 | 02 00 00 00 | 05 00 00 00")),
                 boost::archive::archive_exception);
}

// Each case carries a name so that PrintTo shows it in test output instead of raw bytes.
struct Malformed {
    const char* name;
    std::string bytes;
};

void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

class ArchiveBinaryMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(ArchiveBinaryMalformed, IsAnArchiveError) {
    EXPECT_THROW(readBinary<Holder>(GetParam().bytes), boost::archive::archive_exception);
}

// Overwrites with.size() bytes starting at at, keeping the length when the patch fits; s is a
// copy, so kHolder stays intact for the next case.
std::string replaced(std::string s, std::size_t at, const std::string& with) {
    return s.replace(at, with.size(), with);
}

const std::string kHolder = hexBytes(kHolderHex);

// Offsets into kHolder: 0 the signature length (0x17 is 23), 4 the signature's first character, 26
// the library version, 28 Holder's tracking byte, 34 the shared_ptr version (02 is newer than 1),
// 38 the first pointer's class id (3 is beyond the next new id 2, 0 names Holder), 40 the export
// key length, 44 the key itself ('Square' has the same length as 'Circle').
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveBinaryMalformed,
    ::testing::Values(Malformed{"SignatureLength23", replaced(kHolder, 0, hexBytes("17"))},
                      Malformed{"SignatureLengthHuge", replaced(kHolder, 0, hexBytes("ff ff ff ff"))},
                      Malformed{"SignatureChanged", replaced(kHolder, 4, "S")},
                      Malformed{"LibraryVersion11", replaced(kHolder, 26, hexBytes("0b 00"))},
                      Malformed{"NativeSizesOf64BitWriter",
                                hexBytes(kHeaderHex + " 04 08 04 08 01 00 00 00") + kHolder.substr(28)},
                      Malformed{"TrackingFlag2", replaced(kHolder, 28, hexBytes("02"))},
                      Malformed{"ClassIdBeyondNext", replaced(kHolder, 38, hexBytes("03 00"))},
                      Malformed{"ClassIdNegative", replaced(kHolder, 38, hexBytes("fe ff"))},
                      Malformed{"ClassIdOfNonPointerClass", replaced(kHolder, 38, hexBytes("00 00"))},
                      Malformed{"UnknownExportKey", replaced(kHolder, 44, "Square")},
                      Malformed{"ExportKeyLengthHuge", replaced(kHolder, 40, hexBytes("ff ff ff 7f"))},
                      Malformed{"SharedPtrVersionNewer", replaced(kHolder, 34, hexBytes("02"))}, Malformed{"Empty", ""},
                      Malformed{"HeaderOnly", kHolder.substr(0, 28)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArchiveBinaryMalformedPlain, BadBoolAndHugeLengthsAreArchiveErrors) {
    // Offsets come from kPlainHex: the last byte is the flag and 37 is the text length; after the
    // length only three bytes remain, so length 4 runs one past the end.
    const std::string good = hexBytes(kPlainHex);
    // flag byte 2
    EXPECT_THROW(readBinary<Plain>(replaced(good, good.size() - 1, hexBytes("02"))), boost::archive::archive_exception);
    // text length 4 GB - 1
    EXPECT_THROW(readBinary<Plain>(replaced(good, 37, hexBytes("ff ff ff ff"))), boost::archive::archive_exception);
    // text length one past the end
    EXPECT_THROW(readBinary<Plain>(replaced(good, 37, hexBytes("04 00 00 00"))), boost::archive::archive_exception);
    // vector count far beyond the input
    Collections c;
    // With one element the vector count sits at offset 33, right after the class info of
    // Collections; 00 00 00 40 turns it into 0x40000000.
    c.numbers = {1};
    std::string coll = writeBinary(c);
    EXPECT_THROW(readBinary<Collections>(replaced(coll, 33, hexBytes("00 00 00 40"))),
                 boost::archive::archive_exception);
}

// Every prefix from empty to one byte short of the full 78 must throw, including cuts inside the
// Circle's own bytes after the pointer has started loading it.
TEST(ArchiveBinaryMalformedPointer, EveryTruncationFailsWithoutLeak) {
    // ASan reports any object left behind by an interrupted pointer load.
    for (std::size_t n = 0; n < kHolder.size(); ++n)
        EXPECT_THROW(readBinary<Holder>(kHolder.substr(0, n)), boost::archive::archive_exception) << "cut at " << n;
}

TEST(ArchiveBinaryMalformedPointer, ReferenceToObjectNotCreatedByPointerIsRejected) {
    NodeOwner owner;
    owner.inPlace.value = 1;
    owner.pointer = boost::make_shared<Node>();
    owner.pointer->value = 2;
    // Offsets: Node's object id at 38, the pointer's class id at 51 and its object id at 53, which
    // is the sum in the replaced call below.
    const std::string good = hexBytes(kHeaderHex +
                                      " 00 | 00 00 00 00"  // NodeOwner
                                      " 01 | 00 00 00 00"  // Node: tracked (id 1)
                                      " 00 00 00 00"       // object id 0
                                      " 01 00 00 00"       // value 1
                                      " 00 | 01 00 00 00"  // shared_ptr<Node> (id 2)
                                      " 01 00"             // class id 1
                                      " 01 00 00 00"       // object id 1: new
                                      " 02 00 00 00");     // value 2
    EXPECT_EQ(writeBinary(owner), good);
    // Read back, the pointer holds a new Node with value 2, separate from the member object.
    EXPECT_EQ(readBinary<NodeOwner>(good).pointer->value, 2);
    // Object id 0 names the member object; a shared pointer must not own it.
    EXPECT_THROW(readBinary<NodeOwner>(replaced(good, 28 + 5 + 5 + 8 + 5 + 2, hexBytes("00 00 00 00"))),
                 boost::archive::archive_exception);
}

}  // namespace
