/*
 * Keeps a count of pauses under a lock; the waiting thread sleeps until it is zero.
 */
#include "engine/pause_gate.h"

namespace ww {

void PauseGate::Pause() {
  platform::LockGuard guard(mutex_);
  ++depth_;
  paused_.store(true, std::memory_order_release);
}

void PauseGate::Resume() {
  {
    platform::LockGuard guard(mutex_);
    if (depth_ == 0) return;
    --depth_;
    // After two pauses the first resume takes the depth from 2 to 1 and wakes nobody.
    if (depth_ != 0) return;
    paused_.store(false, std::memory_order_release);
  }
  resumed_.NotifyAll();
}

void PauseGate::ResumeAll() {
  {
    platform::LockGuard guard(mutex_);
    depth_ = 0;
    paused_.store(false, std::memory_order_release);
  }
  resumed_.NotifyAll();
}

uint32_t PauseGate::Depth() const {
  platform::LockGuard guard(mutex_);
  return depth_;
}

void PauseGate::WaitWhilePaused() {
  // A Pause that lands just after this look is honoured at the next turn.
  if (!paused_.load(std::memory_order_acquire)) return;
  // The depth is read under the lock, so a resume cannot slip in unnoticed before the wait.
  platform::LockGuard guard(mutex_);
  while (depth_ != 0) resumed_.Wait(mutex_);
}

}  // namespace ww
