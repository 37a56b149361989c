// The carrier through which the host hands audio to the writer thread. Its layout is shared with the host,
// which calls the five operations through the table at offset 0 and reads and writes the fields in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace ww {

inline constexpr uint32_t kEndOfDataFlag = 4;

class TransferBuffer final {
 public:
  TransferBuffer() = default;
  TransferBuffer(const TransferBuffer&) = delete;
  TransferBuffer& operator=(const TransferBuffer&) = delete;
  // For instances inside another object or on a stack: unlock if locked, free the block. Deliberately not
  // virtual: the host's table has no destructor slot.
  ~TransferBuffer();

  // Slot 0. Only for heap instances: unlocks, frees the block and the object. Null object: returns 0.
  virtual int32_t Release();
  // Slot 1. Replaces the block by a new zero-filled movable block of `bytes`; returns its handle or null.
  virtual platform::Handle Allocate(uint32_t bytes);
  // Slot 2. Stores `size` and returns it.
  virtual uint32_t GetSize(uint32_t* out);
  // Slot 3. Locks the block; returns (and keeps in lockedData) its address.
  virtual void* Lock();
  // Slot 4. Unlocks the block, clears lockedData; returns the system's unlock result.
  virtual int32_t Unlock();

  void* lockedData = nullptr;
  platform::Handle memory = nullptr;
  uint32_t flags = 0;
  uint32_t hostField = 0;
  uint32_t streamId = 0;
  uint32_t size = 0;
  // The host's own declaration may run on past `size`; never read or written here.
  uint8_t reserved[16] = {};

 private:
  // Unlocks the block if it is locked, then frees it.
  void FreeBlock();
};

#if defined(__i386__)
static_assert(sizeof(TransferBuffer) == 44, "TransferBuffer is shared in place with the host");
#endif

}  // namespace ww
