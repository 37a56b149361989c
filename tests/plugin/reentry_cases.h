// The host's calls that arrive inside the plug-in's own dialogs, and what each must leave behind, shared by
// the suite that states the dialogs (the recording platform runs the call inside them) and the one that
// shows the real dialogs (the host's own timer runs the call inside them).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "plugin_fixture.h"

namespace ww::test {

// Where the host's call comes in.
enum class Dialog { kWarning, kOpenBrowser, kPageBrowser };

// What the host calls there, and what that call returns (1001 for a refused call; for a destruction, what
// the slot returns).
struct ReentryCall {
  const char* name;
  std::function<int32_t(WaveWriter&, ScriptedSource&)> call;
  bool destroys;
};

struct ReentryCase {
  std::string name;
  Dialog dialog;
  ReentryCall inner;
};

void PrintTo(const ReentryCase& c, std::ostream* os);

// Every dialog with every call: Release, slot-0 delete, Release and then the page's folder button,
// Initialize, Shutdown, Close, Open; named
// "<dialog>_<call>".
std::vector<ReentryCase> AllReentryCases();

// What the host's call inside the dialog returned, and the dialogs the plug-in had asked for by then.
struct InnerCall {
  bool made = false;
  int32_t result = -1;
  std::vector<std::string> dialogsAsked;
};

class ReentryTest : public PluginTest, public ::testing::WithParamInterface<ReentryCase> {
 protected:
  // The object made and initialised, the host's song published, and a folder known unless Open's own
  // browser is to choose it.
  void Prepare();
  // The host's call of the case, made on `object` from inside a dialog.
  void CallInner(WaveWriter& object, InnerCall* inner);
  // Makes the case's outer call (Open, or the settings page's folder button) while the host's call runs
  // inside its dialog, and checks what both left; `inner` is filled by CallInner by then. Whoever answers
  // the dialogs has been told to answer OK and to choose the recordings' folder.
  void CallOuterAndCheck(const InnerCall& inner);
  // The same folder: on Windows a folder's spelling may differ in case (the shell gives its own).
  static ::testing::AssertionResult SameFolder(const std::string& got, const std::string& wanted);
};

}  // namespace ww::test
