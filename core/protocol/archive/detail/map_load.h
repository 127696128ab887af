#pragma once
// Map loading for our input archives. boost inserts each element read into
// the map and, when the key is already there, destroys the one just read. An
// object that element held through a shared pointer then lives only as long
// as the archive, yet the archive has tracked it: a later raw pointer of the
// same archive (an LED's parent beacon) can refer to it and would dangle in
// the decoded result. Here the element that a duplicate key drops keeps its
// pointee alive alongside the element that stays. The bytes read, their
// order, and which element the map keeps (the first) are boost's.

#include <boost/make_shared.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/detail/stack_constructor.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <utility>

namespace vexmark::archive::detail {

// `kept` stays the map's element and points where it pointed; from now on it
// also owns what `dropped` owned, so neither is freed while it lives.
template <class T>
void keepAlongside(boost::shared_ptr<T>& kept, boost::shared_ptr<T>& dropped) {
    if (!dropped)
        return;
    auto both = boost::make_shared<std::pair<boost::shared_ptr<T>, boost::shared_ptr<T>>>(kept, std::move(dropped));
    kept = boost::shared_ptr<T>(both, both->first.get());
}

template <class T>
void keepAlongside(std::shared_ptr<T>& kept, std::shared_ptr<T>& dropped) {
    if (!dropped)
        return;
    auto both = std::make_shared<std::pair<std::shared_ptr<T>, std::shared_ptr<T>>>(kept, std::move(dropped));
    kept = std::shared_ptr<T>(both, both->first.get());
}

// Elements held by value: their own tracked addresses move to the element
// that stays (reset_object_address below), and whatever they hold through
// shared pointers can be referred to later only by shared pointers, which own it.
template <class T>
void keepAlongside(T& /*kept*/, T& /*dropped*/) {}

template <class Archive, class K, class V, class C, class A>
void loadMap(Archive& ar, std::map<K, V, C, A>& s) {
    namespace bs = boost::serialization;
    using Map = std::map<K, V, C, A>;
    using Value = typename Map::value_type;

    s.clear();
    bs::item_version_type itemVersion(0);
    bs::collection_size_type count;
    ar >> bs::make_nvp("count", count);
    if (bs::library_version_type(3) < ar.get_library_version())
        ar >> bs::make_nvp("item_version", itemVersion);
    auto hint = s.begin();
    for (std::size_t left = count; left > 0; --left) {
        bs::detail::stack_construct<Archive, Value> t(ar, itemVersion);
        ar >> bs::make_nvp("item", t.reference());
        const std::size_t before = s.size();
        // Takes the value only when the key is new; the value read stays whole otherwise.
        const auto result = s.try_emplace(hint, t.reference().first, std::move(t.reference().second));
        if (s.size() == before)
            keepAlongside(result->second, t.reference().second);
        ar.reset_object_address(&result->second, &t.reference().second);
        hint = result;
        ++hint;
    }
}

}  // namespace vexmark::archive::detail
