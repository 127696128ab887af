/*
 * Real system services and the switch that lets a replacement stand in for them. services() reads
 * an atomic pointer on every call and falls back to a function-local static RealSystemServices. A
 * replacement therefore applies from the next call, and the real object exists only from its first
 * use.
 */
#include "platform/services.h"

#include "platform/runtime_folder.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace platform {

namespace {

RealSystemServices& realServices() {
    static RealSystemServices real;
    return real;
}

std::atomic<SystemServices*> current{nullptr};

}  // namespace

std::int64_t RealSystemServices::monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::tm RealSystemServices::localTime() {
    std::time_t now = std::time(nullptr);
    std::tm result{};
    // localtime_r fills this caller-owned tm, so no shared static buffer is involved.
    localtime_r(&now, &result);
    return result;
}

long RealSystemServices::processId() { return static_cast<long>(::getpid()); }

std::string RealSystemServices::currentFolder() {
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    // A failure gives an empty string instead of an exception.
    return ec ? std::string() : path.string();
}

std::filesystem::path RealSystemServices::runTimeFolder() { return userRunTimeFolder(); }

unsigned RealSystemServices::processorCount() { return std::thread::hardware_concurrency(); }

// The state starts at 1, so an unseeded sequence is the same as one seeded with 1.
void RealSystemServices::seedRandom(unsigned seed) { randomState_ = seed; }

int RealSystemServices::random() {
    // The classic linear congruential rand(): 15 bits per draw.
    randomState_ = randomState_ * 214013u + 2531011u;
    // Bits 16 to 30 of the state give 0..32767, the range of kRandomMax.
    return static_cast<int>((randomState_ >> 16) & 0x7FFFu);
}

SystemServices& services() {
    SystemServices* replaced = current.load();
    return replaced ? *replaced : realServices();
}

SystemServices* setServices(SystemServices* replacement) { return current.exchange(replacement); }

}  // namespace platform
