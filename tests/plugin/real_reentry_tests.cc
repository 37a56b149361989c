// The host's calls inside the plug-in's real dialogs: the host's own timer, set on its thread just before
// the outer call, fires in the dialog's modal loop (a thread timer dispatched by MessageBox's or the
// shell browser's loop on Windows, the UI hook natively) and calls the object there, as a player that quits
// while the warning is up does. What the calls must leave is the same as with stated dialogs.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostlib/dialog_user.h"
#include "hostlib/host_timer.h"
#include "reentry_cases.h"

namespace ww::test {
namespace {

using host::HostTimer;
using host::SeenDialog;

// When the timer comes due after it is set, and how long the user leaves the dialog it is meant for up.
// Open's browser comes after its warning, which is answered at once: its timer comes due once the warning
// is surely gone. Wine's dialogs take far longer to come and go than the hook's.
struct Timing {
  int timerMs;
  int dialogUpMs;
};

Timing TimingFor(Dialog dialog) {
#if defined(_WIN32)
  return dialog == Dialog::kOpenBrowser ? Timing{1000, 3000} : Timing{50, 1500};
#else
  return dialog == Dialog::kOpenBrowser ? Timing{150, 450} : Timing{20, 300};
#endif
}

constexpr int kDialogWaitMs = 30000;

class HostTimerInsideARealDialog : public ReentryTest {
 protected:
  HostTimerInsideARealDialog() { platform.realDialogs = true; }
  // The object goes while the user still watches: nothing it shows on the way is left unanswered.
  ~HostTimerInsideARealDialog() override { Destroy(); }
  host::DialogUser user;
};

TEST_P(HostTimerInsideARealDialog, NeverLeavesTheOuterCallWithAFreedOrChangedObject) {
  const ReentryCase& c = GetParam();
  const Timing timing = TimingFor(c.dialog);
  ASSERT_NO_FATAL_FAILURE(Prepare());
  size_t dialogs = 1;
  if (c.dialog == Dialog::kWarning) {
    user.AnswerMessageBoxAfter(platform::kIdOk, timing.dialogUpMs);
  } else {
    if (c.dialog == Dialog::kOpenBrowser) {
      user.AnswerMessageBox(platform::kIdOk);
      dialogs = 2;
    }
    user.ChooseFolderAfter(recordings.PluginPath(), timing.dialogUpMs);
  }

  InnerCall inner;
  bool onHostThread = false;
  size_t answeredBefore = 0;
  const std::thread::id hostThread = std::this_thread::get_id();
  WaveWriter* const object = writer;
  std::string error;
  const std::unique_ptr<HostTimer> timer = HostTimer::Start(
      timing.timerMs,
      [&] {
        onHostThread = std::this_thread::get_id() == hostThread;
        answeredBefore = user.Seen().size();
        CallInner(*object, &inner);
      },
      &error);
  ASSERT_NE(timer, nullptr) << error;
  ASSERT_NO_FATAL_FAILURE(CallOuterAndCheck(inner));

  EXPECT_TRUE(onHostThread) << "the host's timer fired on another thread";
  // The dialog it came in was still up: the user had answered only those before it.
  EXPECT_EQ(answeredBefore, dialogs - 1);
  ASSERT_TRUE(user.WaitForDialogs(dialogs, kDialogWaitMs));
  const std::vector<SeenDialog> seen = user.Seen();
  ASSERT_EQ(seen.size(), dialogs);
  for (const SeenDialog& dialog : seen) EXPECT_TRUE(dialog.scripted) << dialog.caption << dialog.text;
  EXPECT_EQ(seen.back().kind, c.dialog == Dialog::kWarning ? SeenDialog::Kind::kMessageBox
                                                           : SeenDialog::Kind::kFolderBrowser);
  EXPECT_EQ(user.Pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, HostTimerInsideARealDialog, ::testing::ValuesIn(AllReentryCases()),
                         [](const ::testing::TestParamInfo<ReentryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ww::test
