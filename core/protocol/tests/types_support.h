/*
 * Assembles expected archive bytes by hand and wraps the archive test helpers so a test can write
 * or read an object in binary or text form. Bytes appends hex, raw and zero fragments in call
 * order. binaryBody checks and strips the fixed header so expectations cover only the object, and
 * loadBinaryBody puts the header back before reading.
 */
#pragma once
// Helpers for the data type tests: hand-written byte vectors and archive
// round trips.

#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/protocol/archive/binary_iarchive.h"
#include "core/protocol/archive/binary_oarchive.h"
#include "core/protocol/archive/text_iarchive.h"
#include "core/protocol/archive/text_oarchive.h"
#include "core/protocol/tests/archive_support.h"

namespace types_test {

// Builds expected bytes from hex fragments ("01 00 00 00", see hexBytes)
// and texts.
class Bytes {
public:
    // Each call appends to the same buffer and returns the builder, so fragments chain in the
    // order they appear in the archive.
    Bytes& hex(const char* text) {
        bytes_ += vexmark::archive::testing::hexBytes(text);
        return *this;
    }
    // Raw characters, no length.
    Bytes& chars(const std::string& text) {
        bytes_ += text;
        return *this;
    }
    // n zero bytes.
    Bytes& zeros(std::size_t n) {
        bytes_.append(n, '\0');
        return *this;
    }
    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

// The 28 header bytes every binary archive starts with.
inline std::string binaryHeader() { return vexmark::archive::testing::hexBytes(vexmark::archive::testing::kHeaderHex); }

// Writes two lowercase hex digits per byte, a space between bytes and a line break before every
// sixteenth byte, so a failing comparison shows aligned rows; for example the bytes 0x01 0xab give
// "01 ab".
inline std::string hexDump(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i)
            out += (i % 16) ? ' ' : '\n';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

template <class T>
std::string saveBinary(const T& object) {
    return vexmark::archive::testing::writeArchive<vexmark::archive::BinaryOArchive>(object);
}

// The bytes after the header.
template <class T>
std::string binaryBody(const T& object) {
    const std::string all = saveBinary(object);
    // Output shorter than 28 bytes also fails this comparison and throws, so a partial string is
    // never returned.
    if (all.compare(0, 28, binaryHeader()) != 0)
        throw std::runtime_error("bad header");
    return all.substr(28);
}

template <class T>
void loadBinary(const std::string& bytes, T& object) {
    vexmark::archive::testing::readArchive<vexmark::archive::BinaryIArchive>(bytes, object);
}

template <class T>
void loadBinaryBody(const std::string& body, T& object) {
    loadBinary(binaryHeader() + body, object);
}

template <class T>
std::string saveText(const T& object) {
    return vexmark::archive::testing::writeArchive<vexmark::archive::TextOArchive>(object);
}

template <class T>
void loadText(const std::string& text, T& object) {
    vexmark::archive::testing::readArchive<vexmark::archive::TextIArchive>(text, object);
}

}  // namespace types_test
