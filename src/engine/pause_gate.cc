#include "engine/pause_gate.h"

namespace ww {

void PauseGate::Pause() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++depth_;
}

void PauseGate::Resume() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (depth_ == 0) return;
    --depth_;
    if (depth_ != 0) return;
  }
  resumed_.notify_all();
}

void PauseGate::ResumeAll() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    depth_ = 0;
  }
  resumed_.notify_all();
}

uint32_t PauseGate::Depth() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return depth_;
}

void PauseGate::WaitWhilePaused() {
  std::unique_lock<std::mutex> guard(mutex_);
  resumed_.wait(guard, [this] { return depth_ == 0; });
}

}  // namespace ww
