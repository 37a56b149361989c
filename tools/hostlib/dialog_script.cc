/*
 * Keeps a queue of scripted answers and a log of the dialogs seen, both guarded by one mutex
 * because the scripting thread and the answering thread may differ. Answers join at the back
 * through Push and leave from the front, only for a dialog of the matching kind. Each logged
 * dialog wakes the waiters. The DialogUser methods at the end forward to this script.
 */
#include "hostlib/dialog_script.h"

#include <chrono>
#include <utility>

namespace host {

void DialogScript::Push(ScriptedAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A delay of its own beats a held one, and the push uses up the held one either way: after
  // HoldNextAnswer(200), an answer with 50 keeps 50 and the 200 is dropped.
  if (answer.delayMs == 0) answer.delayMs = nextDelayMs_;
  nextDelayMs_ = 0;
  script_.push_back(std::move(answer));
}

void DialogScript::HoldNextAnswer(int delayMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  nextDelayMs_ = delayMs;
}

void DialogScript::AnswerMessageBox(int32_t answer) {
  ScriptedAnswer scripted;
  scripted.kind = SeenDialog::Kind::kMessageBox;
  // Any value other than kIdOk is stored as Cancel.
  scripted.button = answer == ww::platform::kIdOk ? ww::platform::kIdOk : ww::platform::kIdCancel;
  Push(std::move(scripted));
}

void DialogScript::AnswerMessageBoxAfter(int32_t answer, int delayMs) {
  ScriptedAnswer scripted;
  scripted.kind = SeenDialog::Kind::kMessageBox;
  scripted.button = answer == ww::platform::kIdOk ? ww::platform::kIdOk : ww::platform::kIdCancel;
  scripted.delayMs = delayMs;
  Push(std::move(scripted));
}

// Only peeks, so a polling caller can ask again until the delay has passed.
int DialogScript::NextDelayMs(SeenDialog::Kind kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !script_.empty() && script_.front().kind == kind ? script_.front().delayMs : 0;
}

void DialogScript::ChooseFolder(std::string folder) {
  ScriptedAnswer scripted;
  scripted.kind = SeenDialog::Kind::kFolderBrowser;
  scripted.choose = true;
  scripted.folder = std::move(folder);
  Push(std::move(scripted));
}

void DialogScript::CancelFolder() {
  ScriptedAnswer scripted;
  scripted.kind = SeenDialog::Kind::kFolderBrowser;
  Push(std::move(scripted));
}

// The caller must hold mutex_. A front answer of the other kind stays put and blocks those behind
// it, which keeps the scripted order strict.
bool DialogScript::TakeLocked(SeenDialog::Kind kind, ScriptedAnswer* answer) {
  if (script_.empty() || script_.front().kind != kind) return false;
  *answer = std::move(script_.front());
  script_.pop_front();
  return true;
}

bool DialogScript::Take(SeenDialog::Kind kind, ScriptedAnswer* answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  return TakeLocked(kind, answer);
}

void DialogScript::Record(SeenDialog dialog) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(std::move(dialog));
  }
  changed_.notify_all();
}

bool DialogScript::TakeAndRecord(SeenDialog dialog, ScriptedAnswer* answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Taking and logging share one lock, so whoever sees the dialog in the log also finds its answer
  // gone from Pending.
  dialog.scripted = TakeLocked(dialog.kind, answer);
  seen_.push_back(std::move(dialog));
  changed_.notify_all();
  return seen_.back().scripted;
}

// Counts all dialogs since construction, not new ones: with two logged, waiting for 2 returns at
// once. A negative time-out counts as 0.
bool DialogScript::WaitForDialogs(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                           [this, count] { return seen_.size() >= count; });
}

std::vector<SeenDialog> DialogScript::Seen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

size_t DialogScript::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return script_.size();
}

// The platform-independent half of DialogUser: everything but finding and answering the dialogs.

void DialogUser::AnswerMessageBox(int32_t answer) { script_->AnswerMessageBox(answer); }
void DialogUser::AnswerMessageBoxAfter(int32_t answer, int delayMs) {
  script_->AnswerMessageBoxAfter(answer, delayMs);
}

void DialogUser::CancelFolder() { script_->CancelFolder(); }

// Held before it is pushed, so that no watcher takes the answer before it knows how long to wait.
void DialogUser::ChooseFolderAfter(const std::string& path, int delayMs) {
  script_->HoldNextAnswer(delayMs);
  // The platform's ChooseFolder pushes one answer, which picks up the held delay.
  ChooseFolder(path);
}

bool DialogUser::WaitForDialogs(size_t count, int timeoutMs) { return script_->WaitForDialogs(count, timeoutMs); }

std::vector<SeenDialog> DialogUser::Seen() const { return script_->Seen(); }

size_t DialogUser::Pending() const { return script_->Pending(); }

}  // namespace host
