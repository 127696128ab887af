#pragma once
// Vector loading for our input archives. boost reserves and constructs the
// stored element count before it reads a single element, so a forged count
// that passes the remaining-input check still allocates up to the element
// size times the input. Here the up-front reservation is capped by what the
// remaining input could hold, and the vector grows as elements arrive. The
// bytes read, and their order, are boost's.

#include <boost/serialization/array_optimization.hpp>
#include <boost/serialization/array_wrapper.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/detail/is_default_constructible.hpp>
#include <boost/serialization/detail/stack_constructor.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexmark::archive::detail {

// Element types inside which the archive tracks no object at the element's
// own address: they may move while the vector grows. For any other element
// type a later pointer could refer into a moved element, so its vector keeps
// boost's full reservation (no such vector is read from the network).
template <class T>
struct MovableWhileLoading : std::bool_constant<std::is_arithmetic_v<T> || std::is_enum_v<T>> {};
template <>
struct MovableWhileLoading<std::string> : std::true_type {};
template <class T>
struct MovableWhileLoading<boost::shared_ptr<T>> : std::true_type {};
template <class T>
struct MovableWhileLoading<std::shared_ptr<T>> : std::true_type {};
template <class A, class B>
struct MovableWhileLoading<std::pair<A, B>> : std::bool_constant<MovableWhileLoading<std::remove_const_t<A>>::value &&
                                                                 MovableWhileLoading<std::remove_const_t<B>>::value> {};

template <class Archive, class U, class A>
void loadVector(Archive& ar, std::vector<U, A>& t) {
    namespace bs = boost::serialization;
    using Value = std::remove_const_t<U>;
    using Optimized = typename bs::use_array_optimization<Archive>::template apply<Value>::type;

    bs::collection_size_type count;
    ar >> bs::make_nvp("count", count);
    const std::size_t n = count;

    if constexpr (Optimized::value) {
        // Raw elements: all of them must be in the input.
        unsigned int itemVersion = 0;
        if (BOOST_SERIALIZATION_VECTOR_VERSIONED(ar.get_library_version()))
            ar >> bs::make_nvp("item_version", itemVersion);
        ar.requireInput(static_cast<std::uint64_t>(n) * sizeof(U));
        t.resize(n);
        if (n > 0)
            ar >> bs::make_array<U, bs::collection_size_type>(t.data(), count);
    } else {
        bs::item_version_type itemVersion(0);
        if (bs::library_version_type(3) < ar.get_library_version())
            ar >> bs::make_nvp("item_version", itemVersion);
        const std::size_t reserve =
            MovableWhileLoading<Value>::value
                ? static_cast<std::size_t>(std::min<std::uint64_t>(n, ar.remainingInput() / sizeof(U)))
                : n;
        if constexpr (bs::detail::is_default_constructible<Value>::value) {
            // As in boost, elements already present are loaded over.
            if (t.size() > n)
                t.resize(n);
            t.reserve(std::max(reserve, t.size()));
            for (std::size_t i = 0; i < n; ++i) {
                if (i == t.size())
                    t.emplace_back();
                ar >> bs::make_nvp("item", t[i]);
            }
        } else {
            t.clear();
            t.reserve(reserve);
            for (std::size_t i = 0; i < n; ++i) {
                bs::detail::stack_construct<Archive, Value> u(ar, itemVersion);
                ar >> bs::make_nvp("item", u.reference());
                t.push_back(std::move(u.reference()));
                ar.reset_object_address(&t.back(), u.address());
            }
        }
    }
}

}  // namespace vexmark::archive::detail
