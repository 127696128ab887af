/*
 * Test double for the platform services: every query returns the matching public field as the test
 * last set it, processorCount is fixed at one, seeding is ignored, and random hands out queued
 * draws front first.
 */
#pragma once
// Services with a settable clock, time, pid, folder and random draws.

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <string>

#include "platform/services.h"

namespace sorvint_test {

class FakeServices : public platform::SystemServices {
public:
    std::int64_t nowNs = 0;
    std::tm time{};
    long pid = 4242;
    std::filesystem::path folder;
    std::deque<int> randoms;  // then 0

    std::int64_t monotonicNanoseconds() override { return nowNs; }
    std::tm localTime() override { return time; }
    long processId() override { return pid; }
    std::string currentFolder() override { return folder.string(); }
    std::filesystem::path runTimeFolder() override { return folder; }
    unsigned processorCount() override { return 1; }
    void seedRandom(unsigned) override {}
    int random() override {
        // Once the queue runs dry each draw is 0, so a test that queues nothing gets a fixed
        // sequence.
        if (randoms.empty())
            return 0;
        const int r = randoms.front();
        randoms.pop_front();
        return r;
    }
};

}  // namespace sorvint_test
