// What the C heap holds for the program, for the tests that a block is given back: the suites without a
// sanitizer have no leak check of their own.
#pragma once

#include <cstdint>

namespace ww::test {

// Bytes handed out by malloc (and so by operator new) and not yet freed, where this build can tell: glibc's
// allocator with no sanitizer in front of it. -1 elsewhere; there a sanitizer's leak check, or nothing,
// has to say it.
int64_t HeapBytesInUse();

}  // namespace ww::test
