#include "failing_allocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "reliability/sweep_scenario.h"

namespace ww::test {
namespace {

std::atomic<bool> armed{false};
std::atomic<uint64_t> failAt{0};
std::atomic<bool> failLater{false};
std::atomic<uint64_t> counted{0};
std::atomic<uint64_t> failed{0};

bool FailThisOne() {
  if (!armed.load() || !CodeUnderTestRuns()) return false;
  const uint64_t ordinal = counted.fetch_add(1) + 1;
  const uint64_t nth = failAt.load();
  const bool fails = nth != 0 && (ordinal == nth || (ordinal > nth && failLater.load()));
  if (fails) failed.fetch_add(1);
  return fails;
}

// malloc beneath, so that the sanitizers still see every block.
void* Take(std::size_t size, std::size_t alignment, bool nothrow) {
  void* block = nullptr;
  if (!FailThisOne()) {
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) {
      block = std::malloc(size);
    } else if (posix_memalign(&block, alignment, size) != 0) {
      block = nullptr;
    }
  }
  if (block == nullptr && !nothrow) throw std::bad_alloc();
  return block;
}

}  // namespace

void ArmAllocations(uint64_t nth, bool andLater) {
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

using ww::test::Take;

void* operator new(std::size_t size) { return Take(size, 0, false); }
void* operator new[](std::size_t size) { return Take(size, 0, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Take(size, 0, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Take(size, 0, true); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return Take(size, static_cast<std::size_t>(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return Take(size, static_cast<std::size_t>(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Take(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Take(size, static_cast<std::size_t>(alignment), true);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
