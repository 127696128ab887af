#include "core/messaging/io_worker.h"

namespace comm_io {

IoWorker::IoWorker() : context_(1), work_(boost::asio::make_work_guard(context_)) {
    thread_ = boost::thread([this] {
        // Handlers report failures as error codes; nothing is expected to
        // throw, and an escaping exception would end the program anyway.
        context_.run();
    });
}

IoWorker::~IoWorker() { stop(); }

void IoWorker::stop() {
    work_.reset();
    context_.stop();
    if (thread_.joinable() && thread_.get_id() != boost::this_thread::get_id())
        thread_.join();
}

}  // namespace comm_io
