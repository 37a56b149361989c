// Calls of the host that arrive inside the plug-in's own dialogs. A box or the folder browser runs a modal
// loop on the host's thread, and the host's own code (a timer, a message to its window) runs inside it: a
// player that quits while the warning is up releases the object there. Whatever arrives, nothing goes on
// with a freed or changed object: a destruction is done when the outermost call returns (Open then
// returns 1001 and starts nothing), the calls that would change the object are refused with 1001, and
// Close from inside the host's FillBuffer asks for the stop and returns at once.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "host/status.h"
#include "plugin_fixture.h"
#include "reentry_cases.h"
#include "support/fault_rules.h"
#include "support/flowing_source.h"
#include "support/wait_until.h"

namespace ww::test {
namespace {

class CallInsideADialog : public ReentryTest {};

TEST_P(CallInsideADialog, NeverLeavesTheOuterCallWithAFreedOrChangedObject) {
  const ReentryCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  InnerCall inner;
  WaveWriter* const object = writer;
  const std::function<void()> call = [&] { CallInner(*object, &inner); };
  if (c.dialog == Dialog::kOpenBrowser) {
    // Open's browser comes after its warning: the warning hands the call on to the next dialog.
    platform.InsideNextDialog([&] { platform.InsideNextDialog(call); });
  } else {
    platform.InsideNextDialog(call);
  }
  if (c.dialog != Dialog::kPageBrowser) platform.AnswerBox(platform::kIdOk);
  if (c.dialog != Dialog::kWarning) platform.ChooseFolder(recordings.PluginPath());
  CallOuterAndCheck(inner);
}

INSTANTIATE_TEST_SUITE_P(Calls, CallInsideADialog, ::testing::ValuesIn(AllReentryCases()),
                         [](const ::testing::TestParamInfo<ReentryCase>& info) { return info.param.name; });

// A host whose FillBuffer closes the output from the writer's own thread: Close asks for the stop and
// returns at once, the delivery in hand is still written, and the file is finalised as usual.
TEST_F(PluginTest, CloseFromInsideFillBufferReturnsAtOnceAndTheRunEnds) {
  std::atomic<int32_t> closed{-1};
  FlowingSource flowing(100, [&](uint32_t call) {
    if (call == 10) closed = writer->Close(1);
  });
  Create();
  ASSERT_EQ(writer->Initialize(nullptr, &flowing), OUTPUT_OK);
  writer->SetTargetDirectory(recordings.PluginPath().c_str());
  Publish("C:\\Music\\self.mp3");
  platform.AnswerBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(1), OUTPUT_OK);
  ASSERT_TRUE(WaitForWriterEnd()) << "the run did not end after the host's own Close";
  EXPECT_EQ(closed.load(), OUTPUT_OK);
  EXPECT_EQ(flowing.Calls(), 10u);
  ASSERT_EQ(writer->Close(1), OUTPUT_OK);
  EXPECT_EQ(Active(), 0);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("self.wav"), Format(), PatternBytes(1, 0, 10 * FlowingSource::kBlockBytes)));
}

}  // namespace
}  // namespace ww::test
