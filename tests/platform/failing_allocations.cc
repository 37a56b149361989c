/*
 * Counts the live FailingAllocations objects and makes the replaced operator new fail while that
 * count is above zero, so overlapping objects nest.
 */
#include "failing_allocations.h"

#include <atomic>

#include "allocation_faults/replaced_new.h"

namespace ww::test {
namespace {

std::atomic<int> failing{0};

bool WhileFailing() { return failing.load(std::memory_order_acquire) > 0; }

}  // namespace

FailingAllocations::FailingAllocations() {
  failing.fetch_add(1, std::memory_order_acq_rel);
  SetAllocationRule(WhileFailing);
}

FailingAllocations::~FailingAllocations() { failing.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace ww::test
