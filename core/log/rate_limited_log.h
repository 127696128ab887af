#pragma once
// A recurring event (a dropped datagram, a malformed packet) reported in at
// most one log line a second. The first event of a quiet period is logged at
// once; those that follow within the second are held back and logged with
// their exact count when the second is over (a one-shot timer), so a burst
// that stops is still counted to its last event.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace core_log {

// Runs the task once, `delayNs` nanoseconds from now, on the calling thread
// (the program's GUI thread). Tasks of one scheduler run in order of due time.
using Scheduler = std::function<void(std::int64_t delayNs, std::function<void()> task)>;

// How the count closes the line.
enum class CountStyle {
    Dropped,  // " (N dropped since the last line)"
    Plain,    // " (N since the last line)"
};

// One thread only: the one that counts is the one its scheduler runs on.
class RateLimitedLog {
public:
    using Sink = std::function<void(const std::string& line)>;

    static constexpr std::int64_t kIntervalNs = 1'000'000'000;

    // Without a scheduler nothing can be held back: every event gets its own line.
    RateLimitedLog(std::string what, Sink sink, Scheduler scheduler, CountStyle style = CountStyle::Dropped);
    // A flush still scheduled does nothing once this is gone.
    ~RateLimitedLog() = default;
    RateLimitedLog(const RateLimitedLog&) = delete;
    RateLimitedLog& operator=(const RateLimitedLog&) = delete;

    // `events` more of the kind, reported under the text given at construction.
    void count(std::uint64_t events = 1);
    // The same under `what`: a held line names the text of its last event.
    void count(std::string what, std::uint64_t events = 1);

    // Every event counted so far.
    std::uint64_t total() const { return total_; }
    // Events counted but not yet in a line.
    std::uint64_t held() const { return held_; }

private:
    void writeLine();
    void scheduleFlush();
    void flush();

    std::string what_;
    Sink sink_;
    Scheduler scheduler_;
    CountStyle style_;
    bool holding_ = false;  // a line went out less than an interval ago; a flush is due
    std::uint64_t held_ = 0;
    std::uint64_t total_ = 0;
    // A scheduled flush holds only a weak reference, so it outlives nothing.
    std::shared_ptr<RateLimitedLog*> self_ = std::make_shared<RateLimitedLog*>(this);
};

}  // namespace core_log
