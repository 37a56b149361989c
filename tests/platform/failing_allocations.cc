// The program's own operator new and delete, over malloc and free (which the sanitizers still watch), so
// that a test can make every allocation fail.
#include "failing_allocations.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace ww::test {
namespace {

std::atomic<int> failing{0};

void* Allocate(std::size_t size) noexcept {
  if (failing.load(std::memory_order_acquire) > 0) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

FailingAllocations::FailingAllocations() { failing.fetch_add(1, std::memory_order_acq_rel); }
FailingAllocations::~FailingAllocations() { failing.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace ww::test

void* operator new(std::size_t size) { return ww::test::AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return ww::test::AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return ww::test::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ww::test::Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
