#include "core/messaging/name_lookup.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/udp.hpp>

#include <mutex>
#include <system_error>
#include <thread>

namespace comm_net {

LookupResult systemLookup(const std::string& host) {
    // A synchronous lookup calls getaddrinfo on this thread; only the
    // asynchronous one starts the resolver thread that a stop would join.
    boost::asio::io_context io;
    boost::asio::ip::udp::resolver resolver(io);
    LookupResult found;
    auto results = resolver.resolve(boost::asio::ip::udp::v4(), host, "0",
                                    boost::asio::ip::resolver_base::numeric_service, found.error);
    if (found.error)
        return found;
    for (const auto& entry : results)
        found.addresses.push_back(entry.endpoint().address().to_v4());
    return found;
}

// What a lookup thread shares with its engine: the I/O service to deliver
// on, or null once the engine abandoned its lookups.
struct NameLookups::Gate {
    std::mutex mutex;
    boost::asio::io_context* io = nullptr;
};

NameLookups::NameLookups(boost::asio::io_context& io, Lookup lookup)
    : io_(io), lookup_(lookup ? std::move(lookup) : Lookup(systemLookup)), gate_(std::make_shared<Gate>()) {
    gate_->io = &io_;
}

NameLookups::~NameLookups() { abandon(); }

void NameLookups::abandon() {
    std::lock_guard lock(gate_->mutex);
    gate_->io = nullptr;
}

void NameLookups::start(const std::string& host, std::function<void(LookupResult)> deliver) {
    auto run = [gate = gate_, lookup = lookup_, host, deliver]() mutable {
        LookupResult found;
        try {
            found = lookup(host);
        } catch (...) {
            found = {boost::asio::error::no_recovery, {}};
        }
        // Posting under the gate's lock: an engine that abandons after this
        // finds the result in its queue, where its stop drops it unrun.
        std::lock_guard lock(gate->mutex);
        if (gate->io)
            boost::asio::post(*gate->io, [deliver = std::move(deliver), found = std::move(found)]() mutable {
                deliver(std::move(found));
            });
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        // No thread for the lookup: it fails like a resolver out of resources.
        boost::asio::post(io_, [deliver = std::move(deliver)]() mutable {
            deliver({boost::asio::error::no_memory, {}});
        });
    }
}

}  // namespace comm_net
