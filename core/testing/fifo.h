#pragma once
// FIFOs in place of the files a program reads or writes, and a bound on work
// that would block opening one, so that such a test fails instead of hanging.

#include <chrono>
#include <filesystem>
#include <functional>

namespace core_testing {

// Makes a FIFO at `path`; false when none could be made.
bool makeFifo(const std::filesystem::path& path);

// Runs `work` on a thread of its own and waits up to `limit` for it; true
// when it returned in time. Otherwise opens the other end of `fifo` until the
// work returns (a reader blocked in opening it then reads an empty FIFO, a
// writer writes into it), and answers false. Rethrows what `work` threw.
bool finishesWithin(const std::function<void()>& work, const std::filesystem::path& fifo,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace core_testing
