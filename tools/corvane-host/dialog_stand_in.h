// Plays the user of the plug-in's dialogs when nobody sits at the terminal: the warning is answered with OK,
// the folder browser with the folder given on the command line (or cancelled when none was), and anything
// else is dismissed. What it answered is printed, so a run leaves a record of every choice made for the user.
#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/dialog_user.h"

namespace host {
class PluginLibrary;
}

namespace corvane {

class DialogStandIn {
 public:
  DialogStandIn() = default;
  ~DialogStandIn();
  DialogStandIn(const DialogStandIn&) = delete;
  DialogStandIn& operator=(const DialogStandIn&) = delete;

  // Starts watching. Natively the library's own UI hook is installed, found through its export
  // "WaveWriterSetUiHook". `folder` is in the plug-in's form (empty: cancel the browser).
  bool Start(const host::PluginLibrary& library, int messageBoxAnswers, const std::string& folder,
             std::string* error);
  // Prints what was seen and answered since the last call.
  void Report(FILE* out);
  // Every dialog seen so far, in order (none with --interactive, when nobody watches).
  std::vector<host::SeenDialog> Seen() const;
  // Stops watching (natively: the library's hook is removed again). Reports what is left first.
  void Stop(FILE* out);

 private:
  std::unique_ptr<host::DialogUser> user_;
  std::deque<std::string> folders_;
  size_t reported_ = 0;
};

}  // namespace corvane
