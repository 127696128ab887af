#pragma once
// Shared helpers of the messaging tests, without Qt: bounded waits, a name
// lookup that never leaves this machine, and test peers on 127.0.0.1 whose
// every blocking step has a time limit.

#include "core/messaging/io_worker.h"
#include "core/messaging/name_lookup.h"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace messaging_test {

// How long a test waits for anything that should happen at once.
inline constexpr std::chrono::milliseconds kWaitLimit{5000};

// Polls the condition until it holds or the time is up.
inline bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// How often a stand-in lookup was entered and left.
struct LookupCalls {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};

// A name lookup that stays on this machine: the names it knows give their
// addresses, any other name fails as an unknown host. Each lookup takes
// `delay` first, like a slow name server. It holds only its own copies, so it
// may outlive the test that made it.
inline comm_net::Lookup standInLookup(std::map<std::string, std::string> known = {},
                                      std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                                      std::shared_ptr<LookupCalls> calls = nullptr) {
    return [known = std::move(known), delay, calls](const std::string& host) {
        if (calls)
            ++calls->started;
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        if (calls)
            ++calls->finished;
        comm_net::LookupResult found;
        auto it = known.find(host);
        if (it == known.end())
            found.error = boost::asio::error::host_not_found;
        else
            found.addresses.push_back(boost::asio::ip::make_address_v4(it->second));
        return found;
    };
}

// Runs one asynchronous operation of a test peer to its end, or cancels it
// when the limit passes and reports timed_out. `start` receives the
// completion handler; `cancel` stops the operation.
template <class Start, class Cancel>
boost::system::error_code runBounded(boost::asio::io_context& io, Start start, Cancel cancel,
                                     std::chrono::milliseconds limit = kWaitLimit) {
    bool done = false;
    boost::system::error_code result;
    io.restart();
    start([&](const boost::system::error_code& error, auto&&...) {
        done = true;
        result = error;
    });
    io.run_for(limit);
    if (done)
        return result;
    cancel();
    io.restart();
    io.run();  // the cancelled operation ends with operation_aborted
    return boost::asio::error::timed_out;
}

// Throws when a peer's step failed, so the test ends there with the reason.
inline void require(const boost::system::error_code& error, const char* step) {
    if (error)
        throw std::runtime_error(std::string("test peer: ") + step + ": " + error.message());
}

inline boost::asio::ip::address_v4 loopback() { return boost::asio::ip::address_v4::loopback(); }

// A UDP port on 127.0.0.1 that stays this test's own while nothing reads it:
// the socket is bound to port 0 and connected to itself, so a datagram from
// any other socket finds no receiver and is refused as at a closed port.
struct UnreadUdpPort {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket{io, boost::asio::ip::udp::endpoint(loopback(), 0)};
    UnreadUdpPort() { socket.connect(socket.local_endpoint()); }
    boost::asio::ip::udp::endpoint endpoint() const { return socket.local_endpoint(); }
};

// A TCP port on 127.0.0.1 that refuses connections while it stays this
// test's own: the socket is bound to port 0 and never listens.
struct RefusingTcpPort {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket{io};
    RefusingTcpPort() {
        socket.open(boost::asio::ip::tcp::v4());
        socket.bind(boost::asio::ip::tcp::endpoint(loopback(), 0));
    }
    boost::asio::ip::tcp::endpoint endpoint() const { return socket.local_endpoint(); }
};

// The far side of a TCP link, driven by the test: it listens on a port the
// system picked, and each of its steps has a time limit.
struct TcpPeer {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io, boost::asio::ip::tcp::endpoint(loopback(), 0)};
    boost::asio::ip::tcp::socket socket{io};

    boost::asio::ip::tcp::endpoint endpoint() const { return acceptor.local_endpoint(); }
    void accept() {
        require(runBounded(
                    io, [&](auto handler) { acceptor.async_accept(socket, handler); }, [&] { acceptor.cancel(); }),
                "accept");
        socket.set_option(boost::asio::ip::tcp::no_delay(true));
    }
    void write(const std::vector<unsigned char>& bytes) {
        require(runBounded(
                    io, [&](auto handler) { boost::asio::async_write(socket, boost::asio::buffer(bytes), handler); },
                    [&] { socket.cancel(); }),
                "write");
    }
    std::vector<unsigned char> read(std::size_t n) {
        std::vector<unsigned char> bytes(n);
        require(tryRead(bytes), "read");
        return bytes;
    }
    // Fills the buffer; the error when the link ended first (or timed_out).
    boost::system::error_code tryRead(std::vector<unsigned char>& bytes) {
        return runBounded(
            io, [&](auto handler) { boost::asio::async_read(socket, boost::asio::buffer(bytes), handler); },
            [&] { socket.cancel(); });
    }
};

// A UDP socket of the test on 127.0.0.1, port picked by the system; each of
// its steps has a time limit.
struct UdpPeer {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket{io, boost::asio::ip::udp::endpoint(loopback(), 0)};

    void sendTo(const std::vector<unsigned char>& bytes, const boost::asio::ip::udp::endpoint& to) {
        require(runBounded(
                    io, [&](auto handler) { socket.async_send_to(boost::asio::buffer(bytes), to, handler); },
                    [&] { socket.cancel(); }),
                "send");
    }
    // One datagram, at most `capacity` bytes of it.
    std::vector<unsigned char> receive(std::size_t capacity, boost::asio::ip::udp::endpoint* from = nullptr) {
        std::vector<unsigned char> bytes(capacity);
        boost::asio::ip::udp::endpoint source;
        std::size_t got = 0;
        require(runBounded(
                    io,
                    [&](auto handler) {
                        socket.async_receive_from(boost::asio::buffer(bytes), source,
                                                  [&, handler](const boost::system::error_code& e, std::size_t n) {
                                                      got = n;
                                                      handler(e);
                                                  });
                    },
                    [&] { socket.cancel(); }),
                "receive");
        bytes.resize(got);
        if (from)
            *from = source;
        return bytes;
    }
};

// Records values from any thread and lets the test wait for them.
template <class T>
class Recorder {
public:
    void add(T value) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(value));
        }
        cv_.notify_all();
    }
    // Waits until the predicate holds over the recorded items.
    template <class Pred>
    bool waitFor(Pred pred, int timeoutMs = 5000) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(items_); });
    }
    std::vector<T> snapshot() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<T> items_;
};

// Catches the lines the I/O workers log while it exists.
class CapturedLog {
public:
    CapturedLog() : previous_(comm_io::setLogSink([this](const std::string& line) { lines.add(line); })) {}
    ~CapturedLog() { comm_io::setLogSink(std::move(previous_)); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    Recorder<std::string> lines;

private:
    comm_io::LogSink previous_;
};

}  // namespace messaging_test
