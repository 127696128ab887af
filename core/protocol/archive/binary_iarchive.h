#pragma once
// Binary input archive for the controller link and the internal output:
// reads what a 32-bit boost writer of library version 10 wrote (4-byte counts
// and string lengths). See export.h for how a class takes part.

#include "core/protocol/archive/detail/input_guard.h"
#include "core/protocol/archive/detail/vector_load.h"

#include <boost/archive/basic_binary_iarchive.hpp>
#include <boost/archive/basic_binary_iprimitive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/array_optimization.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/type_info_implementation.hpp>

#include <cstdint>
#include <cstring>
#include <istream>
#include <string>
#include <type_traits>
#include <vector>

namespace vexmark::archive {

class BinaryIArchive
    : public boost::archive::basic_binary_iprimitive<BinaryIArchive, char, std::char_traits<char>>,
      public boost::archive::basic_binary_iarchive<BinaryIArchive> {
    using Primitive = boost::archive::basic_binary_iprimitive<BinaryIArchive, char, std::char_traits<char>>;
    using Base = boost::archive::basic_binary_iarchive<BinaryIArchive>;
    friend class boost::archive::detail::interface_iarchive<BinaryIArchive>;
    friend class boost::archive::basic_binary_iarchive<BinaryIArchive>;
    friend class boost::archive::basic_binary_iprimitive<BinaryIArchive, char, std::char_traits<char>>;
    friend class boost::archive::load_access;

public:
    // Reads and checks the archive header unless `flags` holds no_header.
    explicit BinaryIArchive(std::istream& is, unsigned int flags = 0);
    ~BinaryIArchive() override = default;

    // Primitives.
    template<class T>
    void load(T& t) { Primitive::load(t); }
    void load(bool& t);
    void load(boost::archive::tracking_type& t);
    // Native longs (boost's readers of legacy formats use them) are 4 bytes
    // from a 32-bit writer; an unsigned one is a count.
    void load(long& t);
    void load(unsigned long& t);
    void load(std::string& s);
    void load(std::wstring&) = delete; // not portable between the peers

    // Archive structure.
    // Widths are checked where they are written (BinaryOArchive).
    template<class T>
    void load_override(T& t) { Base::load_override(t); }
    template<class T>
    void load_override(T*& t)
    {
        using Static = std::remove_cv_t<T>;
        guard_.setPointerStatic(&boost::serialization::singleton<
                                typename boost::serialization::type_info_implementation<Static>::type>::
                                    get_const_instance());
        Base::load_override(t);
    }
    // boost's shared pointers load their raw pointer as "px"; such a pointer
    // takes ownership, so it must not alias an object stored by value.
    template<class T>
    void load_override(const boost::serialization::nvp<T*>& t)
    {
        guard_.setPointerOwning(std::strcmp(t.name(), "px") == 0);
        Base::load_override(t);
    }
    void load_override(boost::serialization::collection_size_type& t);
    void load_override(boost::archive::class_id_type& t);
    void load_override(boost::archive::class_name_type& t);
    void load_override(boost::archive::version_type& t);
    void load_override(boost::archive::object_id_type& t);

    // Input left, and a check that `bytes` more are there before anything
    // is allocated for them.
    std::uint64_t remainingInput() const { return guard_.remaining(); }
    void requireInput(std::uint64_t bytes) const { guard_.requireBytes(bytes); }

    // Hooks that boost's engine calls on the archive's own type.
    void register_basic_serializer(const boost::archive::detail::basic_iserializer& bis);
    void load_object(void* t, const boost::archive::detail::basic_iserializer& bis);
    const boost::archive::detail::basic_pointer_iserializer*
    load_pointer(void*& t, const boost::archive::detail::basic_pointer_iserializer* bpis,
                 const boost::archive::detail::basic_pointer_iserializer* (*finder)(
                     const boost::serialization::extended_type_info&));

private:
    void readHeader();

    detail::InputGuard guard_;
};

// Vectors: found by argument-dependent lookup from boost's vector
// serialization and preferred to it; vector<bool> stays boost's.
template<class U, class A>
    requires(!std::is_same_v<U, bool>)
void load(BinaryIArchive& ar, std::vector<U, A>& t, const unsigned int /*version*/)
{
    detail::loadVector(ar, t);
}

} // namespace vexmark::archive

BOOST_SERIALIZATION_REGISTER_ARCHIVE(vexmark::archive::BinaryIArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(vexmark::archive::BinaryIArchive)
