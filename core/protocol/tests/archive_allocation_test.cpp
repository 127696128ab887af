// A forged element count that the remaining input allows must not make the
// reader allocate more than the input up front.

#include "core/protocol/archive/export.h"
#include "core/protocol/tests/archive_support.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/shared_ptr.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace archive_allocation_test {

// Largest single allocation made through CountingAllocator.
inline std::size_t largestAllocation = 0;

template <class T>
struct CountingAllocator {
    using value_type = T;
    CountingAllocator() = default;
    template <class U>
    CountingAllocator(const CountingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        largestAllocation = std::max(largestAllocation, n * sizeof(T));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <class U>
    bool operator==(const CountingAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using CountedVector = std::vector<T, CountingAllocator<T>>;

struct Tracked {
    std::int32_t value = 0;
    template <class A>
    void serialize(A& ar, const unsigned int) {
        ar& value;
    }
};

}  // namespace archive_allocation_test

VEXMARK_SERIAL_CLASS(archive_allocation_test::Tracked, 0, track_always)

namespace {

using namespace archive_allocation_test;
using vexmark::archive::testing::hexBytes;
using vexmark::archive::testing::kHeaderHex;

using Pointers = CountedVector<boost::shared_ptr<Tracked>>;
using Numbers = CountedVector<double>;

template <class Archive, class T>
void read(const std::string& input) {
    std::istringstream is(input);
    Archive ar(is);
    T value;
    ar >> value;
}

struct Forged {
    const char* name;
    std::string input;
    std::size_t count;        // the forged count
    std::size_t elementSize;  // in memory
    std::function<void(const std::string&)> read;
};

void PrintTo(const Forged& f, std::ostream* os) { *os << f.name; }

const std::string kPadding(1000, '\0');
const std::string kBlanks(1000, ' ');

// Ids: 0 the vector, 1 the shared pointer, 2 Tracked. The second element's
// class id 5 is out of range, so reading stops there with the padding unread.
const Forged kForged[] = {
    {"BinaryPointers",
     hexBytes(kHeaderHex + " 00 | 00 00 00 00"          // vector: untracked, version 0
                           " e8 03 00 00"               // count 1000
                           " 01 00 00 00"               // item version (a shared pointer's)
                           " 00 | 01 00 00 00 | ff ff"  // null
                           " 05 00") +
         kPadding,
     1000, sizeof(boost::shared_ptr<Tracked>), read<vexmark::archive::BinaryIArchive, Pointers>},
    {"BinaryRawNumbers",
     hexBytes(kHeaderHex + " 00 | 00 00 00 00 | e8 03 00 00") + kPadding,  // 1000 bytes, not 1000 doubles
     1000, sizeof(double), read<vexmark::archive::BinaryIArchive, Numbers>},
    {"TextPointers", "22 serialization::archive 10 0 0 1000 1 0 1 -1 5" + kBlanks, 1000,
     sizeof(boost::shared_ptr<Tracked>), read<vexmark::archive::TextIArchive, Pointers>},
};

class ArchiveForgedCount : public ::testing::TestWithParam<Forged> {};

TEST_P(ArchiveForgedCount, AllocatesNoMoreThanTheInput) {
    const Forged& f = GetParam();
    ASSERT_GT(f.count * f.elementSize, f.input.size()) << "the count must be worth forging";
    largestAllocation = 0;
    EXPECT_THROW(f.read(f.input), boost::archive::archive_exception);
    EXPECT_LE(largestAllocation, f.input.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveForgedCount, ::testing::ValuesIn(kForged),
                         [](const auto& info) { return std::string(info.param.name); });

// Elements that take more memory than the rest of the input are still all
// read: the vector grows past its capped reservation.
TEST(ArchiveVectorRead, GrowsPastTheCappedReservation) {
    std::istringstream is(hexBytes(kHeaderHex + " 00 | 00 00 00 00 | 03 00 00 00 | 01 00 00 00"
                                                " 00 | 01 00 00 00 | ff ff"
                                                " 02 00 | 01 | 00 00 00 00 | 00 00 00 00 | 07 00 00 00"
                                                " ff ff"));
    vexmark::archive::BinaryIArchive ar(is);
    Pointers read;
    ar >> read;
    ASSERT_EQ(read.size(), 3u);
    EXPECT_FALSE(read[0]);
    ASSERT_TRUE(read[1]);
    EXPECT_EQ(read[1]->value, 7);
    EXPECT_FALSE(read[2]);
}

}  // namespace
