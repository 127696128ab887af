#pragma once

#include "core/messaging/handoff_gate.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace pontel {

// The socket of the alternative command listener. It reports each
// datagram with its sender's address, which the shared UDP messenger does
// not pass on, so the client can take commands from the controller only.
// One worker thread; every result is handed to the owner's thread through
// `deliver` and runs there only while this listener exists. Datagrams beyond
// the bound of those waiting there are dropped on the worker and counted.
class AlternativeCommandListener {
public:
    // Runs a task on the owner's thread (the dialog's poster).
    using Deliver = std::function<void(std::function<void()>)>;
    using OnReady = std::function<void(std::uint16_t localPort)>;
    using OnDatagram = std::function<void(const boost::asio::ip::address& sender, std::vector<unsigned char>)>;
    using OnClosed = std::function<void(const boost::system::error_code&)>;
    // Datagrams dropped since the last call because too many waited for the owner's thread.
    using OnDropped = std::function<void(std::uint64_t count)>;

    explicit AlternativeCommandListener(Deliver deliver,
                                        comm_io::HandoffGate::Limits limits = comm_io::HandoffGate::kDefaultLimits);
    ~AlternativeCommandListener();
    AlternativeCommandListener(const AlternativeCommandListener&) = delete;
    AlternativeCommandListener& operator=(const AlternativeCommandListener&) = delete;

    // Binds `local` (with address reuse) and receives until closed or stopped.
    void open(const boost::asio::ip::udp::endpoint& local, OnReady ready, OnDatagram datagram, OnClosed closed,
              OnDropped dropped = {});
    // Stops the worker, joining it; nothing is delivered afterwards.
    void stop();

    // Largest datagram taken whole; anything longer is cut by the socket and
    // then fails to decode.
    static constexpr std::size_t kReceiveSize = 65536;

private:
    struct State;
    void startReceive();
    void closeOn(const boost::system::error_code& error);
    void post(std::function<void()> task);

    Deliver deliver_;
    // Copied by the worker at every hand-off; released only once it is joined.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<State> state_;
    std::thread worker_;
};

}  // namespace pontel
