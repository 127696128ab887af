/*
 * Runs idle worker threads on one io_context and fans slider parameters out to every table entry
 * and its shared core. The work guard keeps each run() call waiting until the destructor resets
 * it. The table sits behind a shared mutex: setParameters reads it under a shared lock, while
 * addEntry and the destructor take it exclusively. Each entry and core carries its own mutex.
 */
#include "tracker/outlier/outlier_filter_pool.h"

#include <algorithm>
#include <system_error>

namespace pontel {

OutlierFilterPool::OutlierFilterPool(unsigned processors, std::function<void(const std::string&)> log)
    : work_(boost::asio::make_work_guard(io_)) {
    // A processor count of 0 still gives one thread; 8 gives 8.
    const unsigned wanted = std::max(1u, processors);
    threads_.reserve(wanted);
    for (unsigned i = 0; i < wanted; ++i) {
        try {
            threads_.emplace_back([this] { io_.run(); });
        } catch (const std::system_error& e) {
            if (log)
                log("Outlier filter thread could not be started: " + std::string(e.what()));
        }
    }
}

OutlierFilterPool::~OutlierFilterPool() {
    // Dropping the guard and stopping the context let every run() return, so the joins below
    // finish.
    work_.reset();
    io_.stop();
    for (auto& thread : threads_)
        thread.join();
    std::unique_lock guard(tableLock_);
    table_.clear();
}

void OutlierFilterPool::setParameters(int maxIterations, double maxZScoreSquared, double minCovariance) {
    boost::shared_lock guard(tableLock_);
    for (auto& [key, entry] : table_) {
        {
            // The entry's lock is released before the core's is taken, so this loop never holds
            // both.
            std::lock_guard entryGuard(entry->lock);
            entry->maxZScoreSquared = maxZScoreSquared;
        }
        std::lock_guard coreGuard(entry->core->lock);
        entry->core->maxZScoreSquared = maxZScoreSquared;
        entry->core->minCovariance = minCovariance;
        entry->core->maxIterations = maxIterations;
    }
}

std::shared_ptr<OutlierFilterEntry> OutlierFilterPool::addEntry(int key) {
    std::unique_lock guard(tableLock_);
    return table_[key] = std::make_shared<OutlierFilterEntry>();
}

}  // namespace pontel
