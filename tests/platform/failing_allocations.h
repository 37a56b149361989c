// Memory that has run out, for the calls that must then fail cleanly: while an object of this type lives,
// every allocation through the global operator new (all its forms, on every thread) fails -- the throwing
// forms throw std::bad_alloc, the nothrow forms give null. Off otherwise, so the rest of the program is not
// affected.
#pragma once

namespace ww::test {

class FailingAllocations {
 public:
  FailingAllocations();
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace ww::test
