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

  // Bytes of the block as it is allocated now (0 without one). The host may allocate it anew at any
  // delivery and then overwrites `size` with what it delivers, so only this says how far the block goes.
  uint32_t BlockSize() const { return memory != nullptr ? blockSize_ : 0; }
  // What the writer calls for slots 1 and 3, with the system's code of a failure. Without a block to lock,
  // the lock fails with code 0: no call was made.
  platform::CallResult AllocateBlock(uint32_t bytes);
  platform::CallResult LockBlock();

  void* lockedData = nullptr;
  platform::Handle memory = nullptr;
  uint32_t flags = 0;
  uint32_t hostField = 0;
  uint32_t streamId = 0;
  uint32_t size = 0;
  // The host's own declaration may run on past `size`; never read or written here.
  uint8_t reserved[16] = {};

 private:
  // After everything the host may know of: its view of the object ends with `reserved`.
  uint32_t blockSize_ = 0;

  // Unlocks the block if it is locked, then frees it.
  void FreeBlock();
};

#if defined(__i386__)
// 44 bytes shared in place with the host, then the plug-in's own record of the block.
static_assert(sizeof(TransferBuffer) == 48, "TransferBuffer is shared in place with the host");
#endif

}  // namespace ww
