/*
 * Replaces the global operator new and delete: each new form adds one to a relaxed atomic counter,
 * then takes memory from malloc, or from aligned_alloc when the alignment exceeds max_align_t.
 * allocationCount reads that counter, so the difference of two reads is the allocations made in
 * between.
 */
#include "bench/counting_allocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations{0};

void* countedAlloc(std::size_t size, std::size_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // A request of 0 bytes becomes 1, so malloc does not return null and throw bad_alloc.
    if (size == 0)
        size = 1;
    // aligned_alloc needs a size that is a multiple of the alignment: 70 bytes at alignment 64
    // becomes 128.
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

}  // namespace

long bench::allocationCount() { return allocations.load(std::memory_order_relaxed); }

// Aligned forms included: beacon data and properties are allocated
// over-aligned. g++ cannot see that the malloc/free pairs below belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) { return countedAlloc(size, 0); }
void* operator new[](std::size_t size) { return countedAlloc(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAlloc(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAlloc(size, std::size_t(a)); }
// free releases memory from both malloc and aligned_alloc, so every delete form can use it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
