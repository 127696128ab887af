#pragma once
// Name lookups of the engines that never make a stop wait. A numeric IPv4
// address needs no lookup; a name is looked up on a thread of its own that
// nobody joins, and its result reaches the engine's I/O service only while
// the engine has not abandoned its lookups. A stop, a close or a destructor
// abandons them and returns at once; a lookup still running then finishes
// on its own and its result is dropped.

#include "core/messaging/net_policy.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace comm_net {

// What one IPv4 lookup found: the host's addresses in the resolver's order,
// or the error that ended it.
struct LookupResult {
    boost::system::error_code error;
    std::vector<boost::asio::ip::address_v4> addresses;
};

// A blocking IPv4 lookup of a host name. It runs on a thread that may
// outlive the engine that asked, so it must hold everything it uses.
using Lookup = std::function<LookupResult(const std::string& host)>;

// The system's resolver (getaddrinfo), IPv4 only, without the "address
// configured" restriction, which fails on hosts with only a loopback address.
LookupResult systemLookup(const std::string& host);

// The lookups of one engine, delivered on its I/O service.
class NameLookups {
public:
    NameLookups(boost::asio::io_context& io, Lookup lookup);
    ~NameLookups();  // abandons
    NameLookups(const NameLookups&) = delete;
    NameLookups& operator=(const NameLookups&) = delete;

    // Looks the host up for IPv4 and calls handler(error, results) on the
    // I/O service's thread. A numeric address is posted at once; a name is
    // handed to the lookup on a detached thread. Nothing is called after
    // abandon().
    template <class Protocol, class Handler>
    void resolveV4(const std::string& host, std::uint16_t port, Handler handler) {
        using Results = typename Protocol::resolver::results_type;
        using Endpoint = typename Protocol::endpoint;
        std::string service = std::to_string(port);
        if (auto numeric = parseNumericV4(host)) {
            auto results = Results::create(Endpoint(*numeric, port), host, service);
            boost::asio::post(io_, [handler = std::move(handler), results = std::move(results)]() mutable {
                handler(boost::system::error_code(), std::move(results));
            });
            return;
        }
        start(host,
              [handler = std::move(handler), host, service = std::move(service), port](LookupResult found) mutable {
                  Results results;
                  if (!found.error && !found.addresses.empty()) {
                      std::vector<Endpoint> endpoints;
                      for (const auto& address : found.addresses)
                          endpoints.emplace_back(address, port);
                      results = Results::create(endpoints.begin(), endpoints.end(), host, service);
                  }
                  handler(found.error, std::move(results));
              });
    }

    // Drops every lookup still running: none of their results is queued
    // once this returns. Never waits for a lookup. Idempotent.
    void abandon();

private:
    struct Gate;
    void start(const std::string& host, std::function<void(LookupResult)> deliver);

    boost::asio::io_context& io_;
    Lookup lookup_;
    std::shared_ptr<Gate> gate_;
};

}  // namespace comm_net
