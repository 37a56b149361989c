/*
 * Implements the portable lock and condition as Win32 slim locks and condition variables, built in
 * place in each object's own bytes.
 */
#include <windows.h>

#include <new>

#include "platform/lock.h"

namespace ww::platform {
namespace {

SRWLOCK* Native(unsigned char* storage) { return reinterpret_cast<SRWLOCK*>(storage); }
CONDITION_VARIABLE* NativeCondition(unsigned char* storage) { return reinterpret_cast<CONDITION_VARIABLE*>(storage); }

}  // namespace

// Placement new checks neither size nor alignment, so a misfit has to stop the build here.
static_assert(sizeof(SRWLOCK) <= 64 && alignof(SRWLOCK) <= 16, "the lock's storage holds an SRWLOCK");
static_assert(sizeof(CONDITION_VARIABLE) <= 64 && alignof(CONDITION_VARIABLE) <= 16,
              "the condition's storage holds a CONDITION_VARIABLE");

// Neither needs freeing: both are a pointer-sized word that the system only ever reads and swaps.
Lock::Lock() noexcept { ::InitializeSRWLock(new (storage_) SRWLOCK); }
Lock::~Lock() = default;
// Not recursive: a thread that acquires again while holding it deadlocks.
void Lock::Acquire() noexcept { ::AcquireSRWLockExclusive(Native(storage_)); }
void Lock::Release() noexcept { ::ReleaseSRWLockExclusive(Native(storage_)); }

Condition::Condition() noexcept { ::InitializeConditionVariable(new (storage_) CONDITION_VARIABLE); }
Condition::~Condition() = default;
// The caller holds `lock` exclusively, as zero flags require; it is held again on return. Wakes
// can be spurious, so callers retest their condition in a loop.
void Condition::Wait(Lock& lock) noexcept {
  ::SleepConditionVariableSRW(NativeCondition(storage_), Native(lock.storage_), INFINITE, /*Flags=*/0);
}
void Condition::NotifyAll() noexcept { ::WakeAllConditionVariable(NativeCondition(storage_)); }

}  // namespace ww::platform
