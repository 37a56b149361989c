// The header of a stream's file after what came before it: a finalisation tried again, a file opened after
// another that the header's refresh has already stated.
#include <gtest/gtest.h>

#include <vector>

#include "engine/stream_file.h"
#include "support/fake_platform.h"
#include "support/fault_rules.h"
#include "support/recorded_wav.h"
#include "support/scripted_source.h"

namespace ww {
namespace {

using test::Call;

class KeptReports : public FailureReporter {
 public:
  void Report(const FileStatus& status) override { reports.push_back(status); }
  std::vector<FileStatus> reports;
};

// The second try of a finalisation whose rewind was refused writes the header and closes: the file is not
// written to again, so the second try does not look for its end, and a system that refuses that has no say
// in whether the file is whole.
TEST(StreamFileFinish, ASecondTryNeedsNoSeekToTheEnd) {
  test::FakePlatform system{test::Backing::kInMemory};
  StreamFile file;
  file.StartRun(kMaxDataBytes);
  ASSERT_TRUE(file.Open("D:\\Rec\\", "C:\\Music\\A.mp3", WavFormat{44100, 2, 16}).ok());
  KeptReports reporter;
  const std::vector<uint8_t> audio = test::PatternBytes(1, 0, 400);
  ASSERT_TRUE(file.Append(audio.data(), 400, reporter).ok());
  system.AddRule(test::FailNth(Call::kSeekToStart, 1));
  system.AddRule(test::FailAlways(Call::kSeekToEnd));

  EXPECT_TRUE(file.Finish().ok());
  const test::RecordedWav wav = test::ParseRecording(system.FileBytes("D:\\Rec\\A.wav"));
  EXPECT_TRUE(wav.valid) << wav.problem;
  EXPECT_EQ(wav.data, audio);
  EXPECT_TRUE(reporter.reports.empty());
}

// B's header is brought up to date a second after it opened even when B has just as many bytes as A's
// header last stated: what the refresh stated of A says nothing of B.
TEST(StreamFileRefresh, TheNextFilesHeaderIsStatedWhateverThePreviousOneSaid) {
  test::FakePlatform system{test::Backing::kInMemory};
  system.StopClock(1000);
  StreamFile file;
  file.StartRun(kMaxDataBytes);
  KeptReports reporter;
  const std::vector<uint8_t> a = test::PatternBytes(1, 0, 200);
  ASSERT_TRUE(file.Open("D:\\Rec\\", "C:\\Music\\A.mp3", WavFormat{44100, 2, 16}).ok());
  ASSERT_TRUE(file.Append(a.data(), 200, reporter).ok());
  system.AdvanceClock(1000);
  ASSERT_TRUE(file.Append(a.data(), 0, reporter).ok());
  ASSERT_EQ(system.HeaderRewrites(), 1u) << "A's header states its 200 bytes";
  ASSERT_TRUE(file.Finish().ok());

  const std::vector<uint8_t> b = test::PatternBytes(2, 0, 200);
  ASSERT_TRUE(file.Open("D:\\Rec\\", "C:\\Music\\B.mp3", WavFormat{44100, 2, 16}).ok());
  ASSERT_TRUE(file.Append(b.data(), 200, reporter).ok());
  const size_t rewritesAtOpen = system.HeaderRewrites();
  system.AdvanceClock(1000);
  ASSERT_TRUE(file.Append(b.data(), 0, reporter).ok());
  EXPECT_EQ(system.HeaderRewrites(), rewritesAtOpen + 1);
  // As a killed player would leave it: B still open, its header as the refresh wrote it.
  const test::RecordedWav onDisk = test::ParseRecording(system.FileBytes("D:\\Rec\\B.wav"));
  EXPECT_TRUE(onDisk.valid) << onDisk.problem;
  EXPECT_EQ(onDisk.data, b);
  EXPECT_TRUE(reporter.reports.empty());
  ASSERT_TRUE(file.Finish().ok());
}

}  // namespace
}  // namespace ww
