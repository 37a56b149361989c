// Threads with Windows-like identity: a 32-bit id per thread (never 0) and a queue of thread messages that
// other threads post to and the owner takes from without waiting.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ww::platform::posix {

bool StartThread(ThreadRoutine routine, void* argument, uint32_t stackSize, Handle* thread, uint32_t* threadId);
WaitResult WaitForThread(Handle thread, uint32_t milliseconds);
void CloseThread(Handle thread);
bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool PeekThreadMessage(ThreadMessage* message);
uint32_t CurrentThreadId();
void Sleep(uint32_t milliseconds);
uint32_t TickCount();

}  // namespace ww::platform::posix
