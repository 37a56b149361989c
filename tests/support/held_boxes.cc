#include "support/held_boxes.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace ww::test {

void HeldBoxes::Stay(platform::Platform& queue) {
  ++up_;
  while (hold_.load()) {
    platform::ThreadMessage message;
    while (queue.PeekThreadMessage(&message)) {
      if (message.message != platform::kWmQuit) continue;
      // Back for the box's owner to take; a post to its own queue that failed would leave the box up for good.
      const platform::CallResult posted =
          queue.PostThreadMessage(queue.CurrentThreadId(), platform::kWmQuit, message.wParam, /*lParam=*/0);
      EXPECT_TRUE(posted) << "the quit message could not be posted back";
      ++endedByQuit_;
      --up_;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  --up_;
}

}  // namespace ww::test
