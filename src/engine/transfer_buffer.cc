#include "engine/transfer_buffer.h"

namespace ww {

TransferBuffer::~TransferBuffer() { FreeBlock(); }

void TransferBuffer::FreeBlock() {
  if (memory == nullptr) return;
  if (lockedData != nullptr) Unlock();
  platform::Current().FreeMovable(memory);
  memory = nullptr;
}

int32_t TransferBuffer::Release() {
  // The host may call the slot through a null object; C++ assumes `this` is never null, so the check goes
  // through a volatile copy that the compiler cannot fold away.
  TransferBuffer* volatile self = this;
  if (self == nullptr) return 0;
  delete self;
  return 0;
}

// The host is told of a failure by the null handle, and of its reason by the thread's last error, which the
// failed call has left.
platform::Handle TransferBuffer::Allocate(uint32_t bytes) { return AllocateBlock(bytes) ? memory : nullptr; }

platform::CallResult TransferBuffer::AllocateBlock(uint32_t bytes) {
  FreeBlock();
  const platform::CallResult allocated = platform::Current().AllocateMovable(bytes, &memory);
  size = bytes;
  blockSize_ = bytes;
  return allocated;
}

uint32_t TransferBuffer::GetSize(uint32_t* out) {
  *out = size;
  return size;
}

void* TransferBuffer::Lock() { return LockBlock() ? lockedData : nullptr; }

platform::CallResult TransferBuffer::LockBlock() {
  lockedData = nullptr;
  if (memory == nullptr) return platform::CallResult::Failed(0);
  return platform::Current().LockMovable(memory, &lockedData);
}

int32_t TransferBuffer::Unlock() {
  const int32_t result = memory != nullptr ? platform::Current().UnlockMovable(memory) : 0;
  lockedData = nullptr;
  return result;
}

}  // namespace ww
