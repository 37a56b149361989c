// The plug-in runs inside the host's process: an exception that leaves a backend call ends that process (by
// std::terminate where nobody above catches it), and so does a C library abort when it cannot allocate.
// So a call of this backend that runs out of memory fails as its contract says -- its failure value, with
// ENOMEM as the reason, as the system's own calls report it -- and never throws. Most calls need no heap
// memory at all (paths and names live in fixed buffers, records come from `new (std::nothrow)`); the profile
// files, whose size nobody bounds, are parsed with the standard containers, and the dialogs go to a hook that
// may be anyone's code: those run behind `FailsOnOutOfMemory`.
#pragma once

#include <cerrno>
#include <new>

namespace ww::platform::posix {

// `body()`, or `failure` with errno ENOMEM when it ran out of memory on the way.
template <class Result, class Body>
Result FailsOnOutOfMemory(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return failure;
  }
}

// The one object of type T, made on first use in static storage and never destroyed: threads that outlive
// main() (a detached writer) may still reach it, and making it takes no heap memory that could run out.
template <class T>
T& Immortal() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const object = new (storage) T();
  return *object;
}

}  // namespace ww::platform::posix
