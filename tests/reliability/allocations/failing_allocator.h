// The allocation sweep's rule over the program's replaced operator new (allocation_faults/replaced_new.h):
// once armed it counts the allocations the code under test makes (see CodeUnderTestRuns) and fails the nth of
// them, or the nth and every later one. Everything else allocates as usual.
#pragma once

#include <cstdint>

namespace ww::test {

// `nth` 0: count, fail none.
void ArmAllocations(uint64_t nth, bool andLater);
void DisarmAllocations();
// Since the last ArmAllocations.
uint64_t CountedAllocations();
uint64_t FailedAllocations();

}  // namespace ww::test
