#pragma once

#include "bench/counting_allocator.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace bench {

// Reports the heap allocations per iteration next to the time, as the counter
// `name`: those from its construction to the end of the benchmark's scope.
class AllocationsPerIteration {
public:
    AllocationsPerIteration(benchmark::State& state, const char* name)
        : state_(state), name_(name), start_(allocationCount()) {}
    ~AllocationsPerIteration() {
        state_.counters[name_] = benchmark::Counter(
            double(allocationCount() - start_) / double(std::max<benchmark::IterationCount>(state_.iterations(), 1)));
    }

private:
    benchmark::State& state_;
    const char* name_;
    long start_;
};

}  // namespace bench
