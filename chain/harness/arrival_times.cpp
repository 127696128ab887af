/*
 * Stores one arrival time per frame in a window that starts at first_, with every read and write
 * made under the mutex.
 */
#include "chain/harness/arrival_times.h"

namespace chain {

void ArrivalTimes::reset(std::uint32_t first, std::size_t count) {
    std::vector<std::int64_t> fresh(count, 0);  // allocated outside the lock
    std::lock_guard lock(mutex_);
    first_ = first;
    times_.swap(fresh);
}

void ArrivalTimes::set(std::uint32_t frame, std::int64_t ns) {
    std::lock_guard lock(mutex_);
    // Checking frame >= first_ first stops the unsigned difference from wrapping.
    if (frame >= first_ && frame - first_ < times_.size())
        times_[frame - first_] = ns;
}

std::int64_t ArrivalTimes::get(std::uint32_t frame) const {
    std::lock_guard lock(mutex_);
    return frame >= first_ && frame - first_ < times_.size() ? times_[frame - first_] : 0;
}

}  // namespace chain
