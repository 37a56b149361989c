/*
 * Decides for each allocation whether it fails, through a rule handed to the replaced operator
 * new. Arming resets the counts, and disarming leaves them readable.
 */
#include "failing_allocator.h"

#include <atomic>

#include "allocation_faults/replaced_new.h"
#include "reliability/sweep_scenario.h"

namespace ww::test {
namespace {

std::atomic<bool> armed{false};
std::atomic<uint64_t> failAt{0};
std::atomic<bool> failLater{false};
std::atomic<uint64_t> counted{0};
std::atomic<uint64_t> failed{0};

// With nth 3, ordinals 1 and 2 pass and 3 fails; 4 fails only with failLater. The atomic increment
// gives concurrent threads distinct ordinals.
bool FailThisOne() {
  if (!armed.load() || !CodeUnderTestRuns()) return false;
  const uint64_t ordinal = counted.fetch_add(1) + 1;
  const uint64_t nth = failAt.load();
  const bool fails = nth != 0 && (ordinal == nth || (ordinal > nth && failLater.load()));
  if (fails) failed.fetch_add(1);
  return fails;
}

}  // namespace

void ArmAllocations(uint64_t nth, bool andLater) {
  SetAllocationRule(FailThisOne);
  // Disarmed while the values change, so that no allocation is judged by a half-set rule.
  armed.store(false);
  counted.store(0);
  failed.store(0);
  failAt.store(nth);
  failLater.store(andLater);
  armed.store(true);
}

void DisarmAllocations() { armed.store(false); }
uint64_t CountedAllocations() { return counted.load(); }
uint64_t FailedAllocations() { return failed.load(); }

}  // namespace ww::test
