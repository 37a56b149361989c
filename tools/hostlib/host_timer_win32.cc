// Windows host timers: thread timers (no window), which every message loop of the thread dispatches to
// their procedure, the modal loops of the plug-in's dialogs among them. The procedure finds its timer by the
// thread and the identifier the system gave it, and kills the system's timer before the callback runs so
// that it fires once.
#include <windows.h>

#include <map>
#include <mutex>
#include <utility>

#include "hostlib/host_timer.h"

namespace host {

struct HostTimer::State {
  DWORD thread = 0;
  UINT_PTR id = 0;
  std::function<void()> callback;
};

namespace {

using TimerKey = std::pair<DWORD, UINT_PTR>;

struct TimerBook {
  std::mutex lock;
  std::map<TimerKey, HostTimer::State*> armed;
};

TimerBook& Book() {
  static TimerBook book;
  return book;
}

VOID CALLBACK Fire(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
  ::KillTimer(/*hWnd=*/nullptr, /*uIDEvent=*/id);
  std::function<void()> callback;
  {
    TimerBook& book = Book();
    std::lock_guard<std::mutex> hold(book.lock);
    const auto found = book.armed.find(TimerKey(::GetCurrentThreadId(), id));
    // A timer stopped while its message waited in the queue.
    if (found == book.armed.end()) return;
    callback = std::move(found->second->callback);
    book.armed.erase(found);
  }
  callback();
}

}  // namespace

HostTimer::HostTimer(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<HostTimer> HostTimer::Arm(int delayMs, std::function<void()> callback,
                                          std::string* error) {
  auto state = std::make_unique<State>();
  state->thread = ::GetCurrentThreadId();
  state->callback = std::move(callback);
  TimerBook& book = Book();
  // The book is shared by every thread's timers.
  std::lock_guard<std::mutex> hold(book.lock);
  state->id = ::SetTimer(/*hWnd=*/nullptr, /*nIDEvent=*/0, /*uElapse=*/static_cast<UINT>(delayMs),
                         /*lpTimerFunc=*/&Fire);
  if (state->id == 0) {
    if (error != nullptr) *error = "SetTimer failed with error " + std::to_string(::GetLastError());
    return nullptr;
  }
  book.armed.emplace(TimerKey(state->thread, state->id), state.get());
  return std::unique_ptr<HostTimer>(new HostTimer(std::move(state)));
}

HostTimer::~HostTimer() {
  TimerBook& book = Book();
  std::lock_guard<std::mutex> hold(book.lock);
  if (book.armed.erase(TimerKey(state_->thread, state_->id)) != 0) {
    ::KillTimer(/*hWnd=*/nullptr, /*uIDEvent=*/state_->id);
  }
}

}  // namespace host
