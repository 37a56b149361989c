/*
 * Both kinds of operator new go through Take, which asks the installed rule before calling malloc;
 * every delete hands its block straight to free, so changing the rule never affects blocks already
 * allocated.
 */
#include "allocation_faults/replaced_new.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace ww::test {
namespace {

std::atomic<AllocationRule> rule{nullptr};

// The over-aligned forms are left to the runtime (with their own deletes): nothing under test asks for one.
void* Take(std::size_t size, bool nothrow) {
  void* block = nullptr;
  // Loaded once, so a concurrent reset to nullptr cannot fall between the test and the call.
  const AllocationRule fails = rule.load(std::memory_order_acquire);
  // malloc(0) may return null, which would pass for a failure here; a request for 0 bytes
  // therefore takes 1.
  if (fails == nullptr || !fails()) block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr && !nothrow) throw std::bad_alloc();
  return block;
}

}  // namespace

// The release pairs with the acquire in Take: what the caller wrote before installing a rule is
// visible to that rule on other threads.
void SetAllocationRule(AllocationRule next) { rule.store(next, std::memory_order_release); }

}  // namespace ww::test

using ww::test::Take;

void* operator new(std::size_t size) { return Take(size, false); }
void* operator new[](std::size_t size) { return Take(size, false); }
// Passing true keeps Take from throwing, which would terminate the program under noexcept.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Take(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Take(size, true); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
