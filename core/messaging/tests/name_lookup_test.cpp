// Name lookups off the I/O worker, and the worker's own survival: a lookup is
// never waited for, an abandoned one delivers nothing, and a handler that
// throws is logged while the worker goes on.

#include "core/messaging/name_lookup.h"
#include "core/messaging/io_worker.h"
#include "core/messaging/tests/test_support.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <future>
#include <new>

namespace {

using namespace messaging_test;
namespace asio = boost::asio;
using udp = asio::ip::udp;
using tcp = asio::ip::tcp;

// What one handler call delivered; the endpoints are copied out because the results object lives
// only for that call.
struct Found {
    boost::system::error_code error;
    std::vector<udp::endpoint> endpoints;
};

// Runs the I/O service until the handler ran or the time is up.
Found resolveOnce(comm_net::NameLookups& lookups, asio::io_context& io, const std::string& host, std::uint16_t port) {
    // The optional stays empty until the handler runs, so a delivered failure can be told apart
    // from no answer yet.
    std::optional<Found> found;
    lookups.resolveV4<udp>(host, port, [&](const boost::system::error_code& error, udp::resolver::results_type r) {
        found = Found{error, {}};
        for (const auto& entry : r)
            found->endpoints.push_back(entry.endpoint());
    });
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        // An io_context that ran out of work stays stopped, and later run_for calls return at
        // once, so it is restarted on every round.
        io.restart();
        io.run_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(found) << "no result for " << host;
    // With no answer, timed_out is returned so the caller's checks fail instead of reading an
    // empty optional.
    return found.value_or(Found{asio::error::timed_out, {}});
}

TEST(NameLookups, ANumericAddressNeedsNoLookup) {
    asio::io_context io;
    auto calls = std::make_shared<LookupCalls>();
    comm_net::NameLookups lookups(io, standInLookup({}, std::chrono::milliseconds(0), calls));
    auto found = resolveOnce(lookups, io, "10.1.2.3", 1511);
    EXPECT_FALSE(found.error);
    EXPECT_EQ(found.endpoints, std::vector<udp::endpoint>{udp::endpoint(asio::ip::make_address("10.1.2.3"), 1511)});
    EXPECT_EQ(calls->started, 0);
}

TEST(NameLookups, ANameGoesToTheLookupAndAnUnknownOneFails) {
    asio::io_context io;
    comm_net::NameLookups lookups(io, standInLookup({{"controller", "192.0.2.7"}}));
    auto found = resolveOnce(lookups, io, "controller", 24001);
    EXPECT_FALSE(found.error);
    EXPECT_EQ(found.endpoints, std::vector<udp::endpoint>{udp::endpoint(asio::ip::make_address("192.0.2.7"), 24001)});
    auto unknown = resolveOnce(lookups, io, "no-such-host.invalid", 1);
    EXPECT_EQ(unknown.error, asio::error::host_not_found);
    EXPECT_TRUE(unknown.endpoints.empty());
}

TEST(NameLookups, EveryAddressKeepsTheLookupsOrderAndTheProtocolsPort) {
    asio::io_context io;
    comm_net::NameLookups lookups(io, [](const std::string&) {
        return comm_net::LookupResult{{},
                                      {asio::ip::make_address_v4("10.0.0.2"), asio::ip::make_address_v4("10.0.0.1")}};
    });
    std::vector<tcp::endpoint> got;
    lookups.resolveV4<tcp>("two", 12000, [&](const boost::system::error_code&, tcp::resolver::results_type r) {
        for (const auto& entry : r)
            got.push_back(entry.endpoint());
    });
    // poll runs only handlers that are already ready, so the loop repeats until the lookup's
    // result has been posted.
    ASSERT_TRUE(pollUntil([&] {
        io.restart();
        io.poll();
        return !got.empty();
    }));
    EXPECT_EQ(got, (std::vector<tcp::endpoint>{{asio::ip::make_address("10.0.0.2"), 12000},
                                               {asio::ip::make_address("10.0.0.1"), 12000}}));
}

TEST(NameLookups, ALookupThatThrowsFailsThatLookupOnly) {
    asio::io_context io;
    comm_net::NameLookups lookups(io, [](const std::string&) -> comm_net::LookupResult { throw std::bad_alloc(); });
    auto found = resolveOnce(lookups, io, "controller", 1);
    // The bad_alloc thrown by the lookup function arrives as no_recovery for this lookup, not as
    // an exception.
    EXPECT_EQ(found.error, asio::error::no_recovery);
}

// Abandoning returns at once; the lookup ends later on its own and its result
// is dropped: the handler is freed without ever reaching the I/O service.
TEST(NameLookups, AnAbandonedLookupIsNotWaitedForAndDeliversNothing) {
    asio::io_context io;
    auto calls = std::make_shared<LookupCalls>();
    auto lookups = std::make_unique<comm_net::NameLookups>(
        io, standInLookup({{"controller", "127.0.0.1"}}, std::chrono::milliseconds(300), calls));
    // The handler holds the only reference to this token, so the weak_ptr expires exactly when the
    // handler is freed.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> handlerAlive = token;
    bool called = false;
    lookups->resolveV4<udp>("controller", 1, [&called, token = std::move(token)](auto&&...) { called = true; });
    ASSERT_TRUE(pollUntil([&] { return calls->started == 1; }));
    const auto start = std::chrono::steady_clock::now();
    lookups.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(calls->finished, 0);
    // The handler is freed only once the lookup's own thread finishes, which is why finished reads
    // 1 afterwards.
    ASSERT_TRUE(pollUntil([&] { return handlerAlive.expired(); })) << "the lookup's thread kept its result";
    EXPECT_EQ(calls->finished, 1);
    io.restart();
    EXPECT_EQ(io.poll(), 0u) << "nothing was queued";
    EXPECT_FALSE(called);
}

// The system's resolver takes a dotted address without asking a name service.
TEST(SystemLookup, TakesADottedAddressWithoutANameService) {
    auto found = comm_net::systemLookup("127.0.0.1");
    EXPECT_FALSE(found.error) << found.error.message();
    EXPECT_EQ(found.addresses, std::vector<asio::ip::address_v4>{asio::ip::address_v4::loopback()});
}

TEST(IoWorker, AHandlerThatThrowsIsLoggedAndTheWorkerGoesOn) {
    CapturedLog log;
    comm_io::IoWorker worker;
    std::promise<void> ran;
    asio::post(worker.context(), [] { throw std::bad_alloc(); });
    // A thrown value that is not a standard exception gets its own wording in the log.
    asio::post(worker.context(), [] { throw 42; });
    // This third handler runs only if the worker survived the two throws before it.
    asio::post(worker.context(), [&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(kWaitLimit), std::future_status::ready);
    EXPECT_EQ(log.lines.snapshot(),
              (std::vector<std::string>{"I/O worker: a handler threw (std::bad_alloc); the worker goes on",
                                        "I/O worker: a handler threw (not a standard exception); the worker goes on"}));
    worker.stop();
}

TEST(IoWorker, WithoutASinkTheLineGoesToStandardError) {
    // No CapturedLog is alive here, so logLine writes the line and a newline to standard error.
    testing::internal::CaptureStderr();
    comm_io::logLine("a line");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a line\n");
}

}  // namespace
