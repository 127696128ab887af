/*
 * Stands in for the system services with public fields that a test sets before the code under test
 * asks. Each override returns its field as it stands, so the clock moves only when the test
 * changes `nanoseconds`, and `random()` gives `nextRandom` every time.
 */
#pragma once
// Services with every answer set by the test: clock, local time, process id,
// folders, processor count and the random source.

#include "platform/services.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace platform::testing {

class FakeServices : public SystemServices {
public:
    std::int64_t nanoseconds = 0;
    std::tm time = makeTime(2016, 3, 4, 9, 15, 30);
    long pid = 4242;
    std::string folder = ".";
    std::filesystem::path runTime;
    unsigned processors = 1;
    int nextRandom = 0;

    // Fills a std::tm from calendar numbers. `tm_year` counts from 1900 and `tm_mon` from 0, so
    // month 3 becomes `tm_mon` 2. Every other field, weekday and daylight flag included, stays
    // zero.
    static std::tm makeTime(int year, int month, int day, int hour, int minute, int second) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        return t;
    }

    std::int64_t monotonicNanoseconds() override { return nanoseconds; }
    std::tm localTime() override { return time; }
    long processId() override { return pid; }
    std::string currentFolder() override { return folder; }
    std::filesystem::path runTimeFolder() override { return runTime; }
    unsigned processorCount() override { return processors; }
    // The seed is dropped, so `random()` keeps returning `nextRandom` whatever was seeded.
    void seedRandom(unsigned) override {}
    int random() override { return nextRandom; }
};

}  // namespace platform::testing
