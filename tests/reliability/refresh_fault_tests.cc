// The header that the writer brings up to date while a file records meets a failing system: the move to
// the start, the write of the header or the move back to the end fails. Made through the fault seam on
// every build, with real files; the clock is the seam's, so that a second passes when the test says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/wav_header.h"
#include "engine/writer_thread.h"
#include "host/status.h"
#include "reliability/plugin_harness.h"
#include "support/case_name.h"

namespace ww::test {
namespace {

constexpr uint32_t kA = 0x0A;

struct RefreshCase {
  const char* name;
  FaultRule fault;
  bool headerWritten;  // whether the failed refresh still wrote its header
};

void PrintTo(const RefreshCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class RefreshFaults : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(RefreshFaults, LeaveTheRecordingGoingAndAreTriedAgainASecondLater) {
  const RefreshCase& c = GetParam();
  PluginHarness host;
  FakePlatform& system = host.System();
  system.AnswerEveryBox(platform::kIdOk);  // the warning and every error box
  system.StopClock(50000);
  host.Publish("C:\\Music\\A.mp3");
  ASSERT_EQ(host.Open(Format{44100, 2, 16}, 1), OUTPUT_OK);
  // One delivery, taken before the clock moves on.
  auto deliver = [&] {
    host.Deliver(kA, 4000);
    return host.WaitIdle();
  };
  ASSERT_TRUE(deliver());
  system.AdvanceClock(1000);
  ASSERT_TRUE(deliver());
  ASSERT_EQ(system.HeaderRewrites(), 1u) << "a second after the open, the header states the file";

  system.AddRule(c.fault);
  system.AdvanceClock(1000);
  ASSERT_TRUE(deliver());
  EXPECT_EQ(system.HeaderRewrites(), c.headerWritten ? 2u : 1u);
  system.ClearRules();
  // Within the same second nothing is tried again, and every delivery lands at the end of the file.
  ASSERT_TRUE(deliver());
  EXPECT_EQ(system.HeaderRewrites(), c.headerWritten ? 2u : 1u);
  system.AdvanceClock(1000);
  ASSERT_TRUE(deliver());
  EXPECT_EQ(system.HeaderRewrites(), c.headerWritten ? 3u : 2u) << "tried again a second later";
  uint32_t written = 0;
  host.Plugin().GetBytesWritten(&written);
  EXPECT_EQ(written, 20000u);

  ASSERT_EQ(host.FinishRun(), OUTPUT_OK);
  EXPECT_EQ(system.CountBoxes(kOpenErrorText) + system.CountBoxes(kCloseErrorText), 0u)
      << "a refresh never shows a box";
  const RecordedWav a = ParseRecording(host.ReadRecording("A.wav"));
  EXPECT_TRUE(a.valid) << a.problem;
  EXPECT_EQ(a.data, host.Delivered(kA)) << "every byte, in order, behind a final header that states them";
  host.Release();
  EXPECT_EQ(system.OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RefreshFaults,
    ::testing::Values(
        RefreshCase{"the move to the start fails", FailAlways(Call::kSeekToStart), false},
        // A write at the start of a file that holds more than a header is the rewrite, not the first header.
        RefreshCase{"the header write fails",
                    FailAlways(Call::kWriteFile, WriteAtStartOfFileLongerThan(kWavHeaderSize)), false},
        RefreshCase{"the move back to the end fails", FailAlways(Call::kSeekToEnd, AwayFromTheEnd()), true}),
    NameOfCase());

}  // namespace
}  // namespace ww::test
