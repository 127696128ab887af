#pragma once
// How a class takes part in our archives (BinaryOArchive, BinaryIArchive,
// TextOArchive, TextIArchive):
//
//   1. Give it an ordinary boost `serialize` (member or free, split or not),
//      with base parts through boost::serialization::base_object. Use
//      fixed-width integers only; spell a 64-bit integer `long long`.
//      For boost::optional members include core/protocol/archive/optional.h,
//      never boost/serialization/optional.hpp.
//   2. Next to the class, at global scope, pin its class version and tracking
//      so that the bytes do not depend on what else is linked:
//          VEXMARK_SERIAL_CLASS(ns::Type, 3, track_always)   // held by pointers
//          VEXMARK_SERIAL_CLASS(ns::Value, 0, track_never)   // values only
//      Abstract bases that sit behind shared pointers keep the default:
//          VEXMARK_SERIAL_CLASS(ns::AbstractBase, 0, track_selectively)
//   3. A polymorphic class written through a base pointer gets an export key
//      in its header and, in exactly one .cpp, its implementation:
//          VEXMARK_EXPORT_KEY(ns::Type, "TypeKey")        // header
//          VEXMARK_EXPORT_IMPLEMENT(ns::Type)             // .cpp
//      Every object file that includes the header refers to a symbol that
//      VEXMARK_EXPORT_IMPLEMENT defines, so a plain static link always takes
//      the implementation (and its registration) along: no whole-archive
//      linking is needed.
//   4. Reading an archive whose class version is newer than the class's own
//      is an error; a class that knows how to read a newer version says so
//      in its header, next to step 2:
//          VEXMARK_CLASS_READS_VERSION(ns::Type, 3)

#include "core/protocol/archive/binary_iarchive.h"
#include "core/protocol/archive/binary_oarchive.h"
#include "core/protocol/archive/text_iarchive.h"
#include "core/protocol/archive/text_oarchive.h"

#include <boost/preprocessor/cat.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/singleton.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/type_info_implementation.hpp>
#include <boost/serialization/version.hpp>

#define VEXMARK_SERIAL_CLASS(T, VERSION, TRACKING) \
    BOOST_CLASS_VERSION(T, VERSION)                \
    BOOST_CLASS_TRACKING(T, boost::serialization::TRACKING)

namespace vexmark::archive::detail {
// Specialized for each exported class by VEXMARK_EXPORT_KEY; its `implemented`
// member is defined by VEXMARK_EXPORT_IMPLEMENT.
template <class T>
struct ExportAnchor;
}  // namespace vexmark::archive::detail

// The key, and in every object file that includes it a reference to the
// implementation's anchor (kept by the `used` attribute), which makes the
// linker take the implementation's object file and so its registration.
#define VEXMARK_EXPORT_KEY(T, KEY)                                                                                  \
    BOOST_CLASS_EXPORT_KEY2(T, KEY)                                                                                 \
    namespace vexmark::archive::detail {                                                                            \
    template <>                                                                                                     \
    struct ExportAnchor<T> {                                                                                        \
        static const bool implemented;                                                                              \
    };                                                                                                              \
    namespace {                                                                                                     \
    [[gnu::used]] const bool* const BOOST_PP_CAT(vexmarkExportAnchor, __COUNTER__) = &ExportAnchor<T>::implemented; \
    }                                                                                                               \
    }

#define VEXMARK_EXPORT_IMPLEMENT(T) \
    BOOST_CLASS_EXPORT_IMPLEMENT(T) \
    const bool vexmark::archive::detail::ExportAnchor<T>::implemented = true;

// Registered by every object file that includes the class's header, so it
// holds wherever the class is read.
#define VEXMARK_CLASS_READS_VERSION(T, VERSION)                                                 \
    namespace {                                                                                 \
    [[maybe_unused]] const bool BOOST_PP_CAT(vexmarkReadsVersion, __COUNTER__) =                \
        ::vexmark::archive::detail::registerReadableVersion(                                    \
            boost::serialization::singleton<                                                    \
                boost::serialization::type_info_implementation<T>::type>::get_const_instance(), \
            VERSION);                                                                           \
    }
