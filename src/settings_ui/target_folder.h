// What the folder picker and the settings page need of the plug-in: the folder that receives the recordings
// (read it, replace it) and the window that owns the dialogs the plug-in shows on the host's thread.
#pragma once

namespace ww {

class TargetFolder {
 public:
  // The folder's own text, for the host to read while a call lasts. It changes only on the host's thread.
  virtual const char* DirectoryText() const = 0;
  // Takes effect for the next file the writer opens.
  virtual void ReplaceDirectory(const char* directory) = 0;
  virtual void* OwnerWindow() const = 0;
  virtual void SetOwnerWindow(void* window) = 0;
  // Around a dialog shown from outside the plug-in's own calls (the settings page's browser): its modal
  // loop may deliver the host's calls, a Release among them. EnterDialog is false when the folder's owner
  // is going and no dialog is to be shown; after LeaveDialog the owner may be gone, and the folder with it.
  virtual bool EnterDialog() = 0;
  virtual void LeaveDialog() = 0;

 protected:
  // Never destroyed through this interface: its owner holds it by value.
  ~TargetFolder() = default;
};

}  // namespace ww
