/*
 * Converts between byte vectors and space-separated uppercase hex text, for writing expected bytes
 * and printing actual ones.
 */
#include "core/testing/hex_bytes.h"

#include <sstream>

namespace core_testing {

Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    // Any run of white space separates tokens.
    while (in >> byte)
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

std::string hexText(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s += ' ';
        // High nibble first: 0x3F gives '3' then 'F'.
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

}  // namespace core_testing
