#pragma once
// How much one UDP datagram can carry.

#include <cstddef>

namespace udp_comm {

// Largest payload of one IPv4 UDP datagram: 65535 less the IP and UDP
// headers. The system refuses anything longer, whatever the destination.
inline constexpr std::size_t kMaxDatagramBytes = 65507;

}  // namespace udp_comm
