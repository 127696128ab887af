/*
 * Counts events into a running total and a held count; an event arriving while no flush is pending
 * writes a line at once and schedules a one-shot flush, which writes what was held and reschedules
 * itself, or, if nothing was held, lets the next event write at once.
 */
#include "core/log/rate_limited_log.h"

#include <utility>

namespace core_log {

RateLimitedLog::RateLimitedLog(std::string what, Sink sink, Scheduler scheduler, CountStyle style)
    : what_(std::move(what)), sink_(std::move(sink)), scheduler_(std::move(scheduler)), style_(style) {}

void RateLimitedLog::count(std::string what, std::uint64_t events) {
    what_ = std::move(what);
    count(events);
}

void RateLimitedLog::count(std::uint64_t events) {
    if (events == 0)
        return;
    total_ += events;
    held_ += events;
    if (holding_)
        return;
    writeLine();
    scheduleFlush();
}

void RateLimitedLog::writeLine() {
    const std::uint64_t n = held_;
    held_ = 0;
    if (sink_)
        sink_(what_ + " (" + std::to_string(n) +
              (style_ == CountStyle::Dropped ? " dropped since the last line)" : " since the last line)"));
}

void RateLimitedLog::scheduleFlush() {
    if (!scheduler_)
        return;
    // Set only when a scheduler exists, so without one every count writes its own line.
    holding_ = true;
    scheduler_(kIntervalNs, [self = std::weak_ptr<RateLimitedLog*>(self_)] {
        if (auto alive = self.lock())
            (*alive)->flush();
    });
}

void RateLimitedLog::flush() {
    holding_ = false;
    if (held_ == 0)
        return;  // a quiet second: the next event is logged at once
    writeLine();
    scheduleFlush();
}

}  // namespace core_log
