// A timer of the host's own, as a player sets one on its thread to poll its state or to quit: it fires in
// whatever message loop runs on that thread when it comes due, and the plug-in's dialogs run such loops, so
// the host's code runs inside the plug-in's calls. On Windows it is a thread timer, dispatched by the modal
// loops of MessageBox and of the shell's folder browser. On POSIX, where the dialogs are the platform's UI
// hook, the scripted user's hook plays the modal loop: a dialog is up from the moment the hook is asked
// until its scripted answer is due, and the timers of the asking thread fire in that time.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace host {

class HostTimer {
 public:
  // Starts a timer on the calling thread: `callback` runs once on this thread, in the first dialog's loop
  // that runs here once `delayMs` have passed (at once in a dialog that comes up after that). The callback
  // must not throw: on Windows it is called from inside the system's dispatch. Returns null, and the
  // system's reason in `error`, when no timer could be set.
  static std::unique_ptr<HostTimer> Start(int delayMs, std::function<void()> callback, std::string* error);
  // Stops the timer when it has not fired yet. On the thread that started it; the callback may destroy its
  // own timer.
  ~HostTimer();
  HostTimer(const HostTimer&) = delete;
  HostTimer& operator=(const HostTimer&) = delete;

  struct State;

 private:
  explicit HostTimer(std::unique_ptr<State> state);
  // The platform's half of Start: sets the timer for the calling thread, or returns null and says why.
  static std::unique_ptr<HostTimer> Arm(int delayMs, std::function<void()> callback, std::string* error);
  std::unique_ptr<State> state_;
};

#if !defined(_WIN32)
// The modal loop of a POSIX dialog, run by the UI hook on the thread that asks for the dialog: the dialog
// stays up `upForMs` (0: it is answered at once), and every timer of this thread that is due by then fires
// in that time, one after the other, before this returns.
void KeepDialogUp(int upForMs);
#endif

}  // namespace host
