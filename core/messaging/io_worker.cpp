#include "core/messaging/io_worker.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

namespace comm_io {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& sink() {
    static LogSink current;
    return current;
}

}  // namespace

LogSink setLogSink(LogSink next) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(sink(), std::move(next));
}

void logLine(const std::string& line) {
    std::lock_guard lock(sinkMutex());
    if (sink())
        sink()(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

IoWorker::IoWorker() : context_(1), work_(boost::asio::make_work_guard(context_)) {
    thread_ = boost::thread([this] { run(); });
}

IoWorker::~IoWorker() { stop(); }

void IoWorker::stop() {
    work_.reset();
    context_.stop();
    if (thread_.joinable() && thread_.get_id() != boost::this_thread::get_id())
        thread_.join();
}

namespace {

// Logging must not throw out of the worker either (no memory, a failing sink).
void reportCaught(const char* what) noexcept {
    try {
        logLine(std::string("I/O worker: a handler threw (") + what + "); the worker goes on");
    } catch (...) {
    }
}

}  // namespace

// A handler that throws ends only its own run: the exception is logged and
// the service runs on (asio lets run() be called again without a restart).
void IoWorker::run() {
    for (;;) {
        try {
            context_.run();
            return;
        } catch (const std::exception& e) {
            reportCaught(e.what());
        } catch (...) {
            reportCaught("not a standard exception");
        }
    }
}

}  // namespace comm_io
