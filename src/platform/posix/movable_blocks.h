// GlobalAlloc's movable blocks, made here: the caller holds a handle, not the address, and must lock the
// block to reach its memory. Fixed blocks are plain zeroed heap memory.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ww::platform::posix {

Handle AllocateMovable(uint32_t byteCount);
void* LockMovable(Handle block);
int32_t UnlockMovable(Handle block);
void FreeMovable(Handle block);
void* AllocateFixed(uint32_t byteCount);
void FreeFixed(void* block);

}  // namespace ww::platform::posix
