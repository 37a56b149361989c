#include "platform/posix/movable_blocks.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace ww::platform::posix {
namespace {

struct MovableBlock {
  void* memory;  // null for a block of no bytes, which Windows keeps as "discarded" and never locks
  std::atomic<int32_t> lockCount{0};
};

// calloc(…, 0) may answer null; a zero-byte fixed block is still a block.
size_t AtLeastOne(uint32_t byteCount) { return byteCount != 0 ? byteCount : 1; }

}  // namespace

Handle AllocateMovable(uint32_t byteCount) {
  void* memory = nullptr;
  if (byteCount != 0) {
    memory = std::calloc(1, byteCount);
    if (memory == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  auto* block = new (std::nothrow) MovableBlock{memory};
  if (block == nullptr) {
    std::free(memory);
    errno = ENOMEM;
  }
  return block;
}

void* LockMovable(Handle block) {
  if (block == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  auto* movable = static_cast<MovableBlock*>(block);
  if (movable->memory == nullptr) {
    errno = EINVAL;  // a block of no bytes, which GlobalLock refuses as discarded
    return nullptr;
  }
  movable->lockCount.fetch_add(1, std::memory_order_acq_rel);
  return movable->memory;
}

int32_t UnlockMovable(Handle block) {
  if (block == nullptr) return 0;
  auto* movable = static_cast<MovableBlock*>(block);
  int32_t count = movable->lockCount.load(std::memory_order_acquire);
  // An unlock of a block that is not locked changes nothing, as GlobalUnlock reports it: 0.
  while (count > 0 && !movable->lockCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
  return count > 0 ? count - 1 : 0;
}

void FreeMovable(Handle block) {
  if (block == nullptr) return;
  auto* movable = static_cast<MovableBlock*>(block);
  std::free(movable->memory);
  delete movable;
}

void* AllocateFixed(uint32_t byteCount) { return std::calloc(1, AtLeastOne(byteCount)); }

void FreeFixed(void* block) { std::free(block); }

}  // namespace ww::platform::posix
