#pragma once
// Helpers for the archive and codec tests: hex byte vectors written by hand.

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexmark::archive::testing {

// "42 00 04" -> bytes; whitespace and '|' separate, "'abc'" adds the
// characters abc.
inline std::string hexBytes(const std::string& text)
{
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
            out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

inline std::vector<char> hexVector(const std::string& text)
{
    const std::string s = hexBytes(text);
    return std::vector<char>(s.begin(), s.end());
}

// The 28-byte archive header: length 22, the signature, library version 10.
inline const std::string kHeaderHex = "16 00 00 00 'serialization::archive' 0a 00";

} // namespace vexmark::archive::testing
