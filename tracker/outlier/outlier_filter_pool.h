#pragma once
// Worker threads and parameter table for per-beacon outlier filters. Nothing
// posts work to the pool yet: it keeps its threads idle and passes the
// slider values on to its (empty) table.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pontel {

struct OutlierFilterCore {
    std::mutex lock;
    double maxZScoreSquared = 0.0;
    double minCovariance = 0.0;
    int maxIterations = 0;
};

struct OutlierFilterEntry {
    std::mutex lock;
    double maxZScoreSquared = 0.0;
    std::shared_ptr<OutlierFilterCore> core = std::make_shared<OutlierFilterCore>();
};

class OutlierFilterPool {
public:
    // Starts max(1, processors) threads; a thread that cannot be started is
    // reported through `log` and the pool runs with the others.
    OutlierFilterPool(unsigned processors, std::function<void(const std::string&)> log = {});
    ~OutlierFilterPool();

    OutlierFilterPool(const OutlierFilterPool&) = delete;
    OutlierFilterPool& operator=(const OutlierFilterPool&) = delete;

    void setParameters(int maxIterations, double maxZScoreSquared, double minCovariance);

    std::size_t threadCount() const { return threads_.size(); }
    // Nothing in the program adds entries; tests do, to see the parameters fan out.
    std::shared_ptr<OutlierFilterEntry> addEntry(int key);

private:
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;
    boost::shared_mutex tableLock_;
    std::map<int, std::shared_ptr<OutlierFilterEntry>> table_;
};

}  // namespace pontel
