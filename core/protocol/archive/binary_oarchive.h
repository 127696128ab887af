#pragma once
// Binary output archive for the controller link and the internal output:
// writes what a 32-bit boost writer of library version 10 wrote (28-byte
// header, 4-byte counts and string lengths). See export.h for how a class
// takes part.

#include <boost/archive/basic_binary_oarchive.hpp>
#include <boost/archive/basic_binary_oprimitive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/array_optimization.hpp>
#include <boost/serialization/collection_size_type.hpp>

#include <ostream>
#include <string>
#include <type_traits>

namespace vexmark::archive {

class BinaryOArchive : public boost::archive::basic_binary_oprimitive<BinaryOArchive, char, std::char_traits<char>>,
                       public boost::archive::basic_binary_oarchive<BinaryOArchive> {
    using Primitive = boost::archive::basic_binary_oprimitive<BinaryOArchive, char, std::char_traits<char>>;
    using Base = boost::archive::basic_binary_oarchive<BinaryOArchive>;
    friend class boost::archive::detail::interface_oarchive<BinaryOArchive>;
    friend class boost::archive::basic_binary_oarchive<BinaryOArchive>;
    friend class boost::archive::basic_binary_oprimitive<BinaryOArchive, char, std::char_traits<char>>;
    friend class boost::archive::save_access;

public:
    // Writes the archive header unless `flags` holds no_header.
    explicit BinaryOArchive(std::ostream& os, unsigned int flags = 0);
    ~BinaryOArchive() override = default;

    template <class T>
    void save(const T& t) {
        Primitive::save(t);
    }
    void save(const std::string& s);
    void save(const std::wstring&) = delete;  // not portable between the peers

    template <class T>
    void save_override(const T& t) {
        static_assert(!std::is_same_v<std::remove_cv_t<T>, long> && !std::is_same_v<std::remove_cv_t<T>, unsigned long>,
                      "serialize fixed-width integers only (int64 as long long)");
        Base::save_override(t);
    }
    void save_override(const boost::serialization::collection_size_type& t);
};

}  // namespace vexmark::archive

BOOST_SERIALIZATION_REGISTER_ARCHIVE(vexmark::archive::BinaryOArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(vexmark::archive::BinaryOArchive)
