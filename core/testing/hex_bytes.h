#pragma once
// Bytes written as hex text, for the expected datagrams and packets of tests.

#include <cstdint>
#include <string>
#include <vector>

namespace core_testing {

using Bytes = std::vector<std::uint8_t>;

// "54 41 00" -> {0x54, 0x41, 0x00}; bytes are separated by white space.
Bytes hex(const std::string& text);

// {0x54, 0x41, 0x00} -> "54 41 00": bytes as a failure shows them.
std::string hexText(const Bytes& bytes);

}  // namespace core_testing
