// What the folder picker and the settings page need of the plug-in: the folder that receives the recordings
// (read it, replace it) and the window that owns the dialogs the plug-in shows on the host's thread.
#pragma once

#include <cstdint>

namespace ww {

// A dialog under way on one thread, kept on that thread's stack while the dialog is up: calls that arrive on
// the same thread meanwhile come from inside the dialog's modal loop.
struct DialogMark {
  uint32_t thread = 0;
  DialogMark* next = nullptr;
};

class TargetFolder {
 public:
  // The folder's own text, for the host to read while a call (EnterCall to LeaveCall) lasts.
  virtual const char* DirectoryText() const = 0;
  // Takes effect for the next file the writer opens.
  virtual void ReplaceDirectory(const char* directory) = 0;
  virtual void* OwnerWindow() const = 0;
  virtual void SetOwnerWindow(void* window) = 0;
  // Around what the settings page does with the folder from outside the plug-in's own calls: a release of
  // the owner, on any thread, waits until LeaveCall. With `dialog` set the call shows a dialog (the page's
  // browser) on this thread, whose modal loop may deliver the host's calls. EnterCall is false when the
  // folder's owner is going and nothing is to be done; after LeaveCall the owner may be gone, and the folder
  // with it.
  virtual bool EnterCall(DialogMark* dialog) = 0;
  virtual void LeaveCall(DialogMark* dialog) = 0;

 protected:
  // Never destroyed through this interface: its owner holds it by value.
  ~TargetFolder() = default;
};

}  // namespace ww
