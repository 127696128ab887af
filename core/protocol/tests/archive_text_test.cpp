// Text archive output against texts written out by hand, and what the reader
// tolerates.

#include "core/protocol/archive/export.h"
#include "core/protocol/archive/optional.h"
#include "core/protocol/tests/archive_support.h"

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/random_access_index.hpp>
#include <boost/multi_index_container.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

using vexmark::archive::TextIArchive;
using vexmark::archive::TextOArchive;

namespace archive_text_test {

struct Numbers {
    double d1 = 0;
    double d2 = 0;
    double d3 = 0;
    float f = 0;
    std::string text;
    boost::optional<double> maybe;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& d1& d2& d3& f& text& maybe;
    }
};

// One field of every primitive kind, none at the value a failed read stores.
struct Fields {
    std::int32_t i = 7;
    std::uint32_t u = 8;
    bool b = false;
    double d = 0.5;
    float f = 1.5f;
    std::string s = "old";
    unsigned char c = 9;
    std::uint64_t big = 10;
    std::int16_t small = 11;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& i& u& b& d& f& s& c& big& small;
    }
};

struct Tracked {
    std::int32_t value = 0;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& value;
    }
};

struct Owner {
    boost::shared_ptr<Tracked> p;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& p;
    }
};

struct Item {
    std::int32_t id = 0;
    std::string name;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& id& name;
    }
};

// Items by value in a container whose indices store node pointers: the
// pointers refer to items stored by value, which the reader must accept.
using ItemSet = boost::multi_index_container<
    Item, boost::multi_index::indexed_by<
              boost::multi_index::ordered_unique<boost::multi_index::member<Item, std::int32_t, &Item::id>>,
              boost::multi_index::random_access<>>>;

struct Catalog {
    ItemSet items;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& items;
    }
};

}  // namespace archive_text_test

VEXMARK_SERIAL_CLASS(archive_text_test::Numbers, 0, track_never)
VEXMARK_SERIAL_CLASS(archive_text_test::Fields, 0, track_never)
VEXMARK_SERIAL_CLASS(archive_text_test::Tracked, 0, track_always)
VEXMARK_SERIAL_CLASS(archive_text_test::Owner, 0, track_never)
VEXMARK_SERIAL_CLASS(archive_text_test::Item, 0, track_never)
VEXMARK_SERIAL_CLASS(archive_text_test::Catalog, 0, track_never)

namespace {

using namespace archive_text_test;

template <class T>
std::string writeText(const T& value) {
    return vexmark::archive::testing::writeArchive<TextOArchive>(value);
}

template <class T>
T readText(const std::string& text) {
    T value;
    vexmark::archive::testing::readArchive<TextIArchive>(text, value);
    return value;
}

const char* const kNumbersText =
    "22 serialization::archive 10 0 0 "
    "0.10000000000000001 1e+20 -2.4999999999999999e-07 0.1 "
    "5 a b c 0 0 1 0 1.5\n";

Numbers sampleNumbers() {
    Numbers n;
    n.d1 = 0.1;
    n.d2 = 1e20;
    n.d3 = -2.5e-7;
    n.f = 0.1f;
    n.text = "a b c";
    n.maybe = 1.5;
    return n;
}

TEST(ArchiveTextLayout, GeneralNotationWithSeventeenAndEightDigits) {
    EXPECT_EQ(writeText(sampleNumbers()), kNumbersText);
}

// Decimal commas in the program's locale must not reach the file.
TEST(ArchiveTextLayout, IgnoresTheStreamLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    std::ostringstream os;
    os.imbue(std::locale(std::locale::classic(), new Comma));
    {
        TextOArchive ar(os);
        ar << sampleNumbers();
    }
    EXPECT_EQ(os.str(), kNumbersText);
}

TEST(ArchiveTextLayout, ObjectIdsStayOnTheLine) {
    Owner o;
    o.p = boost::make_shared<Tracked>();
    o.p->value = 5;
    // Owner: 0 0 (class 0); shared_ptr: 0 1 (class 1); pointer: class id 2
    // (Tracked), its class info 1 0, object id 0, value 5.
    EXPECT_EQ(writeText(o), "22 serialization::archive 10 0 0 0 1 2 1 0 0 5\n");
}

TEST(ArchiveTextRead, AcceptsAnyWhitespaceAndReadsBack) {
    const Numbers n = readText<Numbers>(
        "22 serialization::archive 10\r\n0 0\n0.10000000000000001\t1e+020 "
        "-2.4999999999999999e-07 0.1 5 a b c 0 0 1 0 1.5\r\n");
    EXPECT_EQ(n.d1, 0.1);
    EXPECT_EQ(n.d2, 1e20);
    EXPECT_EQ(n.d3, -2.5e-7);
    EXPECT_EQ(n.f, 0.1f);
    EXPECT_EQ(n.text, "a b c");
    ASSERT_TRUE(n.maybe);
    EXPECT_EQ(*n.maybe, 1.5);
    EXPECT_EQ(readText<Owner>("22 serialization::archive 10 0 0 0 1 2 1 0\n0 5").p->value, 5);
}

// A stream stores 0, a limit or true in the field before it reports a token
// that does not read; the field keeps its value instead. Those read before it
// keep theirs from the text.
TEST(ArchiveTextRead, AFieldThatFailsToReadKeepsItsValue) {
    const std::vector<std::string> good{"1", "2", "1", "0.25", "2.5", "3 new", "4", "5", "6"};
    const std::vector<std::string> bad{"x1", "x", "2", "1e999", "1e39", "99 new", "x", "x", "99999"};
    const Fields old;
    for (std::size_t k = 0; k < good.size(); ++k) {
        std::string text = "22 serialization::archive 10 0 0";
        for (std::size_t n = 0; n < good.size(); ++n)
            text += " " + (n == k ? bad[n] : good[n]);
        SCOPED_TRACE(text);
        Fields read;
        EXPECT_THROW(vexmark::archive::testing::readArchive<TextIArchive>(text, read),
                     boost::archive::archive_exception);
        const std::size_t readBefore = k;
        EXPECT_EQ(read.i, readBefore > 0 ? 1 : old.i);
        EXPECT_EQ(read.u, readBefore > 1 ? 2u : old.u);
        EXPECT_EQ(read.b, readBefore > 2 ? true : old.b);
        EXPECT_EQ(read.d, readBefore > 3 ? 0.25 : old.d);
        EXPECT_EQ(read.f, readBefore > 4 ? 2.5f : old.f);
        EXPECT_EQ(read.s, readBefore > 5 ? "new" : old.s);
        EXPECT_EQ(read.c, readBefore > 6 ? 4 : old.c);
        EXPECT_EQ(read.big, readBefore > 7 ? 5u : old.big);
        EXPECT_EQ(read.small, old.small);
    }
}

template <class OArchive, class IArchive>
Catalog catalogRoundTrip(const Catalog& c) {
    std::stringstream ss;
    {
        OArchive ar(ss);
        ar << c;
    }
    IArchive ar(ss);
    Catalog read;
    ar >> read;
    return read;
}

TEST(ArchiveRead, ContainerWithNodePointersRoundTripsInBothForms) {
    Catalog c;
    c.items.get<1>().push_back(Item{5, "five"});
    c.items.get<1>().push_back(Item{2, "two"});
    c.items.get<1>().push_back(Item{9, "nine"});
    for (const Catalog& read :
         {catalogRoundTrip<TextOArchive, TextIArchive>(c),
          catalogRoundTrip<vexmark::archive::BinaryOArchive, vexmark::archive::BinaryIArchive>(c)}) {
        ASSERT_EQ(read.items.size(), 3u);
        EXPECT_EQ(read.items.get<1>()[0].name, "five");  // insertion order kept
        EXPECT_EQ(read.items.get<1>()[2].id, 9);
        EXPECT_EQ(read.items.get<0>().begin()->id, 2);  // and the key order
    }
}

// The random-access order of a container stores pointers to nodes read
// before. One naming a node never read made boost allocate a node that it
// could not build and never freed (a leak under ASan); the reader now refuses
// it before anything is allocated, in both forms.
TEST(ArchiveRead, NodePointerNamingANodeNotReadIsAnArchiveError) {
    // Empty catalog: Catalog 0 0, container 0 2, count 0, value version 0 0,
    // header node (class 3) 1 0 and object id 0, then the order: -1 (none).
    const std::string text = writeText(Catalog());
    ASSERT_EQ(text, "22 serialization::archive 10 0 0 0 2 0 0 0 1 0 0 -1\n");
    const char* const texts[] = {
        "22 serialization::archive 10 0 0 0 2 0 0 0 1 0 0 3 1",  // object 1, never read
        "22 serialization::archive 10 0 0 0 2 0 0 0 0 0 3",      // node class untracked
    };
    for (const char* malformed : texts)
        EXPECT_THROW(readText<Catalog>(malformed), boost::archive::archive_exception) << malformed;

    // The binary form ends with the order's 2-byte class id -1; class 3,
    // object 1 instead.
    std::string bytes = vexmark::archive::testing::writeArchive<vexmark::archive::BinaryOArchive>(Catalog());
    ASSERT_EQ(bytes.substr(bytes.size() - 2), std::string("\xff\xff"));
    bytes.replace(bytes.size() - 2, 2, std::string("\x03\x00\x01\x00\x00\x00", 6));
    Catalog read;
    EXPECT_THROW(vexmark::archive::testing::readArchive<vexmark::archive::BinaryIArchive>(bytes, read),
                 boost::archive::archive_exception);
}

TEST(ArchiveTextRead, MalformedTextIsAnArchiveError) {
    const char* const cases[] = {
        "22 serialization::archive 11 0 0 0 1 2 1 0 0 5",  // newer library
        "21 serialization::archiv 10 0 0 0 1 2 1 0 0 5",   // other signature
        "22 serialization::archive 10 0 0 0 1 3 1 0 0 5",  // class id out of range
        "22 serialization::archive 10 0 0 0 1 0 1 0 0 5",  // class id of a value class
        "22 serialization::archive 10 0 0 0 1 2 1 1 0 5",  // class version newer
        "22 serialization::archive 10 0 0 0 1 2 1 0 0",    // truncated
        "4000000000 serialization::archive 10",            // length beyond the text
        "",
    };
    for (const char* text : cases)
        EXPECT_THROW(readText<Owner>(text), boost::archive::archive_exception) << text;
    EXPECT_THROW(readText<Numbers>("22 serialization::archive 10 0 0 1 2 3 4 99 abc 0 0 0"),
                 boost::archive::archive_exception);
    EXPECT_THROW(readText<Numbers>("22 serialization::archive 10 0 0 1 2 3 4 0 0 0 2"),
                 boost::archive::archive_exception);  // optional flag 2
    // A container of the oldest version counts in a native size_t.
    EXPECT_THROW(readText<Catalog>("22 serialization::archive 10 0 0 0 0 4000000000 0 0"),
                 boost::archive::archive_exception);
}

}  // namespace
