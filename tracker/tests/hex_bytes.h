#pragma once
// Expected datagrams of the tracker tests, written as hex text.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace tracker_test {

using Bytes = std::vector<std::uint8_t>;

// "54 41 00" -> {0x54, 0x41, 0x00}; bytes are separated by white space.
inline Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

}  // namespace tracker_test
