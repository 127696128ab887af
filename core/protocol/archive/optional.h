#pragma once
// Serialization of boost::optional as the peers' boost (library version 10)
// wrote it: class version 0, a presence byte, then, when present, a 4-byte
// item version (the value type's class version) and the value. Newer boost
// writes class version 1 without the item version, so its own optional
// serialization must never be compiled in next to this one.

#ifdef BOOST_SERIALIZATION_OPTIONAL_HPP_
#error "boost/serialization/optional.hpp writes other bytes; include core/protocol/archive/optional.h only"
#endif
#define BOOST_SERIALIZATION_OPTIONAL_HPP_  // keeps boost's header out from now on

#include <boost/archive/basic_archive.hpp>
#include <boost/optional.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

namespace boost::serialization {

template <class Archive, class T>
void save(Archive& ar, const boost::optional<T>& t, const unsigned int /*version*/) {
    const bool present = t.is_initialized();
    ar << boost::serialization::make_nvp("initialized", present);
    if (present) {
        const item_version_type itemVersion(version<T>::value);
        ar << BOOST_SERIALIZATION_NVP(itemVersion);
        ar << boost::serialization::make_nvp("value", *t);
    }
}

template <class Archive, class T>
void load(Archive& ar, boost::optional<T>& t, const unsigned int /*version*/) {
    bool present = false;
    ar >> boost::serialization::make_nvp("initialized", present);
    if (!present) {
        t.reset();
        return;
    }
    item_version_type itemVersion(0);
    if (boost::serialization::library_version_type(3) < ar.get_library_version())
        ar >> BOOST_SERIALIZATION_NVP(itemVersion);
    T value{};
    ar >> boost::serialization::make_nvp("value", value);
    t = std::move(value);
}

template <class Archive, class T>
void serialize(Archive& ar, boost::optional<T>& t, const unsigned int version) {
    boost::serialization::split_free(ar, t, version);
}

// Class version 0 and never tracked, whatever else is linked.
template <class T>
struct version<boost::optional<T>> {
    typedef mpl::integral_c_tag tag;
    typedef mpl::int_<0> type;
    BOOST_STATIC_CONSTANT(int, value = 0);
};

template <class T>
struct tracking_level<boost::optional<T>> {
    typedef mpl::integral_c_tag tag;
    typedef mpl::int_<track_never> type;
    BOOST_STATIC_CONSTANT(int, value = type::value);
};

}  // namespace boost::serialization
