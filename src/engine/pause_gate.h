// A counted pause that the writer thread honours at the start of each turn. The host's thread never
// suspends the writer where it stands (it may hold the queue lock or be inside the host's FillBuffer).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/lock.h"

namespace ww {

class PauseGate {
 public:
  void Pause();
  // Undoes one Pause; with none outstanding it does nothing.
  void Resume();
  // Undoes every outstanding Pause.
  void ResumeAll();
  uint32_t Depth() const;
  // Blocks while paused.
  void WaitWhilePaused();

 private:
  mutable platform::Lock mutex_;
  platform::Condition resumed_;
  uint32_t depth_ = 0;
  // depth_ != 0, for the writer's look at the start of every turn without the lock. Written under mutex_.
  std::atomic<bool> paused_{false};
};

}  // namespace ww
