/*
 * Replaces global allocation functions to record the largest size requested while tracking is on.
 * The flag and the maximum are shared by all threads, so measurements must not overlap or nest.
 */
#include "AllocationTracker.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> gTracking{false};
std::atomic<size_t> gLargest{0};

void Note(size_t size) {
    if (gTracking.load(std::memory_order_relaxed)) {
        size_t seen = gLargest.load();
        // A failed exchange reloads seen, so the loop ends once this size is stored or one at
        // least as large is there.
        while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
        }
    }
}

}  // namespace

namespace archive_test {

void StartTrackingAllocations() {
    gLargest = 0;
    gTracking = true;
}

size_t StopTrackingAllocations() {
    gTracking = false;
    return gLargest;
}

}  // namespace archive_test

void* operator new(size_t size) {
    Note(size);
    // malloc(0) may return null, which would look like a failure.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    Note(size);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
