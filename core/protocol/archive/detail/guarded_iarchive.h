#pragma once
// The input-guard hooks both input archives place between boost's basic
// archive template and the archive itself: boost's engine calls these names on
// the archive's own type, so declaring them here hides boost's versions for
// every input archive alike. The non-template members are defined and
// instantiated for each archive in archives.cpp.

#include "core/protocol/archive/detail/input_guard.h"

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/detail/basic_iarchive.hpp>
#include <boost/archive/detail/iserializer.hpp>
#include <boost/multi_index/detail/index_node_base.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/singleton.hpp>
#include <boost/serialization/type_info_implementation.hpp>

#include <cstdint>
#include <cstring>
#include <streambuf>
#include <type_traits>

namespace vexmark::archive::detail {

// Classes that boost's loader never builds through a pointer: a pointer that
// names one (through its own static type or through the class id of a base
// pointer) must name an object the archive has already read. A
// boost.multi_index container stores its nodes as objects and each view's
// order as tracked pointers to them; the node's load_construct_data throws,
// so for a pointer naming a new node boost would allocate it and never free it.
template <class T>
struct ReferenceOnlyClass : std::false_type {};
template <class V, class A>
struct ReferenceOnlyClass<boost::multi_index::detail::index_node_base<V, A>> : std::true_type {};

// `BasicArchive` is boost's basic_*_iarchive<Archive>; `Archive` derives from
// this class and reads the primitives.
template <class Archive, class BasicArchive>
class GuardedIArchive : public BasicArchive {
public:
    // Archive structure.
    template <class T>
    void load_override(T& t) {
        noteReferenceOnly<std::remove_cv_t<T>>();
        BasicArchive::load_override(t);
    }
    template <class T>
    void load_override(T*& t) {
        using Static = std::remove_cv_t<T>;
        guard_.setPointerStatic(
            &boost::serialization::singleton<
                typename boost::serialization::type_info_implementation<Static>::type>::get_const_instance());
        noteReferenceOnly<Static>();
        BasicArchive::load_override(t);
    }
    // boost's shared pointers load their raw pointer as "px"; such a pointer
    // takes ownership, so it must not alias an object stored by value.
    template <class T>
    void load_override(const boost::serialization::nvp<T*>& t) {
        guard_.setPointerOwning(std::strcmp(t.name(), "px") == 0);
        BasicArchive::load_override(t);
    }
    // Counts are read as 32-bit values in both formats; widths are checked
    // where they are written.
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
    const boost::archive::detail::basic_pointer_iserializer* load_pointer(
        void*& t, const boost::archive::detail::basic_pointer_iserializer* bpis,
        const boost::archive::detail::basic_pointer_iserializer* (*finder)(
            const boost::serialization::extended_type_info&));

protected:
    GuardedIArchive(unsigned int flags, std::streambuf& sb) : BasicArchive(flags), guard_(sb) {}

    // The archives' own primitive readers check lengths against it too.
    InputGuard guard_;

private:
    Archive& archive() { return static_cast<Archive&>(*this); }

    // Every way a class enters the archive's class table (its object, a
    // pointer of its own type) passes here first, before any pointer can
    // name the class by its id.
    template <class T>
    void noteReferenceOnly() {
        if constexpr (ReferenceOnlyClass<T>::value)
            guard_.setReferenceOnly(
                boost::serialization::singleton<boost::archive::detail::iserializer<Archive, T>>::get_const_instance());
    }
};

}  // namespace vexmark::archive::detail
