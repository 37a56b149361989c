/*
 * Polls a condition about once a millisecond against a steady-clock deadline, which wall clock
 * changes do not move.
 */
#include "support/wait_until.h"

#include <chrono>
#include <thread>

namespace ww::test {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Tested before the deadline, so a timeout of 0 still checks once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace ww::test
