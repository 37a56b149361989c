// The lock and the wake-up that the host's thread and the writer thread share. Neither allocates nor throws,
// at construction or when taken: a standard mutex over some threading runtimes allocates at its first lock
// and throws when that fails, and a plug-in must not end its host's process because memory ran short. Over
// the system's own primitives: a slim reader/writer lock and a condition variable on Windows, a pthread
// mutex and condition natively.
#pragma once

#include <cstddef>

#include "platform/thread_annotations.h"

namespace ww::platform {

class WW_CAPABILITY("mutex") Lock {
 public:
  Lock() noexcept;
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire() noexcept WW_ACQUIRE();
  void Release() noexcept WW_RELEASE();

 private:
  friend class Condition;
  // The system's lock lives here; each backend checks that it fits.
  alignas(16) unsigned char storage_[64];
};

// Holds a Lock for as long as it lives.
class WW_SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(Lock& lock) noexcept WW_ACQUIRE(lock) : lock_(lock) { lock_.Acquire(); }
  ~LockGuard() WW_RELEASE() { lock_.Release(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock& lock_;
};

class Condition {
 public:
  Condition() noexcept;
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // Releases `lock` (held by the caller) while it waits, and holds it again on return. May return without
  // a notification: the caller checks its predicate in a loop.
  void Wait(Lock& lock) noexcept WW_REQUIRES(lock);
  void NotifyAll() noexcept;

 private:
  alignas(16) unsigned char storage_[64];
};

}  // namespace ww::platform
