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

platform::Handle TransferBuffer::Allocate(uint32_t bytes) {
  FreeBlock();
  memory = platform::Current().AllocateMovable(bytes);
  size = bytes;
  blockSize_ = bytes;
  return memory;
}

uint32_t TransferBuffer::GetSize(uint32_t* out) {
  *out = size;
  return size;
}

void* TransferBuffer::Lock() {
  lockedData = memory != nullptr ? platform::Current().LockMovable(memory) : nullptr;
  return lockedData;
}

int32_t TransferBuffer::Unlock() {
  const int32_t result = memory != nullptr ? platform::Current().UnlockMovable(memory) : 0;
  lockedData = nullptr;
  return result;
}

}  // namespace ww
