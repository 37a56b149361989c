// What the scripted user of dialogs keeps on every platform: the answers scripted, in order, and the
// dialogs seen so far. The platform parts (a UI hook on POSIX, a watcher of real windows on Windows) only
// find the dialogs and press their buttons.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "hostlib/dialog_user.h"

namespace host {

struct ScriptedAnswer {
  SeenDialog::Kind kind = SeenDialog::Kind::kMessageBox;
  int32_t button = ww::platform::kIdCancel;  // message boxes: kIdOk or kIdCancel
  bool choose = false;                   // folder browser: choose `folder` (true) or cancel
  std::string folder;
  int delayMs = 0;  // how long the dialog stays up before it is answered
};

class DialogScript {
 public:
  void AnswerMessageBox(int32_t answer);
  void AnswerMessageBoxAfter(int32_t answer, int delayMs);
  // `folder` as the browser gives it back (the platform part trims it).
  void ChooseFolder(std::string folder);
  void CancelFolder();
  // The next answer scripted is given once its dialog has been up `delayMs`.
  void HoldNextAnswer(int delayMs);

  // Takes the next answer when it is meant for a dialog of `kind`; false (nothing taken) otherwise.
  bool Take(SeenDialog::Kind kind, ScriptedAnswer* answer);
  // Records a dialog once it has been answered, and wakes WaitForDialogs.
  void Record(SeenDialog dialog);
  // Take and Record in one step, for a user that answers on the asking thread: marks `dialog` scripted or
  // not, and returns whether it was.
  bool TakeAndRecord(SeenDialog dialog, ScriptedAnswer* answer);

  // How long the next answer waits before it is given, when it is meant for a dialog of `kind`; else 0.
  int NextDelayMs(SeenDialog::Kind kind) const;

  bool WaitForDialogs(size_t count, int timeoutMs);
  std::vector<SeenDialog> Seen() const;
  size_t Pending() const;

 private:
  bool TakeLocked(SeenDialog::Kind kind, ScriptedAnswer* answer);
  void Push(ScriptedAnswer answer);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ScriptedAnswer> script_;
  int nextDelayMs_ = 0;  // for the next answer pushed
  std::vector<SeenDialog> seen_;
};

}  // namespace host
