#pragma once
// The largest single allocation made while a piece of code runs, seen
// through the global allocation functions that AllocationTracker.cpp
// replaces for the whole test program.
#include <cstddef>

namespace archive_test {

void StartTrackingAllocations();
// The largest allocation since the start.
size_t StopTrackingAllocations();

template <typename Body>
size_t LargestAllocation(Body&& body) {
    StartTrackingAllocations();
    body();
    return StopTrackingAllocations();
}

}  // namespace archive_test
