#pragma once
// Arrival times by frame number for one point of the chain. The probes'
// threads write while the generator's thread starts a new run and reads the
// figures, so every access holds the table's lock: a probe never writes into
// a table that a reset is replacing.

#include <cstdint>
#include <mutex>
#include <vector>

namespace chain {

class ArrivalTimes {
public:
    // A table for the frames first .. first + count - 1, all unset (0).
    void reset(std::uint32_t first, std::size_t count);
    // Frames outside the table are ignored.
    void set(std::uint32_t frame, std::int64_t ns);
    // 0 when unset or outside the table.
    std::int64_t get(std::uint32_t frame) const;

private:
    mutable std::mutex mutex_;
    std::uint32_t first_ = 0;
    std::vector<std::int64_t> times_;
};

}  // namespace chain
