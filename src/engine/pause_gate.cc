#include "engine/pause_gate.h"

namespace ww {

void PauseGate::Pause() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++depth_;
  paused_.store(true, std::memory_order_release);
}

void PauseGate::Resume() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (depth_ == 0) return;
    --depth_;
    if (depth_ != 0) return;
    paused_.store(false, std::memory_order_release);
  }
  resumed_.notify_all();
}

void PauseGate::ResumeAll() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    depth_ = 0;
    paused_.store(false, std::memory_order_release);
  }
  resumed_.notify_all();
}

uint32_t PauseGate::Depth() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return depth_;
}

void PauseGate::WaitWhilePaused() {
  // A Pause that lands just after this look is honoured at the next turn.
  if (!paused_.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> guard(mutex_);
  resumed_.wait(guard, [this] { return depth_ == 0; });
}

}  // namespace ww
