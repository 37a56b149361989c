// The few pieces of the C++ runtime the DLL's code calls, over the C library and the system, so that the DLL
// links no libstdc++ at all. A player loads and unloads every output plug-in each time its settings dialog
// lists them, and a statically linked libstdc++ sets up at load what nothing undoes at unload: it brings the
// exception runtime (libgcc's unwinder, with which crtbegin registers the DLL's frames at load) and winpthread,
// which the unwinder's lock and the static guards reach through pthread_once. The first pthread_once on a
// thread makes winpthread's record of it, a duplicated thread handle, an event and heap blocks, freed only when
// that thread ends; the player's thread outlives the DLL, so each cycle left two handles and some 19 KB behind.
//
// The DLL's code is built without exceptions and RTTI, so these are all it needs; a use of anything else of
// the library (a throwing new, a std:: container) fails the link instead of bringing the leak back.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <new>

// The tag `new (std::nothrow)` passes by reference; the library that would define it is not linked. <new>
// only declares it, and every use links against the one name `std::nothrow`, so the definition has to be made
// under that name, inside std, or each `new (std::nothrow)` in the DLL is an unresolved symbol. A program may
// not add to std as a rule; this file stands in for the library that owns the name.
namespace std {
const nothrow_t nothrow{};
}  // namespace std

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

// One lock and one condition for every guarded static: they are few and each is made once. Both are plain
// memory, so they need no handle and nothing to release when the DLL unloads.
SRWLOCK guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE guardDone = CONDITION_VARIABLE_INIT;

// The guard's layout of the Itanium ABI (64 bits, the first byte nonzero once the object is made); the
// second byte marks an initialisation under way on some thread.
uint8_t* Made(uint64_t* guard) { return reinterpret_cast<uint8_t*>(guard); }
uint8_t* Underway(uint64_t* guard) { return reinterpret_cast<uint8_t*>(guard) + 1; }

}  // namespace

extern "C" {

// 1: the caller makes the object and then calls __cxa_guard_release; 0: it is made already.
int __cxa_guard_acquire(uint64_t* guard) {
  if (__atomic_load_n(Made(guard), __ATOMIC_ACQUIRE) != 0) return 0;
  ::AcquireSRWLockExclusive(/*SRWLock=*/&guardLock);
  for (;;) {
    if (__atomic_load_n(Made(guard), __ATOMIC_RELAXED) != 0) {
      ::ReleaseSRWLockExclusive(/*SRWLock=*/&guardLock);
      return 0;
    }
    if (*Underway(guard) == 0) {
      *Underway(guard) = 1;
      ::ReleaseSRWLockExclusive(/*SRWLock=*/&guardLock);
      return 1;
    }
    // Another thread is making it: wait for its release (or its abort, which hands the work on). Without a
    // timeout the wait ends only when woken, and the loop looks again either way.
    ::SleepConditionVariableSRW(/*ConditionVariable=*/&guardDone, /*SRWLock=*/&guardLock, /*dwMilliseconds=*/INFINITE,
                                /*Flags=*/0);
  }
}

void __cxa_guard_release(uint64_t* guard) {
  ::AcquireSRWLockExclusive(/*SRWLock=*/&guardLock);
  *Underway(guard) = 0;
  __atomic_store_n(Made(guard), 1, __ATOMIC_RELEASE);
  ::ReleaseSRWLockExclusive(/*SRWLock=*/&guardLock);
  ::WakeAllConditionVariable(/*ConditionVariable=*/&guardDone);
}

void __cxa_guard_abort(uint64_t* guard) {
  ::AcquireSRWLockExclusive(/*SRWLock=*/&guardLock);
  *Underway(guard) = 0;
  ::ReleaseSRWLockExclusive(/*SRWLock=*/&guardLock);
  ::WakeAllConditionVariable(/*ConditionVariable=*/&guardDone);
}

// An abstract class's table holds this in its pure slots; only a call made during the class's own
// construction or destruction reaches it, a fault of the DLL's code with no caller to report to.
void __cxa_pure_virtual() { std::abort(); }

}  // extern "C"
