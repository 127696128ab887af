#pragma once
// Text input archive for settings files and the hub's text records: reads the
// text of a boost writer of library version 10 or older; any whitespace
// separates tokens. See export.h for how a class takes part.

#include "core/protocol/archive/detail/guarded_iarchive.h"
#include "core/protocol/archive/detail/map_load.h"
#include "core/protocol/archive/detail/vector_load.h"

#include <boost/archive/basic_text_iarchive.hpp>
#include <boost/archive/basic_text_iprimitive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/item_version_type.hpp>

#include <istream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace vexmark::archive {

class TextIArchive : public boost::archive::basic_text_iprimitive<std::istream>,
                     public detail::GuardedIArchive<TextIArchive, boost::archive::basic_text_iarchive<TextIArchive>> {
    using Primitive = boost::archive::basic_text_iprimitive<std::istream>;
    using Guarded = detail::GuardedIArchive<TextIArchive, boost::archive::basic_text_iarchive<TextIArchive>>;
    friend class boost::archive::detail::interface_iarchive<TextIArchive>;
    friend class boost::archive::basic_text_iarchive<TextIArchive>;
    friend class boost::archive::load_access;

public:
    // Reads and checks the archive header unless `flags` holds no_header.
    explicit TextIArchive(std::istream& is, unsigned int flags = 0);
    ~TextIArchive() override = default;

    // A token that does not read leaves the field as it was: the stream
    // stores 0, a limit or a part of the value before it reports the failure.
    template <class T>
    void load(T& t) {
        T value{};
        Primitive::load(value);
        t = value;
    }
    void load(boost::archive::version_type& t);
    void load(boost::serialization::item_version_type& t);
    void load(std::string& s);
    // boost's readers of legacy formats read counts as native unsigned longs.
    void load(unsigned long& t);

    // The structure hooks boost calls and the input checks are GuardedIArchive's.

private:
    void readHeader();
};

// Vectors: found by argument-dependent lookup from boost's vector
// serialization and preferred to it; vector<bool> stays boost's.
template <class U, class A>
requires(!std::is_same_v<U, bool>) void load(TextIArchive& ar, std::vector<U, A>& t, const unsigned int /*version*/) {
    detail::loadVector(ar, t);
}

// Maps: found the same way; an element that a duplicate key drops keeps its
// pointee alive alongside the element that stays (detail/map_load.h).
template <class K, class V, class C, class A>
void load(TextIArchive& ar, std::map<K, V, C, A>& t, const unsigned int /*version*/) {
    detail::loadMap(ar, t);
}

}  // namespace vexmark::archive

BOOST_SERIALIZATION_REGISTER_ARCHIVE(vexmark::archive::TextIArchive)
