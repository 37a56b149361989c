/*
 * Adds up glibc's own allocator statistics, or answers -1 where a sanitizer stands in for malloc
 * or mallinfo2 is not available.
 */
#include "support/heap_in_use.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WW_HEAP_BEHIND_A_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WW_HEAP_BEHIND_A_SANITIZER 1
#endif
#endif

namespace ww::test {

int64_t HeapBytesInUse() {
#if defined(__GLIBC__) && !defined(WW_HEAP_BEHIND_A_SANITIZER) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  // The fields are size_t, so totals past 2 GiB do not wrap as in the older mallinfo.
  const struct mallinfo2 info = mallinfo2();
  // Small blocks in the arenas, large ones mapped on their own.
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#else
  return -1;
#endif
}

}  // namespace ww::test
