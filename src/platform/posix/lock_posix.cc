/*
 * Builds a pthread mutex or condition inside each object's own `storage_` bytes, which the Native
 * helpers cast back for every call, so neither type needs heap memory.
 */
#include <pthread.h>

#include <new>

#include "platform/lock.h"

namespace ww::platform {
namespace {

pthread_mutex_t* Native(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
pthread_cond_t* NativeCondition(unsigned char* storage) { return reinterpret_cast<pthread_cond_t*>(storage); }

}  // namespace

static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= 16,
              "the lock's storage holds a pthread mutex");
static_assert(sizeof(pthread_cond_t) <= 64 && alignof(pthread_cond_t) <= 16,
              "the condition's storage holds a pthread condition");

// The static initialisers need no memory beyond the object itself, so neither can fail.
Lock::Lock() noexcept { new (storage_) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER); }
Lock::~Lock() { ::pthread_mutex_destroy(Native(storage_)); }
void Lock::Acquire() noexcept { ::pthread_mutex_lock(Native(storage_)); }
void Lock::Release() noexcept { ::pthread_mutex_unlock(Native(storage_)); }

Condition::Condition() noexcept { new (storage_) pthread_cond_t(PTHREAD_COND_INITIALIZER); }
Condition::~Condition() { ::pthread_cond_destroy(NativeCondition(storage_)); }
// The caller must already hold `lock`: the wait gives it up and blocks as one step, then takes it
// again before returning. pthreads allows a wake-up without a notify, so callers test what they
// wait for in a loop.
void Condition::Wait(Lock& lock) noexcept { ::pthread_cond_wait(NativeCondition(storage_), Native(lock.storage_)); }
void Condition::NotifyAll() noexcept { ::pthread_cond_broadcast(NativeCondition(storage_)); }

}  // namespace ww::platform
