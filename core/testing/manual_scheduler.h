#pragma once
// A one-shot scheduler and steady clock that move only when the test says so.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace core_testing {

class ManualScheduler {
public:
    using Task = std::function<void()>;

    // What the code under test is given as its scheduler; it must not outlive this.
    std::function<void(std::int64_t, Task)> scheduler() {
        return [this](std::int64_t delayNs, Task task) { due_.emplace(now_ + delayNs, std::move(task)); };
    }
    std::function<std::int64_t()> clock() {
        return [this] { return now_; };
    }

    std::int64_t now() const { return now_; }
    std::size_t pending() const { return due_.size(); }

    // Moves the clock on by `ns`, running every task that falls due on the way, in order.
    void advance(std::int64_t ns) {
        const std::int64_t end = now_ + ns;
        while (!due_.empty() && due_.begin()->first <= end) {
            auto next = due_.begin();
            now_ = next->first;
            Task task = std::move(next->second);
            due_.erase(next);
            task();
        }
        now_ = end;
    }

private:
    std::int64_t now_ = 0;
    std::multimap<std::int64_t, Task> due_;
};

}  // namespace core_testing
