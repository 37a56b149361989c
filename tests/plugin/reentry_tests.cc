// Calls of the host that arrive inside the plug-in's own dialogs. A box or the folder browser runs a modal
// loop on the host's thread, and the host's own code (a timer, a message to its window) runs inside it: a
// player that quits while the warning is up releases the object there. Whatever arrives, nothing goes on
// with a freed or changed object: a destruction is done when the outermost call returns (Open then
// returns 1001 and starts nothing), the calls that would change the object are refused with 1001, and
// Close from inside the host's FillBuffer asks for the stop and returns at once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/status.h"
#include "plugin_fixture.h"
#include "settings_ui/settings_page.h"
#include "support/fault_rules.h"
#include "support/flowing_source.h"
#include "support/wait_until.h"

namespace ww::test {
namespace {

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

void PrintTo(const ReentryCase& c, std::ostream* os) { *os << c.name; }

const ReentryCall kRelease{"Release", [](WaveWriter& w, ScriptedSource&) { return w.Release(); }, true};
const ReentryCall kDelete{"SlotZeroDelete",
                          [](WaveWriter& w, ScriptedSource&) { return w.DeletingDestructor(1) != nullptr ? 0 : -1; },
                          true};
const ReentryCall kInitialize{"Initialize",
                              [](WaveWriter& w, ScriptedSource& s) { return w.Initialize(nullptr, &s); }, false};
const ReentryCall kShutdown{"Shutdown", [](WaveWriter& w, ScriptedSource&) { return w.Shutdown(); }, false};
const ReentryCall kClose{"Close", [](WaveWriter& w, ScriptedSource&) { return w.Close(1); }, false};
const ReentryCall kOpen{"Open",
                        [](WaveWriter& w, ScriptedSource&) {
                          Format format;
                          return w.Open(9, &format.sampleRate, &format.channels, &format.bitsPerSample);
                        },
                        false};

class CallInsideADialog : public PluginTest, public ::testing::WithParamInterface<ReentryCase> {};

TEST_P(CallInsideADialog, NeverLeavesTheOuterCallWithAFreedOrChangedObject) {
  const ReentryCase& c = GetParam();
  Create();
  ASSERT_EQ(writer->Initialize(nullptr, &source), OUTPUT_OK);
  if (c.dialog != Dialog::kOpenBrowser) writer->SetTargetDirectory(recordings.PluginPath().c_str());
  Publish("C:\\Music\\inside.mp3");

  int32_t inner = -1;
  WaveWriter* const object = writer;
  platform.InsideNextDialog([&] { inner = c.inner.call(*object, source); });
  const uint32_t writesBefore = platform.CallCount(Call::kWriteProfileString);
  int32_t outer = -1;
  if (c.dialog == Dialog::kPageBrowser) {
    ConfigRequest request;
    ASSERT_EQ(writer->GetConfigPage(&request), OUTPUT_OK);
    platform.ChooseFolder(recordings.PluginPath());
    outer = PageCallback(0, kPageEventCommand, kDirectoryControlId, 0, nullptr);
    if (!c.inner.destroys) {
      PageCallback(0, kPageEventDiscard, reinterpret_cast<uintptr_t>(request.page), 0, nullptr);
    } else {
      // The page outlives its object; the host still discards it.
      EXPECT_EQ(AttachedPageFolder(), nullptr);
      PageCallback(0, kPageEventDiscard, reinterpret_cast<uintptr_t>(request.page), 0, nullptr);
    }
  } else {
    platform.AnswerBox(platform::kIdOk);
    if (c.dialog == Dialog::kOpenBrowser) platform.ChooseFolder(recordings.PluginPath());
    outer = OpenStream(1);
  }

  if (c.inner.destroys) {
    writer = nullptr;  // gone: the fixture must not release it again
    EXPECT_EQ(inner, OUTPUT_OK) << "the host's " << c.inner.name << " is taken, to be done later";
    // Destroyed once the outer call returned: it saved its setting then, and started nothing.
    EXPECT_EQ(platform.CallCount(Call::kWriteProfileString), writesBefore + 1);
    EXPECT_EQ(platform.CallCount(Call::kStartThread), 0u);
    if (c.dialog != Dialog::kPageBrowser) {
      EXPECT_EQ(outer, OUTPUT_FAILED);
    }
    EXPECT_TRUE(recordings.List().empty());
    return;
  }
  EXPECT_EQ(inner, OUTPUT_FAILED) << c.inner.name << " inside the dialog is refused";
  EXPECT_EQ(platform.CallCount(Call::kWriteProfileString), writesBefore);
  if (c.dialog == Dialog::kPageBrowser) {
    EXPECT_EQ(std::string(Inside().TargetDirectory()), recordings.PluginPath());
    return;
  }
  // The outer Open goes on as if nothing had come: the run starts and records.
  ASSERT_EQ(outer, OUTPUT_OK);
  EXPECT_EQ(Active(), 1);
  const std::vector<uint8_t> audio = PatternBytes(1, 0, 600);
  source.PushAudio(1, audio);
  ASSERT_TRUE(source.WaitUntilIdle());
  ASSERT_EQ(writer->Close(1), OUTPUT_OK);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("inside.wav"), Format(), audio));
}

std::vector<ReentryCase> AllCases() {
  std::vector<ReentryCase> cases;
  const std::pair<const char*, Dialog> dialogs[] = {
      {"Warning", Dialog::kWarning}, {"OpenBrowser", Dialog::kOpenBrowser}, {"PageBrowser", Dialog::kPageBrowser}};
  for (const auto& [dialogName, dialog] : dialogs) {
    for (const ReentryCall& call : {kRelease, kDelete, kInitialize, kShutdown, kClose, kOpen}) {
      cases.push_back(ReentryCase{std::string(dialogName) + "_" + call.name, dialog, call});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, CallInsideADialog, ::testing::ValuesIn(AllCases()),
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
