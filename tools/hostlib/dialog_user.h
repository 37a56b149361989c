// Plays the user of the plug-in's dialogs: answers message boxes and the folder browser in the order its
// owner (a test, or corvane-host when nobody sits at the terminal) scripts, and records what it saw. On
// Windows it is a watcher thread that finds the real windows of this process (class "#32770"), reads their
// caption and text and presses their buttons; on POSIX it installs the platform's UI hook. Never hangs its
// owner: a dialog with no scripted answer is cancelled and recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/ui_hook.h"

namespace host {

class DialogScript;

struct SeenDialog {
  enum class Kind { kMessageBox, kFolderBrowser };
  Kind kind = Kind::kMessageBox;
  std::string caption;  // message box caption (Windows: window title)
  std::string text;     // message box text, or the folder browser's title text
  bool hasCancel = false;
  // The full MB_* type and the owner as the plug-in passed them; POSIX only (0 / null on Windows).
  uint32_t type = 0;
  void* owner = nullptr;
  bool scripted = true;  // false when no answer was scripted for it (it was cancelled)
};

class DialogUser {
 public:
  // Installs a POSIX UI hook; unused on Windows. The default is the hook of the platform layer linked
  // into this program; a host that dlopen()s the plug-in passes the library's own WaveWriterSetUiHook.
  using HookInstaller = void (*)(const WaveWriterUiHook*);
  explicit DialogUser(HookInstaller installer = nullptr);
  ~DialogUser();
  DialogUser(const DialogUser&) = delete;
  DialogUser& operator=(const DialogUser&) = delete;

  // Scripts the next answers, in order.
  void AnswerMessageBox(int32_t answer);  // 1 = OK, 2 = Cancel
  // The same, but the box is left up for `delayMs` first, as a user who reads it.
  void AnswerMessageBoxAfter(int32_t answer, int delayMs);
  // `path` in the plug-in's form ('\' separators, no trailing '\' needed). Under wine any drive the prefix
  // maps works (C:, and Z: for the Unix tree): the browser's tree is opened down to it.
  void ChooseFolder(const std::string& path);
  // The same, but the browser is left up for `delayMs` first.
  void ChooseFolderAfter(const std::string& path, int delayMs);
  void CancelFolder();

  // Waits until `count` dialogs have been seen and answered, at most `timeoutMs`. True when they were.
  bool WaitForDialogs(size_t count, int timeoutMs = 20000);
  std::vector<SeenDialog> Seen() const;
  // Scripted answers not used yet.
  size_t Pending() const;

  struct Impl;

 private:
  // The answers scripted and the dialogs seen, the same on every platform; the platform's Impl finds the
  // dialogs and answers them from it.
  std::unique_ptr<DialogScript> script_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
