#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace pontel {

// Counts a recurring loss and reports it in at most one log line per second;
// each line carries the number lost since the previous line, so a flood of bad
// input cannot flood the log while no loss goes uncounted.
class RateLimitedLog {
public:
    using LogLine = std::function<void(const std::string&)>;
    using Clock = std::function<std::int64_t()>;  // steady clock, nanoseconds

    RateLimitedLog(std::string what, LogLine log, Clock clock)
        : what_(std::move(what)), log_(std::move(log)), clock_(std::move(clock)) {}

    void count() {
        ++pending_;
        ++total_;
        const std::int64_t now = clock_ ? clock_() : 0;
        if (logged_ && now - lastLine_ < interval)
            return;
        if (log_)
            log_(what_ + " (" + std::to_string(pending_) + " dropped since the last line)");
        logged_ = true;
        lastLine_ = now;
        pending_ = 0;
    }

    std::uint64_t total() const { return total_; }

    static constexpr std::int64_t interval = 1'000'000'000;

private:
    std::string what_;
    LogLine log_;
    Clock clock_;
    bool logged_ = false;
    std::int64_t lastLine_ = 0;
    std::uint64_t pending_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace pontel
