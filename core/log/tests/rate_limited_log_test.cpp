/*
 * Drives the log with a test scheduler advanced by hand and collects the sink's lines in a vector,
 * checking each line's text and count, that every held event reaches a line, and that no flush
 * outlives the log.
 */
#include "core/log/rate_limited_log.h"

#include "core/testing/manual_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using core_log::CountStyle;
using core_log::RateLimitedLog;
using Lines = std::vector<std::string>;

constexpr std::int64_t kSecond = RateLimitedLog::kIntervalNs;
constexpr std::int64_t kMs = 1'000'000;

// Members are destroyed in reverse order, so log goes first and its sink, which captures this,
// never outlives lines or the scheduler.
struct Rig {
    core_testing::ManualScheduler time;
    Lines lines;
    std::unique_ptr<RateLimitedLog> log;

    explicit Rig(CountStyle style = CountStyle::Dropped, const char* what = "Bad packet") {
        log = std::make_unique<RateLimitedLog>(
            what, [this](const std::string& line) { lines.push_back(line); }, time.scheduler(), style);
    }
};

// The number in "... (N ... since the last line)".
std::uint64_t countIn(const std::string& line) {
    // rfind takes the last parenthesis and stoull stops at the space after the digits: "(49
    // dropped since the last line)" gives 49.
    const auto open = line.rfind('(');
    return std::stoull(line.substr(open + 1));
}

TEST(RateLimitedLog, ABurstThatStopsIsCountedToItsLastEvent) {
    Rig r;
    for (int i = 0; i < 50; ++i)
        r.log->count();
    EXPECT_EQ(r.lines, Lines{"Bad packet (1 dropped since the last line)"});
    // The flush is due exactly one interval after the first line, so a nanosecond short writes
    // nothing.
    r.time.advance(kSecond - 1);
    EXPECT_EQ(r.lines.size(), 1u);
    r.time.advance(1);
    EXPECT_EQ(r.lines,
              (Lines{"Bad packet (1 dropped since the last line)", "Bad packet (49 dropped since the last line)"}));
    EXPECT_EQ(r.log->total(), 50u);
    EXPECT_EQ(r.log->held(), 0u);
    r.time.advance(10 * kSecond);
    EXPECT_EQ(r.lines.size(), 2u);
    // The flush at 1 s rescheduled once; at 2 s it found nothing held and scheduled no more.
    EXPECT_EQ(r.time.pending(), 0u);
}

TEST(RateLimitedLog, ASteadyFloodGivesOneLineASecondAndEveryEventIsInALine) {
    Rig r;
    for (int i = 0; i < 35; ++i) {  // one event every 100 ms for 3.5 s
        r.log->count();
        r.time.advance(100 * kMs);
    }
    r.time.advance(2 * kSecond);
    // At once, then at 1, 2, 3 s and the rest at 4 s.
    ASSERT_EQ(r.lines.size(), 5u);
    std::uint64_t sum = 0;
    for (const auto& line : r.lines)
        sum += countIn(line);
    EXPECT_EQ(sum, 35u);
    EXPECT_EQ(countIn(r.lines[0]), 1u);
    // Events at 100 to 900 ms make 9, since the event at 1000 ms follows the flush that advance
    // runs at 1000 ms; later lines hold 10, 10 and finally 5 (3000 to 3400 ms).
    EXPECT_EQ(countIn(r.lines[1]), 9u);
    EXPECT_EQ(countIn(r.lines[4]), 5u);
}

TEST(RateLimitedLog, TheFirstEventAfterAQuietSecondIsLoggedAtOnce) {
    Rig r(CountStyle::Plain, "Malformed motion packet dropped");
    r.log->count();
    r.time.advance(kSecond);  // the flush finds nothing held
    r.time.advance(300 * kMs);
    r.log->count(3);
    EXPECT_EQ(r.lines, (Lines{"Malformed motion packet dropped (1 since the last line)",
                              "Malformed motion packet dropped (3 since the last line)"}));
    EXPECT_EQ(r.log->total(), 4u);
}

TEST(RateLimitedLog, AHeldLineNamesItsLastEvent) {
    Rig r;
    r.log->count("From 10.0.0.6");
    r.log->count("From 10.0.0.7");
    r.log->count("From 10.0.0.8");
    r.time.advance(kSecond);
    EXPECT_EQ(r.lines, (Lines{"From 10.0.0.6 (1 dropped since the last line)",
                              "From 10.0.0.8 (2 dropped since the last line)"}));
}

TEST(RateLimitedLog, AFlushDueAfterTheLogIsGoneDoesNothing) {
    Rig r;
    r.log->count();
    r.log->count();
    // Destroying the log frees self_, so the flush's weak pointer fails to lock and the held event
    // is never written.
    r.log.reset();
    r.time.advance(kSecond);
    EXPECT_EQ(r.lines.size(), 1u);
}

TEST(RateLimitedLog, WithoutASchedulerEveryEventHasItsLine) {
    Lines lines;
    RateLimitedLog log("Lost", [&](const std::string& line) { lines.push_back(line); }, {});
    log.count();
    log.count(2);
    EXPECT_EQ(lines, (Lines{"Lost (1 dropped since the last line)", "Lost (2 dropped since the last line)"}));
    EXPECT_EQ(log.held(), 0u);
}

}  // namespace
