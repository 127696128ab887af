/*
 * Runs a UDP receive loop on its own io_context worker thread and hands every result to the
 * owner's thread through deliver. open posts the socket setup onto the worker. startReceive
 * re-arms itself after each datagram or drop, and closeOn ends the loop on a socket error. Every
 * hand-off goes through post, which wraps the task with a weak copy of alive_, so tasks still
 * queued on the owner's thread after stop do nothing. A HandoffGate bounds how many datagrams wait
 * on the owner's thread, and the rest are counted as drops.
 */
#include "tracker/network/alternative_listener.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

namespace pontel {

namespace asio = boost::asio;
using asio::ip::udp;

// Worker-side state; the constructor sets gate before the thread starts, and later accesses happen
// in tasks run by io.
struct AlternativeCommandListener::State {
    asio::io_context io;
    // The work guard keeps io.run() from returning while no receive is pending, for example before
    // open is called.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    udp::socket socket{io};
    std::vector<unsigned char> buffer;
    udp::endpoint source;
    OnReady ready;
    OnDatagram datagram;
    OnClosed closed;
    OnDropped dropped;
    std::shared_ptr<comm_io::HandoffGate> gate;
};

AlternativeCommandListener::AlternativeCommandListener(Deliver deliver, comm_io::HandoffGate::Limits limits)
    : deliver_(std::move(deliver)), state_(std::make_unique<State>()) {
    state_->gate = std::make_shared<comm_io::HandoffGate>(limits);
    // The raw State pointer stays valid because the destructor calls stop, which joins the worker
    // before state_ is destroyed.
    worker_ = std::thread([s = state_.get()] {
        try {
            s->io.run();
        } catch (...) {
            // Handlers only post; nothing here is expected to throw.
        }
    });
}

AlternativeCommandListener::~AlternativeCommandListener() { stop(); }

void AlternativeCommandListener::stop() {
    if (worker_.joinable()) {
        // Closing the socket aborts the pending receive, whose handler sees operation_aborted and
        // returns. Releasing the guard and stopping io let run() return, so the join completes.
        asio::post(state_->io, [s = state_.get()] {
            boost::system::error_code ignored;
            s->socket.close(ignored);
            s->work.reset();
            s->io.stop();
        });
        worker_.join();
    }
    // Only now: until the join the worker copies the token for every hand-off.
    alive_.reset();
}

void AlternativeCommandListener::post(std::function<void()> task) {
    // The delivered task runs only if alive_ still owns its int when the owner's thread executes
    // it; stop releases it.
    std::weak_ptr<int> alive = alive_;
    if (deliver_)
        deliver_([alive, task = std::move(task)] {
            if (alive.lock())
                task();
        });
}

void AlternativeCommandListener::open(const udp::endpoint& local, OnReady ready, OnDatagram datagram, OnClosed closed,
                                      OnDropped dropped) {
    // After stop, alive_ is null, so a later open is ignored.
    if (!alive_)
        return;
    // The callbacks are stored by a task on the worker, like the other State accesses made after
    // construction.
    asio::post(state_->io, [this, local, ready = std::move(ready), datagram = std::move(datagram),
                            closed = std::move(closed), dropped = std::move(dropped)]() mutable {
        State& s = *state_;
        s.ready = std::move(ready);
        s.datagram = std::move(datagram);
        s.closed = std::move(closed);
        s.dropped = std::move(dropped);
        boost::system::error_code error;
        // A second open on a bound socket produces already_open and goes through closeOn, like any
        // setup error.
        if (s.socket.is_open()) {
            error = asio::error::already_open;
        } else {
            s.socket.open(local.protocol(), error);
            if (!error)
                s.socket.set_option(asio::socket_base::reuse_address(true), error);
            if (!error)
                s.socket.bind(local, error);
        }
        if (error) {
            closeOn(error);
            return;
        }
        // The actual bound port is reported, which differs from local when local asks for port 0.
        const auto port = s.socket.local_endpoint(error).port();
        // Copies the callback, so the owner-thread task never reads State.
        post([ready = s.ready, port] {
            if (ready)
                ready(port);
        });
        startReceive();
    });
}

// A socket error ends listening; the owner hears of it on its thread.
void AlternativeCommandListener::closeOn(const boost::system::error_code& error) {
    boost::system::error_code ignored;
    state_->socket.close(ignored);
    post([closed = state_->closed, error] {
        if (closed)
            closed(error);
    });
}

void AlternativeCommandListener::startReceive() {
    State& s = *state_;
    // The buffer is sized to the largest datagram taken whole.
    s.buffer.resize(kReceiveSize);
    s.socket.async_receive_from(asio::buffer(s.buffer), s.source,
                                [this](const boost::system::error_code& error, std::size_t bytes) {
                                    State& st = *state_;
                                    // Aborted by close or stop: no close report is sent.
                                    if (error == asio::error::operation_aborted)
                                        return;
                                    if (error) {
                                        closeOn(error);
                                        return;
                                    }
                                    // admit gives an empty ticket once the gate's limits are
                                    // reached.
                                    auto ticket = comm_io::HandoffGate::admit(st.gate, bytes);
                                    if (!ticket) {
                                        // A drop notice is posted only when claimNotice allows it.
                                        // The count is read by takeDrops when the task runs on the
                                        // owner's thread, so drops after the post are still
                                        // reported.
                                        if (st.gate->claimNotice())
                                            post([handler = st.dropped, gate = st.gate] {
                                                const auto count = gate->takeDrops();
                                                if (handler && count > 0)
                                                    handler(count);
                                            });
                                        startReceive();
                                        return;
                                    }
                                    // Shared, as the task must be copyable; the place is given back with the task.
                                    auto waiting = std::make_shared<comm_io::HandoffGate::Ticket>(std::move(ticket));
                                    // Copied out because the next receive, started right after,
                                    // reuses the buffer.
                                    std::vector<unsigned char> bytesRead(st.buffer.begin(), st.buffer.begin() + bytes);
                                    // The task holds waiting, so the gate place is kept until the
                                    // task is destroyed.
                                    post([handler = st.datagram, sender = st.source.address(),
                                          bytesRead = std::move(bytesRead), waiting]() mutable {
                                        if (handler)
                                            handler(sender, std::move(bytesRead));
                                    });
                                    startReceive();
                                });
}

}  // namespace pontel
