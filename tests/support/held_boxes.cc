/*
 * Polls the calling thread's queue about once a millisecond; atomics let another thread release it
 * or read the counts.
 */
#include "support/held_boxes.h"

#include <chrono>
#include <thread>

namespace ww::test {

void HeldBoxes::Stay(platform::Platform& queue) {
  ++up_;
  while (hold_.load()) {
    platform::ThreadMessage message;
    while (queue.PeekThreadMessage(&message)) {
      if (message.message != platform::kWmQuit) continue;
      // The return below must follow, or the loop would take this same message again.
      queue.PostThreadMessage(queue.CurrentThreadId(), platform::kWmQuit, message.wParam, /*lParam=*/0);
      ++endedByQuit_;
      --up_;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  --up_;
}

}  // namespace ww::test
