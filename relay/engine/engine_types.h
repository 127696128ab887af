#pragma once
// What the relay engine needs from its surroundings, injected so that tests,
// benchmarks and the window drive the same code.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace relay {

// Levels of a log line: 0 information, 1 warning, 2 error.
enum class LogLevel : int { Information = 0, Warning = 1, Error = 2 };

// Receives every log line of the engine (the window's writeLog).
using LogSink = std::function<void(const std::string& text, LogLevel level)>;

// Sends one finished output datagram (the output connection through the messenger).
using SendSink = std::function<void(const std::vector<unsigned char>& datagram)>;

// The steady clock in nanoseconds; never goes back.
using NanosecondClock = std::function<std::int64_t()>;

inline std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whole seconds of a steady-clock reading, as trackables keep their last-seen time.
inline std::int32_t wholeSeconds(std::int64_t nanoseconds) {
    return static_cast<std::int32_t>(nanoseconds / 1'000'000'000);
}

}  // namespace relay
