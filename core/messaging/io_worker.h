#pragma once
// One I/O service run by exactly one worker thread of its own.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread/thread.hpp>

#include <optional>

namespace comm_io {

class IoWorker {
public:
    // Starts the worker; throws boost::thread_resource_error when it cannot.
    IoWorker();
    ~IoWorker();
    IoWorker(const IoWorker&) = delete;
    IoWorker& operator=(const IoWorker&) = delete;

    boost::asio::io_context& context() { return context_; }

    // Releases the work, stops the service and joins the worker. Work still
    // queued is abandoned. Idempotent.
    void stop();

private:
    boost::asio::io_context context_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    boost::thread thread_;
};

}  // namespace comm_io
