// The four archive classes and boost's archive templates instantiated for
// them, the way boost's own library instantiates its stock archives.

#include "core/protocol/archive/binary_iarchive.h"
#include "core/protocol/archive/binary_oarchive.h"
#include "core/protocol/archive/text_iarchive.h"
#include "core/protocol/archive/text_oarchive.h"

#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>
#include <boost/archive/impl/basic_binary_oarchive.ipp>
#include <boost/archive/impl/basic_binary_oprimitive.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/basic_text_oarchive.ipp>

#include <boost/predef/other/endian.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>

// Integers go to and from the stream as raw host bytes through save_binary and load_binary, so a
// big-endian build fails to compile here instead of writing a different layout.
static_assert(BOOST_ENDIAN_LITTLE_BYTE, "the archives are little-endian byte images");

namespace boost::archive {
// Explicit instantiations for each of the four archive classes, so the definitions pulled in from
// the .ipp files above are emitted once, in this file.
template class detail::archive_serializer_map<vexmark::archive::BinaryOArchive>;
template class basic_binary_oprimitive<vexmark::archive::BinaryOArchive, char, std::char_traits<char>>;
template class basic_binary_oarchive<vexmark::archive::BinaryOArchive>;

template class detail::archive_serializer_map<vexmark::archive::BinaryIArchive>;
template class basic_binary_iprimitive<vexmark::archive::BinaryIArchive, char, std::char_traits<char>>;
template class basic_binary_iarchive<vexmark::archive::BinaryIArchive>;

template class detail::archive_serializer_map<vexmark::archive::TextOArchive>;
template class basic_text_oarchive<vexmark::archive::TextOArchive>;

template class detail::archive_serializer_map<vexmark::archive::TextIArchive>;
template class basic_text_iarchive<vexmark::archive::TextIArchive>;
}  // namespace boost::archive

namespace vexmark::archive {

namespace {

using boost::archive::archive_exception;
namespace bad = boost::archive::detail;

// Written at the head of every archive unless no_header is given; readHeader checks both signature
// and version on input.
constexpr char kSignature[] = "serialization::archive";
// sizeof counts the terminating null: the signature has 22 characters, sizeof is 23, and 22 is
// what gets written and compared.
constexpr std::uint32_t kSignatureLength = sizeof(kSignature) - 1;
// The highest version a reader accepts; lower ones are accepted and recorded through
// set_library_version.
constexpr std::uint16_t kLibraryVersion = 10;
// What a 32-bit boost writer puts after the version: sizeof int, long, float,
// double, then the int 1.
constexpr std::array<unsigned char, 8> kNativeSizes{4, 4, 4, 8, 1, 0, 0, 0};

// Maps a class key read from the stream to the input serializer registered for Archive, or null
// when the key is empty, names no known type or has no serializer for this archive; the guard gets
// the result through onClassKey.
template <class Archive>
const bad::basic_iserializer* serializerForKey(const char* key) {
    if (key[0] == '\0')
        return nullptr;
    const auto* eti = boost::serialization::extended_type_info::find(key);
    if (eti == nullptr)
        return nullptr;
    // Entries found in an input archive's map are pointer serializers, hence the static_cast; the
    // guard is handed the basic serializer behind one.
    const auto* bpis =
        static_cast<const bad::basic_pointer_iserializer*>(bad::archive_serializer_map<Archive>::find(*eti));
    return bpis == nullptr ? nullptr : &bpis->get_basic_serializer();
}

}  // namespace

// ------------------------------------------------------- input guard hooks

template <class Archive, class BasicArchive>
void detail::GuardedIArchive<Archive, BasicArchive>::load_override(boost::serialization::collection_size_type& t) {
    // Counts are stored as 32 bits, the width save_override writes; the guard sees the count
    // before it becomes a size any container acts on.
    std::uint32_t count = 0;
    archive().load(count);
    guard_.requireBytes(count);
    t = boost::serialization::collection_size_type(count);
}

template <class Archive, class BasicArchive>
void detail::GuardedIArchive<Archive, BasicArchive>::load_override(boost::archive::class_id_type& t) {
    // The base reads and decodes the value first; the guard is told only of the decoded value, as
    // in the three hooks below.
    BasicArchive::load_override(t);
    guard_.onClassId(static_cast<int>(t));
}

template <class Archive, class BasicArchive>
void detail::GuardedIArchive<Archive, BasicArchive>::load_override(boost::archive::class_name_type& t) {
    BasicArchive::load_override(t);
    // The raw key goes through serializerForKey, so the guard sees a serializer or null rather
    // than a string.
    guard_.onClassKey(serializerForKey<Archive>(t));
}

template <class Archive, class BasicArchive>
void detail::GuardedIArchive<Archive, BasicArchive>::load_override(boost::archive::version_type& t) {
    BasicArchive::load_override(t);
    guard_.onVersion(static_cast<unsigned int>(t));
}

template <class Archive, class BasicArchive>
void detail::GuardedIArchive<Archive, BasicArchive>::load_override(boost::archive::object_id_type& t) {
    BasicArchive::load_override(t);
    guard_.onObjectId(static_cast<std::uint32_t>(t));
}

template <class Archive, class BasicArchive>
void detail::GuardedIArchive<Archive, BasicArchive>::register_basic_serializer(const bad::basic_iserializer& bis) {
    // The guard learns of each serializer before the base registers it.
    guard_.onRegister(bis);
    bad::basic_iarchive::register_basic_serializer(bis);
}

template <class Archive, class BasicArchive>
void detail::GuardedIArchive<Archive, BasicArchive>::load_object(void* t, const bad::basic_iserializer& bis) {
    // The guard sees the target address and serializer before the base fills the object.
    guard_.onLoadObject(t, bis);
    bad::basic_iarchive::load_object(t, bis);
}

template <class Archive, class BasicArchive>
const bad::basic_pointer_iserializer* detail::GuardedIArchive<Archive, BasicArchive>::load_pointer(
    void*& t, const bad::basic_pointer_iserializer* bpis,
    const bad::basic_pointer_iserializer* (*finder)(const boost::serialization::extended_type_info&)) {
    // Each onPointerBegin is matched by exactly one of onPointerEnd, with the pointer and
    // serializer the base returned, or onPointerAbort when the base throws; the exception is
    // rethrown unchanged to the caller.
    guard_.onPointerBegin(t, bpis);
    try {
        const auto* result = bad::basic_iarchive::load_pointer(t, bpis, finder);
        guard_.onPointerEnd(t, result);
        return result;
    } catch (...) {
        guard_.onPointerAbort();
        throw;
    }
}

// The hook definitions live in this file, so both input archives get their instantiations here.
template class detail::GuardedIArchive<BinaryIArchive, boost::archive::basic_binary_iarchive<BinaryIArchive>>;
template class detail::GuardedIArchive<TextIArchive, boost::archive::basic_text_iarchive<TextIArchive>>;

// ---------------------------------------------------------------- binary out

BinaryOArchive::BinaryOArchive(std::ostream& os, unsigned int flags)
    : Primitive(*os.rdbuf(), true), Base(flags | boost::archive::no_codecvt) {
    // A reader of such a stream must also be built with no_header, or it will take the first data
    // bytes for the signature length.
    if (flags & boost::archive::no_header)
        return;
    // Header layout: a uint32 length of 22, the 22 signature bytes, then a uint16 version, 28
    // bytes in all.
    save_binary(&kSignatureLength, sizeof kSignatureLength);
    save_binary(kSignature, kSignatureLength);
    save_binary(&kLibraryVersion, sizeof kLibraryVersion);
}

void BinaryOArchive::save(const std::string& s) {
    // Longer than a uint32 length can hold is refused rather than cut short.
    if (s.size() > std::numeric_limits<std::uint32_t>::max())
        throw archive_exception(archive_exception::output_stream_error, "string too long");
    const auto length = static_cast<std::uint32_t>(s.size());
    save_binary(&length, sizeof length);
    if (length > 0)
        save_binary(s.data(), length);
}

// Collection sizes are written as uint32, refusing any that would not fit, so the guarded reader's
// 32-bit load sees the same width.
void BinaryOArchive::save_override(const boost::serialization::collection_size_type& t) {
    const std::size_t n = t;
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw archive_exception(archive_exception::output_stream_error, "collection too large");
    const auto count = static_cast<std::uint32_t>(n);
    save_binary(&count, sizeof count);
}

// ----------------------------------------------------------------- binary in

BinaryIArchive::BinaryIArchive(std::istream& is, unsigned int flags)
    : Primitive(*is.rdbuf(), true), Guarded(flags | boost::archive::no_codecvt, *is.rdbuf()) {
    if (!(flags & boost::archive::no_header))
        readHeader();
}

// Reads back exactly what the BinaryOArchive constructor writes.
void BinaryIArchive::readHeader() {
    std::uint32_t length = 0;
    load_binary(&length, sizeof length);
    // The length is checked first, so the signature read below always fills the fixed 22-byte
    // buffer.
    if (length != kSignatureLength)
        throw archive_exception(archive_exception::invalid_signature);
    char signature[kSignatureLength];
    load_binary(signature, kSignatureLength);
    if (std::memcmp(signature, kSignature, kSignatureLength) != 0)
        throw archive_exception(archive_exception::invalid_signature);
    std::uint16_t version = 0;
    load_binary(&version, sizeof version);
    if (version > kLibraryVersion)
        throw archive_exception(archive_exception::unsupported_version);
    set_library_version(boost::serialization::library_version_type(version));
    // Our header ends here; a boost writer adds its native sizes. The next
    // byte tells them apart: a tracking flag is 0 or 1, never 4.
    if (m_sb.sgetc() == kNativeSizes[0]) {
        // Compared as a whole: a writer whose long is 8 bytes, say, gives 4, 8, ... and is refused
        // as incompatible_native_format.
        std::array<unsigned char, 8> sizes{};
        load_binary(sizes.data(), sizes.size());
        if (sizes != kNativeSizes)
            throw archive_exception(archive_exception::incompatible_native_format);
    }
}

void BinaryIArchive::load(bool& t) {
    unsigned char byte = 0;
    load_binary(&byte, 1);
    // Any byte above 1, such as 2, is rejected as malformed rather than read as true.
    if (byte > 1)
        detail::throwMalformed("bool other than 0 or 1");
    t = byte != 0;
}

void BinaryIArchive::load(boost::archive::tracking_type& t) {
    bool tracked = false;
    // Read through load(bool), the tracking flag is also limited to 0 or 1, which is what lets
    // readHeader tell a 4 of the native sizes from a flag.
    load(tracked);
    t = boost::archive::tracking_type(tracked);
}

void BinaryIArchive::load(long& t) {
    // Stored as 32 bits and sign-extended: the bytes FF FF FF FF give -1 whatever the host's long
    // width.
    std::int32_t value = 0;
    load_binary(&value, sizeof value);
    t = value;
}

void BinaryIArchive::load(unsigned long& t) {
    std::uint32_t value = 0;
    load_binary(&value, sizeof value);
    // The value goes to the guard just like a collection count.
    guard_.requireBytes(value);
    t = value;
}

void BinaryIArchive::load(std::string& s) {
    std::uint32_t length = 0;
    load_binary(&length, sizeof length);
    // Checked by the guard before resize allocates length characters.
    guard_.requireBytes(length);
    s.resize(length);
    if (length > 0)
        load_binary(s.data(), length);
}

// ------------------------------------------------------------------ text out

TextOArchive::TextOArchive(std::ostream& os, unsigned int flags)
    : Primitive(os, true), Base(flags | boost::archive::no_codecvt) {
    // The classic locale keeps numbers free of grouping separators and with '.' as the decimal
    // point, whatever the global locale is.
    this->os.imbue(std::locale::classic());
    if (flags & boost::archive::no_header)
        return;
    *this << std::string(kSignature);
    *this << boost::serialization::library_version_type(kLibraryVersion);
}

void TextOArchive::save(const float t) {
    this->newtoken();
    if (os.fail())
        throw archive_exception(archive_exception::output_stream_error);
    os.unsetf(std::ios_base::floatfield);
    // Default float format with digits10 + 2 significant digits: 8 for float, 17 for double below.
    os << std::setprecision(std::numeric_limits<float>::digits10 + 2) << t;
}

void TextOArchive::save(const double t) {
    this->newtoken();
    if (os.fail())
        throw archive_exception(archive_exception::output_stream_error);
    os.unsetf(std::ios_base::floatfield);
    os << std::setprecision(std::numeric_limits<double>::digits10 + 2) << t;
}

void TextOArchive::save(const char* s) { save(std::string(s)); }

// Written as the length, a blank, then the characters unescaped; the reader goes by the length, so
// "a b" becomes 3 a b and its blank causes no split.
void TextOArchive::save(const std::string& s) {
    save(static_cast<std::uint32_t>(s.size()));
    this->newtoken();
    os << s;
}

void TextOArchive::save_binary(const void* address, std::size_t count) {
    // Binary data starts on a new line, and the delimiter set afterwards puts the next token on
    // its own line as well.
    put('\n');
    this->end_preamble();
    Primitive::save_binary(address, count);
    this->delimiter = this->eol;
}

// ------------------------------------------------------------------- text in

TextIArchive::TextIArchive(std::istream& is, unsigned int flags)
    : Primitive(is, true), Guarded(flags | boost::archive::no_codecvt, *is.rdbuf()) {
    // Same classic locale as the writer, so numbers parse the way they were written.
    this->is.imbue(std::locale::classic());
    if (!(flags & boost::archive::no_header))
        readHeader();
}

void TextIArchive::readHeader() {
    std::string signature;
    // The signature was written by save(std::string), so it is read back as a length-prefixed
    // string.
    load(signature);
    if (signature != kSignature)
        throw archive_exception(archive_exception::invalid_signature);
    unsigned int version = 0;
    load(version);
    if (version > kLibraryVersion)
        throw archive_exception(archive_exception::unsupported_version);
    set_library_version(boost::serialization::library_version_type(version));
}

void TextIArchive::load(boost::archive::version_type& t) {
    unsigned int v = 0;
    // Read as a plain unsigned int, the form the text writer gives these version values.
    load(v);
    t = boost::archive::version_type(v);
}

void TextIArchive::load(boost::serialization::item_version_type& t) {
    unsigned int v = 0;
    load(v);
    t = boost::serialization::item_version_type(v);
}

void TextIArchive::load(std::string& s) {
    std::uint32_t length = 0;
    load(length);
    // Without consuming it, the blank would be read as the first character and the last character
    // lost.
    is.get();  // the blank before the characters
    guard_.requireBytes(length);
    // Read aside, so that a text cut short leaves the field as it was.
    std::string text(length, '\0');
    if (length > 0) {
        is.read(text.data(), length);
        // A stream cut short gives a smaller gcount and throws, leaving s unchanged.
        if (static_cast<std::uint32_t>(is.gcount()) != length)
            throw archive_exception(archive_exception::input_stream_error);
    }
    s = std::move(text);
}

void TextIArchive::load(unsigned long& t) {
    unsigned long value = 0;
    // Read as a decimal token, then checked by the guard like the binary path's 32-bit value.
    Primitive::load(value);
    guard_.requireBytes(value);
    t = value;
}

}  // namespace vexmark::archive
