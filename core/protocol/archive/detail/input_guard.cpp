#include "core/protocol/archive/detail/input_guard.h"

#include <boost/serialization/void_cast.hpp>

#include <algorithm>
#include <ios>
#include <limits>
#include <map>

namespace vexmark::archive::detail {

using boost::archive::archive_exception;

void throwMalformed(const char* what) { throw archive_exception(archive_exception::input_stream_error, what); }

namespace {

// Bytes left in the buffer, or UINT64_MAX when the buffer cannot tell.
std::uint64_t remainingBytes(std::streambuf& sb) {
    using pos = std::streambuf::pos_type;
    using off = std::streambuf::off_type;
    const pos cur = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (cur == pos(off(-1)))
        return std::numeric_limits<std::uint64_t>::max();
    const pos end = sb.pubseekoff(0, std::ios_base::end, std::ios_base::in);
    sb.pubseekpos(cur, std::ios_base::in);
    if (end == pos(off(-1)) || end < cur)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(end - cur);
}

std::map<const extended_type_info*, unsigned>& readableVersions() {
    static std::map<const extended_type_info*, unsigned> versions;
    return versions;
}

// Newest class version that `bis`'s class reads (its own version unless a
// class registered more).
unsigned readableVersion(const basic_iserializer& bis) {
    const auto& versions = readableVersions();
    const auto it = versions.find(&bis.get_eti());
    const unsigned own = bis.version();
    return it == versions.end() ? own : std::max(own, it->second);
}

}  // namespace

bool registerReadableVersion(const extended_type_info& eti, unsigned version) {
    readableVersions()[&eti] = version;
    return true;
}

std::uint64_t InputGuard::remaining() const { return remainingBytes(sb_); }

void InputGuard::requireBytes(std::uint64_t n) const {
    if (n > remainingBytes(sb_))
        throwMalformed("count or length exceeds the input");
}

bool InputGuard::isRegistered(const basic_iserializer* bis) const {
    return std::find(classes_.begin(), classes_.end(), bis) != classes_.end();
}

void InputGuard::setReferenceOnly(const basic_iserializer& bis) {
    if (!isReferenceOnly(&bis))
        referenceOnly_.push_back(&bis);
}

bool InputGuard::isReferenceOnly(const basic_iserializer* bis) const {
    return std::find(referenceOnly_.begin(), referenceOnly_.end(), bis) != referenceOnly_.end();
}

bool InputGuard::hasTrackedObjects(const basic_iserializer* bis) const {
    return std::find(trackedClasses_.begin(), trackedClasses_.end(), bis) != trackedClasses_.end();
}

void InputGuard::addObject(const basic_iserializer* bis, bool viaPointer) {
    objects_.push_back(ObjectEntry{bis, viaPointer});
    if (!hasTrackedObjects(bis))
        trackedClasses_.push_back(bis);
}

void InputGuard::expectVersionOf(const basic_iserializer* bis) {
    versionExpected_ = true;
    expectedVersion_ = readableVersion(*bis);
}

void InputGuard::onRegister(const basic_iserializer& bis) {
    if (!isRegistered(&bis))
        classes_.push_back(&bis);
}

void InputGuard::onLoadObject(void* x, const basic_iserializer& bis) {
    onRegister(bis);
    // The first object loaded after a pointer's heap allocation is its pointee;
    // remember it so that a failed load can destroy it.
    if (!frames_.empty()) {
        PointerFrame& f = frames_.back();
        if (f.created == nullptr && *f.slot == x) {
            f.created = x;
            f.createdCls = &bis;
        }
    }
    context_ = Context::Object;
    contextClass_ = &bis;
    expectVersionOf(&bis);
}

void InputGuard::onPointerBegin(void*& t, const basic_pointer_iserializer* staticBpis) {
    t = nullptr;
    if (frames_.size() >= kMaxPointerDepth)
        throwMalformed("pointers nested too deep");
    frames_.push_back(PointerFrame{&t, staticBpis, pendingStatic_, pendingOwning_});
    pendingStatic_ = nullptr;
    pendingOwning_ = false;
    context_ = Context::Pointer;
    contextClass_ = nullptr;
    versionExpected_ = false;
}

void InputGuard::onPointerEnd(void* t, const basic_pointer_iserializer* result) {
    const PointerFrame& f = frames_.back();
    // boost casts the loaded object to the pointer's type only after it is
    // built; check first so that an unrelated class is destroyed, not leaked.
    if (t != nullptr && result != f.staticBpis && f.staticEti != nullptr &&
        boost::serialization::void_upcast(result->get_eti(), *f.staticEti, t) == nullptr)
        throw archive_exception(archive_exception::unregistered_cast);
    frames_.pop_back();
}

void InputGuard::onPointerAbort() noexcept {
    const PointerFrame f = frames_.back();
    frames_.pop_back();
    if (f.created != nullptr)
        f.createdCls->destroy(f.created);
}

void InputGuard::onClassId(int cid) {
    if (frames_.empty() || context_ != Context::Pointer)
        throwMalformed("class id outside a pointer");
    if (cid == -1) {  // null pointer
        context_ = Context::None;
        return;
    }
    const int known = static_cast<int>(classes_.size());
    if (cid < 0 || cid > known)
        throwMalformed("class id out of range");
    if (cid < known) {
        const basic_iserializer* cls = classes_[static_cast<std::size_t>(cid)];
        if (cls->get_bpis_ptr() == nullptr)
            throwMalformed("class id of a class never loaded through a pointer");
        // A class that pointers may only refer to needs an object read
        // before, and so its tracking on: untracked, boost would go on to
        // allocate a new object without reading an object id.
        if (isReferenceOnly(cls) && !hasTrackedObjects(cls))
            throwMalformed("reference to a class with no object read");
        contextClass_ = cls;
        expectVersionOf(cls);
        return;
    }
    // A new class: boost reads its export key only when the pointer's own
    // class is abstract or polymorphic; otherwise the id cannot be new.
    const basic_pointer_iserializer* staticBpis = frames_.back().staticBpis;
    if (staticBpis != nullptr && !staticBpis->get_basic_serializer().is_polymorphic())
        throwMalformed("new class id for a non-polymorphic pointer");
    context_ = Context::PointerKey;
    contextClass_ = nullptr;
    versionExpected_ = false;
}

void InputGuard::onClassKey(const basic_iserializer* bis) {
    if (context_ != Context::PointerKey)
        throwMalformed("export key out of place");
    if (bis == nullptr)
        throw archive_exception(archive_exception::unregistered_class);
    if (isRegistered(bis))
        throwMalformed("export key of a class already in the archive");
    classes_.push_back(bis);
    context_ = Context::Pointer;
    contextClass_ = bis;
    expectVersionOf(bis);
}

void InputGuard::onVersion(unsigned version) {
    if (versionExpected_ && version > expectedVersion_)
        throw archive_exception(archive_exception::unsupported_class_version);
    versionExpected_ = false;
}

void InputGuard::onObjectId(std::uint32_t oid) {
    const bool known = oid < objects_.size();
    if (context_ == Context::Object) {
        if (!known)
            addObject(contextClass_, false);
    } else if (context_ == Context::Pointer && contextClass_ != nullptr) {
        if (known) {
            // boost hands out the referenced address as is; it must be an
            // object of the same class, and one that a shared pointer may
            // own when a shared pointer takes it.
            const ObjectEntry& e = objects_[oid];
            if (e.cls != contextClass_ || (frames_.back().owning && !e.viaPointer))
                throwMalformed("object reference to another object");
        } else if (isReferenceOnly(contextClass_)) {
            // boost would allocate the object, fail to build it and lose it.
            throwMalformed("reference to an object not read before");
        } else {
            addObject(contextClass_, true);
        }
    }
    context_ = Context::None;
}

}  // namespace vexmark::archive::detail
