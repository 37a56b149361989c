#include "engine/stop_signal.h"

#include "platform/platform.h"

namespace ww {
namespace {

// A message from a sender that does not count its stops is still taken within this many turns.
constexpr uint32_t kTurnsPerLook = 256;

StopRequest RequestOf(uintptr_t when) { return when == kStopNow ? StopRequest::kNow : StopRequest::kAtEnd; }

}  // namespace

bool StopSignal::Post(uint32_t threadId, uintptr_t when) {
  platform::LockGuard guard(boxLock_);
  if (inBox_.load()) return false;
  // Counted first, so that the writer knows to look into its queue before the message can be there.
  posted_.fetch_add(1);
  if (!platform::Current().PostThreadMessage(threadId, platform::kWmQuit, /*wParam=*/0,
                                             static_cast<intptr_t>(when)).ok()) {
    // One kept stop is taken once, however many posts it stands for: a count left ahead of what the
    // writer can take would have it look into its queue at every turn for the rest of the run.
    if (undelivered_.exchange(when + 1) != 0) posted_.fetch_sub(1);
  }
  return true;
}

void StopSignal::StartWriter() {
  taken_ = posted_.load();
  undelivered_.store(0);
  asked_.store(false);
  turnsSinceLook_ = 0;
  kept_ = StopRequest::kNone;
}

StopRequest StopSignal::Next() {
  // A plain load first: the exchange, a locked instruction, only when there is something to take.
  if (asked_.load(std::memory_order_relaxed) && asked_.exchange(false)) return StopRequest::kNow;
  if (kept_ != StopRequest::kNone) {
    const StopRequest kept = kept_;
    kept_ = StopRequest::kNone;
    return kept;
  }
  const bool awaited = taken_ != posted_.load();
  if (!awaited && ++turnsSinceLook_ < kTurnsPerLook) return StopRequest::kNone;
  turnsSinceLook_ = 0;
  return Look();
}

StopRequest StopSignal::Look() {
  uintptr_t when = 0;
  if (TakeUndelivered(&when)) {
    CountTaken();
    return RequestOf(when);
  }
  platform::ThreadMessage message;
  if (!platform::Current().PeekThreadMessage(&message)) return StopRequest::kNone;
  return Take(message.message, message.lParam);
}

StopRequest StopSignal::Take(uint32_t message, intptr_t lParam) {
  if (message != platform::kWmQuit) return StopRequest::kNone;
  CountTaken();
  return RequestOf(static_cast<uintptr_t>(lParam));
}

void StopSignal::CountTaken() {
  if (taken_ != posted_.load()) ++taken_;
}

bool StopSignal::TakeUndelivered(uintptr_t* when) {
  const uintptr_t kept = undelivered_.exchange(0);
  if (kept == 0) return false;
  *when = kept - 1;
  return true;
}

void StopSignal::Keep(StopRequest request) {
  if (request == StopRequest::kNone) return;
  if (request == StopRequest::kNow || kept_ == StopRequest::kNone) kept_ = request;
}

void StopSignal::EnterBox() {
  // The box itself is shown after this returns, never under the lock.
  platform::LockGuard guard(boxLock_);
  inBox_.store(true);
  platform::Platform& system = platform::Current();
  platform::ThreadMessage message;
  while (system.PeekThreadMessage(&message)) Keep(Take(message.message, message.lParam));
  uintptr_t when = 0;
  if (TakeUndelivered(&when)) {
    CountTaken();
    Keep(RequestOf(when));
  }
}

void StopSignal::LeaveBox() { inBox_.store(false); }

}  // namespace ww
