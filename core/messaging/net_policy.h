#pragma once
// Socket policy of the engines on Linux: IPv4-only lookups that take numeric
// addresses without a DNS round trip, and the socket options of the links.

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/basic_resolver.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace comm_net {

// A dotted IPv4 address, or nothing when the text is not one.
std::optional<boost::asio::ip::address_v4> parseNumericV4(const std::string& host);

// Looks the host up for IPv4 only. A numeric address needs no lookup: its
// result is posted at once. Names go to the resolver without the "address
// configured" restriction, which fails on hosts with only a loopback address.
template <class Protocol, class Handler>
void resolveV4(boost::asio::ip::basic_resolver<Protocol>& resolver, const std::string& host,
               std::uint16_t port, Handler handler) {
    using Results = typename boost::asio::ip::basic_resolver<Protocol>::results_type;
    const std::string service = std::to_string(port);
    if (auto numeric = parseNumericV4(host)) {
        auto results = Results::create(typename Protocol::endpoint(*numeric, port), host, service);
        boost::asio::post(resolver.get_executor(),
                          [handler = std::move(handler), results = std::move(results)]() mutable {
                              handler(boost::system::error_code(), std::move(results));
                          });
        return;
    }
    resolver.async_resolve(Protocol::v4(), host, service, boost::asio::ip::resolver_base::numeric_service,
                           std::move(handler));
}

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
