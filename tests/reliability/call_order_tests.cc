// Calls in orders a host should not make but can: each ends with a clear status, no hang, and every byte
// delivered before it in a finished file.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/writer_thread.h"
#include "host/config_page.h"
#include "host/status.h"
#include "plugin/wave_writer.h"
#include "reliability/plugin_harness.h"
#include "support/case_name.h"
#include "support/wave_writer_probe.h"

namespace ww::test {
namespace {

constexpr uint32_t kA = 0x0A;
constexpr uint32_t kB = 0x0B;
const Format kCd{44100, 2, 16};

// Starts at -1, which is neither answer, so a call that returns OK without writing the value is
// noticed.
int32_t IsActive(WaveWriter& plugin) {
  int32_t active = -1;
  EXPECT_EQ(plugin.IsActive(&active), OUTPUT_OK);
  return active;
}

// Compares the file with all the bytes the harness delivered under this stream id. A case that
// records two files therefore needs a different id for each, or the second comparison would also
// expect the first file's bytes. The ASSERT leaves only this helper; the calling case goes on.
void ExpectRecording(PluginHarness& host, const std::string& name, uint32_t streamId) {
  const RecordedWav wav = ParseRecording(host.ReadRecording(name));
  ASSERT_TRUE(wav.valid) << name << ": " << wav.problem;
  EXPECT_EQ(wav.data, host.Delivered(streamId)) << name;
}

// The service function handed to the config page's callback: it answers 0 to whatever the page
// asks.
int32_t NoService(uintptr_t, uint32_t, uint32_t, uintptr_t) { return 0; }

// One order of calls, run against a fresh harness. An ASSERT that fails inside `run` leaves only
// the lambda, so the release and the open-file check in the test body still take place.
struct OrderCase {
  const char* name;
  std::function<void(PluginHarness&)> run;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

std::vector<OrderCase> OrderCases() {
  const std::vector<OrderCase> cases = {
      {"Close before any Open",
       [](PluginHarness& host) {
         EXPECT_EQ(host.Close(0), OUTPUT_OK);
         EXPECT_EQ(host.Close(1), OUTPUT_OK);
         EXPECT_EQ(IsActive(host.Plugin()), 0);
         EXPECT_TRUE(host.System().Boxes().empty());
       }},
      {"Close twice",
       [](PluginHarness& host) {
         host.Publish("C:\\Music\\A.mp3");
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kA, 3000);
         // The writer has taken all 3000 bytes before the first Close, so the file must hold them
         // whichever argument Close gets. The two further calls find no run and must leave the
         // file as it is.
         ASSERT_TRUE(host.WaitIdle());
         EXPECT_EQ(host.Close(1), OUTPUT_OK);
         EXPECT_EQ(host.Close(1), OUTPUT_OK);
         EXPECT_EQ(host.Close(0), OUTPUT_OK);
         EXPECT_EQ(IsActive(host.Plugin()), 0);
         ExpectRecording(host, "A.wav", kA);
       }},
      {"Open before Initialize",
       [](PluginHarness& host) {
         // A separate object, because the harness's own one is already initialized. It is given up
         // through Release, not delete, and must not be touched after that.
         WaveWriter* fresh = new WaveWriter();
         uint32_t rate = 44100;
         uint16_t channels = 2;
         uint16_t bits = 16;
         EXPECT_EQ(fresh->Open(0, &rate, &channels, &bits), OUTPUT_FAILED);
         // The refused Open must leave no stream queued behind it, or a later run could start with
         // one that was not accepted.
         EXPECT_EQ(WaveWriterProbe(*fresh).Shared().StreamCount(), 0u);
         EXPECT_EQ(IsActive(*fresh), 0);
         EXPECT_EQ(fresh->Close(0), OUTPUT_OK);
         EXPECT_EQ(fresh->Release(), OUTPUT_OK);
         EXPECT_TRUE(host.System().Boxes().empty());
       }},
      {"Open after Shutdown records under the name of no path",
       [](PluginHarness& host) {
         host.Publish("C:\\Music\\A.mp3");
         // The path is published before Shutdown, yet the file is not called A.wav: with no path
         // to take a name from, only the extension is left.
         ASSERT_EQ(host.Plugin().Shutdown(), OUTPUT_OK);
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kA, 2000);
         ASSERT_EQ(host.FinishRun(), OUTPUT_OK);
         ExpectRecording(host, ".wav", kA);
       }},
      {"Initialize during a run finishes the run first",
       [](PluginHarness& host) {
         host.Publish("C:\\Music\\A.mp3");
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kA, 5000);
         ASSERT_TRUE(host.WaitIdle());
         // Called with the writer still running and no Close before it, so Initialize itself has
         // to end the run. The two checks after it come before any other call that could finish
         // the file.
         ASSERT_EQ(Bounded("Initialize", [&] { return host.Plugin().Initialize(host.Owner(), &host.Source()); }),
                   OUTPUT_OK);
         EXPECT_EQ(IsActive(host.Plugin()), 0);
         ExpectRecording(host, "A.wav", kA);
         // The next run starts as any first one: with the warning, in a file of its own.
         host.Publish("C:\\Music\\B.mp3");
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kB, 1000);
         ASSERT_EQ(host.FinishRun(), OUTPUT_OK);
         ExpectRecording(host, "B.wav", kB);
         // One warning for each of the two runs: a new Initialize does not carry the first run's
         // answer over.
         EXPECT_EQ(host.System().CountBoxes(kWarningText), 2u);
       }},
      {"Initialize twice without Shutdown",
       [](PluginHarness& host) {
         ASSERT_EQ(host.Plugin().Initialize(host.Owner(), &host.Source()), OUTPUT_OK);
         host.Publish("C:\\Music\\A.mp3");
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kA, 1000);
         ASSERT_EQ(host.FinishRun(), OUTPUT_OK);
         ExpectRecording(host, "A.wav", kA);
       }},
      {"GetConfigPage and its events during a run",
       [](PluginHarness& host) {
         host.Publish("C:\\Music\\A.mp3");
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kA, 3000);
         // Zeroed first, so that a non-null page below can only have come from the call.
         ConfigRequest request{};
         ASSERT_EQ(host.Plugin().GetConfigPage(&request), OUTPUT_OK);
         ASSERT_NE(request.page, nullptr);
         ConfigPage* page = request.page;
         page->callback(0, kPageEventShow, 0, 0, NoService);
         // Set before the command event, since that event opens the folder dialog and needs its
         // answer ready. The single browse counted at the end shows that the event got that far.
         host.System().CancelFolder();
         page->callback(0, kPageEventCommand, kDirectoryControlId, 0, NoService);
         host.Deliver(kA, 3000);
         // The discard event carries the page's own address, and the page is not used after it.
         // The run is still going, and its file must hold both deliveries, 6000 bytes.
         page->callback(0, kPageEventDiscard, reinterpret_cast<uintptr_t>(page), 0, NoService);
         ASSERT_EQ(host.FinishRun(), OUTPUT_OK);
         ExpectRecording(host, "A.wav", kA);
         EXPECT_EQ(host.System().Browses().size(), 1u);
       }},
      {"more Resume than Pause",
       [](PluginHarness& host) {
         host.Publish("C:\\Music\\A.mp3");
         EXPECT_EQ(host.Plugin().Resume(), OUTPUT_OK);  // no run yet
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         // Surplus Resumes must not be saved up. A plain count would stand at -3 after these
         // three, and the Pause and Resume below would bring it back to -3, not to 0.
         for (int i = 0; i < 3; ++i) EXPECT_EQ(host.Plugin().Resume(), OUTPUT_OK);
         EXPECT_EQ(host.Plugin().Pause(), OUTPUT_OK);
         EXPECT_EQ(host.Plugin().Resume(), OUTPUT_OK);
         // One Pause is undone by one Resume, whatever came before: the writer goes on.
         host.Deliver(kA, 4000);
         ASSERT_TRUE(host.WaitIdle()) << "the writer still pulls data";
         ASSERT_EQ(host.FinishRun(), OUTPUT_OK);
         ExpectRecording(host, "A.wav", kA);
       }},
      {"Close(0) while paused twice",
       [](PluginHarness& host) {
         host.Publish("C:\\Music\\A.mp3");
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kA, 2000);
         ASSERT_TRUE(host.WaitIdle());
         // Two Pauses and no Resume: the run has to end with the writer still held. The data was
         // taken before, so the file is complete whatever the pause does.
         host.Plugin().Pause();
         host.Plugin().Pause();
         ASSERT_EQ(host.FinishRun(), OUTPUT_OK);
         ExpectRecording(host, "A.wav", kA);
         // No pause outlives the run: the next one pulls data at once.
         host.Publish("C:\\Music\\B.mp3");
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kB, 1000);
         ASSERT_TRUE(host.WaitIdle());
         ASSERT_EQ(host.FinishRun(), OUTPUT_OK);
         ExpectRecording(host, "B.wav", kB);
       }},
      {"Release while paused",
       [](PluginHarness& host) {
         host.Publish("C:\\Music\\A.mp3");
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kA, 2500);
         ASSERT_TRUE(host.WaitIdle());
         host.Plugin().Pause();
         // No Close, Resume or Shutdown comes first, so Release alone must wake the paused writer,
         // finish the file and close it. The test body calls Release once more after the case,
         // which the harness has to bear.
         host.Release(/*shutdownFirst=*/false);
         ExpectRecording(host, "A.wav", kA);
         EXPECT_EQ(host.System().OpenFiles(), 0u);
       }},
      {"Pause, Resume and the queries with no run",
       [](PluginHarness& host) {
         // Any value but 0 would do: it shows that GetPosition really writes its result when there
         // is no run.
         uint32_t value = 77;
         EXPECT_EQ(host.Plugin().Pause(), OUTPUT_OK);
         EXPECT_EQ(host.Plugin().GetPosition(&value), OUTPUT_OK);
         EXPECT_EQ(value, 0u);
         EXPECT_EQ(host.Plugin().GetBytesWritten(&value), OUTPUT_OK);
         EXPECT_EQ(value, 0u);
         EXPECT_EQ(IsActive(host.Plugin()), 0);
         // A Pause without a run is not held against the next run.
         host.Publish("C:\\Music\\A.mp3");
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kA, 1000);
         ASSERT_TRUE(host.WaitIdle()) << "the run is not paused";
         ASSERT_EQ(host.FinishRun(), OUTPUT_OK);
         ExpectRecording(host, "A.wav", kA);
       }},
      {"Open refused by the user, then accepted",
       [](PluginHarness& host) {
         // Cancels the first warning only; the second Open gets the standing OK set by the test
         // body. The path is not published again, so the refusal must not have used it up.
         host.System().AnswerBoxes({platform::kIdCancel});
         host.Publish("C:\\Music\\A.mp3");
         EXPECT_EQ(host.Open(kCd), OUTPUT_FAILED);
         EXPECT_EQ(IsActive(host.Plugin()), 0);
         EXPECT_TRUE(host.Recordings().empty());
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kA, 1000);
         ASSERT_EQ(host.FinishRun(), OUTPUT_OK);
         ExpectRecording(host, "A.wav", kA);
       }},
      {"the writer ended by itself, then Open and Close",
       [](PluginHarness& host) {
         host.Publish("C:\\Music\\A.mp3");
         ASSERT_EQ(host.Open(kCd), OUTPUT_OK);
         host.Deliver(kA, 1000);
         host.Source().PushEndOfData();
         // The writer takes the end of the data and ends; nothing polls after it.
         ASSERT_TRUE(host.Source().WaitUntilDrained(10000));
         // Still held until Close: queued only, no box, nothing recorded for it.
         host.Publish("C:\\Music\\B.mp3");
         EXPECT_EQ(host.Open(kCd), OUTPUT_OK);
         // The run counts as active until Close, although its writer has ended. That is why the
         // second Open shows no second warning and B.wav does not appear.
         EXPECT_EQ(IsActive(host.Plugin()), 1);
         EXPECT_EQ(host.Close(0), OUTPUT_OK);
         EXPECT_EQ(host.System().CountBoxes(kWarningText), 1u);
         ExpectRecording(host, "A.wav", kA);
         EXPECT_EQ(host.Recordings(), std::vector<std::string>{"A.wav"});
       }},
  };
  return cases;
}

class CallsOutOfOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CallsOutOfOrder, EndCleanlyAndKeepWhatWasRecorded) {
  PluginHarness host;
  // Set before the case runs, so that a box it does not answer itself cannot leave a call waiting.
  host.System().AnswerEveryBox(platform::kIdOk);  // the warning and every error box
  GetParam().run(host);
  // The object goes before the files are counted, so a handle it closes only on its way out is not
  // reported as left open.
  host.Release();
  EXPECT_EQ(host.System().OpenFiles(), 0u) << "every file closed once the object is gone";
}

INSTANTIATE_TEST_SUITE_P(BadInput, CallsOutOfOrder, ::testing::ValuesIn(OrderCases()), NameOfCase());

}  // namespace
}  // namespace ww::test
