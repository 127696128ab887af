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
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexmark::archive::detail {

// What an element of a map holding shared pointers owns once a duplicate key
// dropped elements: its own object and, in one flat list, the objects of the
// dropped elements. However many duplicates there are, freeing it frees each
// of them in turn, never one inside another.
template <class Ptr>
struct KeptTogether {
    Ptr own;
    std::vector<Ptr> dropped;
};

// Keeps the objects of dropped elements alive as long as the element of their
// key. For elements held by value there is nothing to keep: their own tracked
// addresses move to the element that stays (reset_object_address below), and
// whatever they hold through shared pointers can be referred to later only by
// shared pointers, which own it.
template <class V>
class DroppedElements {
public:
    void keep(V& /*kept*/, V& /*dropped*/) {}
};

template <template <class> class SharedPtr, class T>
class SharedDroppedElements {
public:
    using Ptr = SharedPtr<T>;

    // `kept` stays the map's element and points where it pointed; from now
    // on it also owns what `dropped` owned.
    void keep(Ptr& kept, Ptr& dropped) {
        if (!dropped)
            return;
        auto& together = lists_[&kept];
        if (together == nullptr) {
            auto made = makeShared();
            made->own = kept;
            kept = Ptr(made, made->own.get());
            together = made.get();
        }
        together->dropped.push_back(std::move(dropped));
    }

private:
    static SharedPtr<KeptTogether<Ptr>> makeShared() {
        if constexpr (std::is_same_v<Ptr, boost::shared_ptr<T>>)
            return boost::make_shared<KeptTogether<Ptr>>();
        else
            return std::make_shared<KeptTogether<Ptr>>();
    }

    // The list of each element that has dropped a duplicate; the element owns it.
    std::unordered_map<const Ptr*, KeptTogether<Ptr>*> lists_;
};

template <class T>
class DroppedElements<boost::shared_ptr<T>> : public SharedDroppedElements<boost::shared_ptr, T> {};
template <class T>
class DroppedElements<std::shared_ptr<T>> : public SharedDroppedElements<std::shared_ptr, T> {};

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
    DroppedElements<V> dropped;
    auto hint = s.begin();
    for (std::size_t left = count; left > 0; --left) {
        bs::detail::stack_construct<Archive, Value> t(ar, itemVersion);
        ar >> bs::make_nvp("item", t.reference());
        const std::size_t before = s.size();
        // Takes the value only when the key is new; the value read stays whole otherwise.
        const auto result = s.try_emplace(hint, t.reference().first, std::move(t.reference().second));
        if (s.size() == before)
            dropped.keep(result->second, t.reference().second);
        ar.reset_object_address(&result->second, &t.reference().second);
        hint = result;
        ++hint;
    }
}

}  // namespace vexmark::archive::detail
