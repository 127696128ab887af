#pragma once
// Bookkeeping shared by our input archives. Input comes from the network and
// from files, and boost's reader trusts it: a forged class id indexes past its
// tables, a forged object id aliases objects of another class, a forged length
// allocates without limit, a pointer whose load fails leaks its object, and a
// pointer to a container node that names a new node instead of one read
// before leaks the node boost allocates for it and cannot build.
// The guard mirrors boost's class and object tables as the archive fills them
// and rejects such input before boost acts on it. It never rejects what a
// well-formed archive contains.

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/detail/basic_iserializer.hpp>
#include <boost/archive/detail/basic_pointer_iserializer.hpp>
#include <boost/serialization/extended_type_info.hpp>

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <vector>

namespace vexmark::archive::detail {

using boost::archive::detail::basic_iserializer;
using boost::archive::detail::basic_pointer_iserializer;
using boost::serialization::extended_type_info;

// Throws the archive error for malformed input; `what` says which check failed.
[[noreturn]] void throwMalformed(const char* what);

// Lets `eti`'s class read archives up to class `version` (see export.h).
bool registerReadableVersion(const extended_type_info& eti, unsigned version);

class InputGuard {
public:
    // How deep pointer loads may nest. Each level is one recursion of boost's
    // loader (a pointer whose object holds a pointer to an object not read
    // before, and so on); the deepest archive of our types nests five. Past
    // the bound the input is malformed, before the stack runs out.
    static constexpr std::size_t kMaxPointerDepth = 64;

    explicit InputGuard(std::streambuf& sb) : sb_(sb) {}

    // A count or length of `n` items of at least one byte each must fit in
    // what is left of the input.
    void requireBytes(std::uint64_t n) const;
    // Bytes left in the input, or UINT64_MAX when the buffer cannot tell.
    std::uint64_t remaining() const;

    void onRegister(const basic_iserializer& bis);
    void onLoadObject(void* x, const basic_iserializer& bis);

    void setPointerStatic(const extended_type_info* eti) { pendingStatic_ = eti; }
    void setPointerOwning(bool owning) { pendingOwning_ = owning; }
    // A pointer to `bis`'s class, of whatever static type, may only name an
    // object already read: boost's loader cannot build the class, and would
    // allocate one and lose it for a pointer naming a new object (see
    // ReferenceOnlyClass in guarded_iarchive.h).
    void setReferenceOnly(const basic_iserializer& bis);
    void onPointerBegin(void*& t, const basic_pointer_iserializer* staticBpis);
    void onPointerEnd(void* t, const basic_pointer_iserializer* result);
    void onPointerAbort() noexcept;

    void onClassId(int cid);
    void onClassKey(const basic_iserializer* bis);
    void onVersion(unsigned version);
    void onObjectId(std::uint32_t oid);

private:
    enum class Context { None, Object, Pointer, PointerKey };

    struct ObjectEntry {
        const basic_iserializer* cls;
        bool viaPointer;
    };
    struct PointerFrame {
        void** slot;
        const basic_pointer_iserializer* staticBpis;
        const extended_type_info* staticEti;
        bool owning;
        void* created = nullptr;
        const basic_iserializer* createdCls = nullptr;
    };

    bool isRegistered(const basic_iserializer* bis) const;
    bool isReferenceOnly(const basic_iserializer* bis) const;
    bool hasTrackedObjects(const basic_iserializer* bis) const;
    void addObject(const basic_iserializer* bis, bool viaPointer);
    void expectVersionOf(const basic_iserializer* bis);

    std::streambuf& sb_;
    std::vector<const basic_iserializer*> classes_;
    std::vector<const basic_iserializer*> referenceOnly_;
    std::vector<ObjectEntry> objects_;
    // Classes with an object in objects_: their tracking is on in this archive.
    std::vector<const basic_iserializer*> trackedClasses_;
    std::vector<PointerFrame> frames_;
    const extended_type_info* pendingStatic_ = nullptr;
    bool pendingOwning_ = false;

    Context context_ = Context::None;
    const basic_iserializer* contextClass_ = nullptr;
    bool versionExpected_ = false;
    unsigned expectedVersion_ = 0;
};

}  // namespace vexmark::archive::detail
