// A message box held up the way a real one holds its thread, for the fake platform of the suites: until
// Release() the box stays up, unless its modal loop finds a quit message in the thread's queue; it then ends
// at once, unanswered, and a quit message with second parameter 0 is posted in its place. Other thread
// messages are taken and lost, as there.
#pragma once

#include <atomic>

#include "platform/platform.h"

namespace ww::test {

class HeldBoxes {
 public:
  void Hold() { hold_.store(true); }
  void Release() { hold_.store(false); }
  bool Holding() const { return hold_.load(); }
  int Up() const { return up_.load(); }
  // Boxes that a quit message ended.
  int EndedByQuit() const { return endedByQuit_.load(); }

  // Keeps the calling thread in its box. `queue` is what the box's loop reads the thread's messages through
  // (a fake's own queue, or the real backend beneath a recording wrapper, so the re-post is not recorded as
  // the host's).
  void Stay(platform::Platform& queue);

 private:
  std::atomic<bool> hold_{false};
  std::atomic<int> up_{0};
  std::atomic<int> endedByQuit_{0};
};

}  // namespace ww::test
