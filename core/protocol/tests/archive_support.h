#pragma once
// Helpers for the archive, codec and data type tests: hex byte vectors
// written by hand.

#include <cctype>
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexmark::archive::testing {

// "42 00 04" -> bytes: two hex digits a byte, whitespace and '|' separate,
// "'abc'" adds the characters abc. Anything else throws, so that a typo in
// expected bytes cannot pass unnoticed.
inline std::string hexBytes(const std::string& text) {
    const auto digit = [&text](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw std::invalid_argument(text);
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == '|') {
            ++i;
        } else if (c == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            if (end == std::string::npos)
                throw std::invalid_argument("unterminated text");
            out += text.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            if (i + 1 == text.size())
                throw std::invalid_argument(text);
            out += static_cast<char>(digit(c) * 16 + digit(text[i + 1]));
            i += 2;
        }
    }
    return out;
}

inline std::vector<char> hexVector(const std::string& text) {
    const std::string s = hexBytes(text);
    return std::vector<char>(s.begin(), s.end());
}

// The 28-byte archive header: length 22, the signature, library version 10.
inline const std::string kHeaderHex = "16 00 00 00 'serialization::archive' 0a 00";

// The whole of an archive of kind OArchive holding `value`.
template <class OArchive, class T>
std::string writeArchive(const T& value) {
    std::ostringstream os;
    {
        OArchive ar(os);
        ar << value;
    }
    return os.str();
}

// Reads `value` from the archive of kind IArchive in `bytes`.
template <class IArchive, class T>
void readArchive(const std::string& bytes, T& value) {
    std::istringstream is(bytes);
    IArchive ar(is);
    ar >> value;
}

}  // namespace vexmark::archive::testing
