#include "allocation_faults/replaced_new.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace ww::test {
namespace {

std::atomic<AllocationRule> rule{nullptr};

void* Take(std::size_t size, std::size_t alignment, bool nothrow) {
  void* block = nullptr;
  const AllocationRule fails = rule.load(std::memory_order_acquire);
  if (fails == nullptr || !fails()) {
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

void SetAllocationRule(AllocationRule next) { rule.store(next, std::memory_order_release); }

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
