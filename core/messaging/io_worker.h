#pragma once
// One I/O service run by exactly one worker thread of its own.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread/thread.hpp>

#include <functional>
#include <optional>
#include <string>

namespace comm_io {

// Where the workers report what they caught: one line per event, without
// the line end. Standard error unless replaced. A sink must not log itself.
using LogSink = std::function<void(const std::string& line)>;

// Replaces the sink of every worker and returns the one before; an empty
// sink restores standard error. Thread-safe.
LogSink setLogSink(LogSink sink);

// Writes one line to the sink. Thread-safe.
void logLine(const std::string& line);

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
    void run();

    boost::asio::io_context context_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    boost::thread thread_;
};

}  // namespace comm_io
