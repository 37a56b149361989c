// POSIX host timers: a book of the timers not fired yet, by thread, that the UI hook's loop reads while a
// dialog is up. Natively only a dialog plays a message loop, so only a dialog runs them.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "hostlib/host_timer.h"

namespace host {

using Clock = std::chrono::steady_clock;

struct HostTimer::State {
  std::thread::id thread;
  Clock::time_point due;
  std::function<void()> callback;
};

namespace {

struct TimerBook {
  std::mutex lock;
  std::vector<HostTimer::State*> armed;
};

TimerBook& Book() {
  static TimerBook book;
  return book;
}

// The armed timer of `thread` that comes due first, or null.
HostTimer::State* FirstDue(const TimerBook& book, std::thread::id thread) {
  HostTimer::State* first = nullptr;
  for (HostTimer::State* state : book.armed) {
    if (state->thread == thread && (first == nullptr || state->due < first->due)) first = state;
  }
  return first;
}

}  // namespace

HostTimer::HostTimer(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Nothing here can fail but memory, which fails as any of the host's code does.
std::unique_ptr<HostTimer> HostTimer::Arm(int delayMs, std::function<void()> callback,
                                          std::string* /*error*/) {
  auto state = std::make_unique<State>();
  state->thread = std::this_thread::get_id();
  state->due = Clock::now() + std::chrono::milliseconds(delayMs);
  state->callback = std::move(callback);
  TimerBook& book = Book();
  {
    std::lock_guard<std::mutex> hold(book.lock);
    book.armed.push_back(state.get());
  }
  return std::unique_ptr<HostTimer>(new HostTimer(std::move(state)));
}

HostTimer::~HostTimer() {
  TimerBook& book = Book();
  std::lock_guard<std::mutex> hold(book.lock);
  book.armed.erase(std::remove(book.armed.begin(), book.armed.end(), state_.get()), book.armed.end());
}

void KeepDialogUp(int upForMs) {
  TimerBook& book = Book();
  const std::thread::id self = std::this_thread::get_id();
  const Clock::time_point answered = Clock::now() + std::chrono::milliseconds(std::max(upForMs, 0));
  std::unique_lock<std::mutex> hold(book.lock);
  for (;;) {
    HostTimer::State* next = FirstDue(book, self);
    const Clock::time_point now = Clock::now();
    if (next != nullptr && next->due <= now) {
      // Out of the book before it runs, so a dialog the callback shows does not fire it again; the callback
      // is moved out, so the callback may destroy its own timer.
      book.armed.erase(std::find(book.armed.begin(), book.armed.end(), next));
      std::function<void()> callback = std::move(next->callback);
      hold.unlock();
      callback();
      hold.lock();
      continue;
    }
    if (now >= answered) return;
    // Only this thread arms and stops its timers, and it is here: nothing it waits for can change meanwhile.
    const Clock::time_point wake = next != nullptr ? std::min(next->due, answered) : answered;
    hold.unlock();
    std::this_thread::sleep_until(wake);
    hold.lock();
  }
}

}  // namespace host
