#pragma once
// Binary input archive for the controller link and the internal output:
// reads what a 32-bit boost writer of library version 10 wrote (4-byte counts
// and string lengths). See export.h for how a class takes part.

#include "core/protocol/archive/detail/guarded_iarchive.h"
#include "core/protocol/archive/detail/map_load.h"
#include "core/protocol/archive/detail/vector_load.h"

#include <boost/archive/basic_binary_iarchive.hpp>
#include <boost/archive/basic_binary_iprimitive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/array_optimization.hpp>

#include <istream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace vexmark::archive {

class BinaryIArchive
    : public boost::archive::basic_binary_iprimitive<BinaryIArchive, char, std::char_traits<char>>,
      public detail::GuardedIArchive<BinaryIArchive, boost::archive::basic_binary_iarchive<BinaryIArchive>> {
    using Primitive = boost::archive::basic_binary_iprimitive<BinaryIArchive, char, std::char_traits<char>>;
    using Guarded = detail::GuardedIArchive<BinaryIArchive, boost::archive::basic_binary_iarchive<BinaryIArchive>>;
    friend class boost::archive::detail::interface_iarchive<BinaryIArchive>;
    friend class boost::archive::basic_binary_iarchive<BinaryIArchive>;
    friend class boost::archive::basic_binary_iprimitive<BinaryIArchive, char, std::char_traits<char>>;
    friend class boost::archive::load_access;

public:
    // Reads and checks the archive header unless `flags` holds no_header.
    explicit BinaryIArchive(std::istream& is, unsigned int flags = 0);
    ~BinaryIArchive() override = default;

    // Primitives.
    template <class T>
    void load(T& t) {
        Primitive::load(t);
    }
    void load(bool& t);
    void load(boost::archive::tracking_type& t);
    // Native longs (boost's readers of legacy formats use them) are 4 bytes
    // from a 32-bit writer; an unsigned one is a count.
    void load(long& t);
    void load(unsigned long& t);
    void load(std::string& s);
    void load(std::wstring&) = delete;  // not portable between the peers

    // The structure hooks boost calls and the input checks are GuardedIArchive's.

private:
    void readHeader();
};

// Vectors: found by argument-dependent lookup from boost's vector
// serialization and preferred to it; vector<bool> stays boost's.
template <class U, class A>
requires(!std::is_same_v<U, bool>) void load(BinaryIArchive& ar, std::vector<U, A>& t, const unsigned int /*version*/) {
    detail::loadVector(ar, t);
}

// Maps: found the same way; an element that a duplicate key drops keeps its
// pointee alive alongside the element that stays (detail/map_load.h).
template <class K, class V, class C, class A>
void load(BinaryIArchive& ar, std::map<K, V, C, A>& t, const unsigned int /*version*/) {
    detail::loadMap(ar, t);
}

}  // namespace vexmark::archive

BOOST_SERIALIZATION_REGISTER_ARCHIVE(vexmark::archive::BinaryIArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(vexmark::archive::BinaryIArchive)
