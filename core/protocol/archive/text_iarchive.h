#pragma once
// Text input archive for settings files and the hub's text records: reads the
// text of a boost writer of library version 10 or older; any whitespace
// separates tokens. See export.h for how a class takes part.

#include "core/protocol/archive/detail/input_guard.h"
#include "core/protocol/archive/detail/vector_load.h"

#include <boost/archive/basic_text_iarchive.hpp>
#include <boost/archive/basic_text_iprimitive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/type_info_implementation.hpp>

#include <cstdint>
#include <cstring>
#include <istream>
#include <string>
#include <type_traits>
#include <vector>

namespace vexmark::archive {

class TextIArchive
    : public boost::archive::basic_text_iprimitive<std::istream>,
      public boost::archive::basic_text_iarchive<TextIArchive> {
    using Primitive = boost::archive::basic_text_iprimitive<std::istream>;
    using Base = boost::archive::basic_text_iarchive<TextIArchive>;
    friend class boost::archive::detail::interface_iarchive<TextIArchive>;
    friend class boost::archive::basic_text_iarchive<TextIArchive>;
    friend class boost::archive::load_access;

public:
    // Reads and checks the archive header unless `flags` holds no_header.
    explicit TextIArchive(std::istream& is, unsigned int flags = 0);
    ~TextIArchive() override = default;

    template<class T>
    void load(T& t) { Primitive::load(t); }
    void load(boost::archive::version_type& t);
    void load(boost::serialization::item_version_type& t);
    void load(std::string& s);
    // boost's readers of legacy formats read counts as native unsigned longs.
    void load(unsigned long& t);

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
void load(TextIArchive& ar, std::vector<U, A>& t, const unsigned int /*version*/)
{
    detail::loadVector(ar, t);
}

} // namespace vexmark::archive

BOOST_SERIALIZATION_REGISTER_ARCHIVE(vexmark::archive::TextIArchive)
