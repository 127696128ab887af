#pragma once

// Linking counting_allocator.cpp into a program replaces its global allocator
// with one that counts every allocation, aligned forms included.

namespace bench {

// Heap allocations made so far by the whole program.
long allocationCount();

}  // namespace bench
