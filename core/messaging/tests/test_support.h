#pragma once
// Shared helpers of the messaging tests: the Qt application, bounded waits
// and ports picked by the system on 127.0.0.1.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace messaging_test {

inline QCoreApplication& app() {
    static int argc = 1;
    static char arg0[] = "core_messaging_tests";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// Processes Qt events until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    app();
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A UDP port on 127.0.0.1 that was free a moment ago.
inline std::uint16_t freeUdpPort() {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket s(io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
    return s.local_endpoint().port();
}

inline std::uint16_t freeTcpPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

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

}  // namespace messaging_test
