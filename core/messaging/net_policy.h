#pragma once
// Socket policy of the engines on Linux: numeric IPv4 addresses taken without
// a lookup, the first endpoint of a lookup, and the socket options of the links.

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace comm_net {

// A dotted IPv4 address, or nothing when the text is not one.
std::optional<boost::asio::ip::address_v4> parseNumericV4(const std::string& host);

// The first endpoint of a lookup's results; 0.0.0.0, port 0 after an error
// or when there is none.
template <class Results>
typename Results::endpoint_type firstEndpoint(const boost::system::error_code& error, const Results& results) {
    if (error || results.empty())
        return {boost::asio::ip::address_v4::any(), 0};
    return results.begin()->endpoint();
}

// Keeps the group memberships of other sockets on this host out of a
// multicast listener.
boost::system::error_code disableMulticastAll(boost::asio::ip::udp::socket& socket);

// Lets a connect give up after about 30 s instead of two minutes.
void limitConnectAttempts(boost::asio::ip::tcp::socket& socket);

// No-delay and keep-alive (5 s idle, 1 s between probes, 10 probes) of the
// controller link. Failures are ignored: a broken link shows on the next read.
void applyLinkOptions(boost::asio::ip::tcp::socket& socket);

}  // namespace comm_net
