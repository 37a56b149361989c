#include "engine/stream_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/recorded_wav.h"
#include "support/scripted_source.h"

namespace ww {
namespace {

class KeptReports : public FailureReporter {
 public:
  void Report(const FileStatus& status) override { reports.push_back(status); }
  std::vector<FileStatus> reports;
};

// The header's refresh, a second apart, only when the file grew since the header last stated it: a refresh
// taken for failed when it was done would rewrite an unchanged header every second for as long as the
// stream gives nothing (a silent gap, a stalled network stream).
TEST(StreamFileRefresh, AHeaderThatStatesTheFileIsNotWrittenAgain) {
  test::FakePlatform system{test::Backing::kInMemory};
  system.StopClock(1000);
  StreamFile file;
  file.StartRun(kMaxDataBytes);
  ASSERT_TRUE(file.Open("D:\\Rec\\", "C:\\Music\\A.mp3", WavFormat{44100, 2, 16}).ok());
  KeptReports reporter;
  const std::vector<uint8_t> audio = test::PatternBytes(1, 0, 400);
  const uint8_t* const data = audio.data();
  ASSERT_TRUE(file.Append(data, 200, reporter).ok());
  EXPECT_EQ(system.HeaderRewrites(), 0u) << "within the first second the header of the open states the file";

  system.AdvanceClock(1000);
  ASSERT_TRUE(file.Append(data + 200, 0, reporter).ok());
  EXPECT_EQ(system.HeaderRewrites(), 1u) << "a second on, the header states the 200 bytes";
  system.AdvanceClock(1000);
  ASSERT_TRUE(file.Append(data + 200, 0, reporter).ok());
  EXPECT_EQ(system.HeaderRewrites(), 1u) << "the file did not grow: its header is left as it is";
  system.AdvanceClock(1000);
  ASSERT_TRUE(file.Append(data + 200, 200, reporter).ok());
  EXPECT_EQ(system.HeaderRewrites(), 2u);
  EXPECT_TRUE(reporter.reports.empty());

  ASSERT_TRUE(file.Finish().ok());
  const test::RecordedWav wav = test::ParseRecording(system.FileBytes("D:\\Rec\\A.wav"));
  EXPECT_TRUE(wav.valid) << wav.problem;
  EXPECT_EQ(wav.data, audio);
}

// A source whose file name cannot be made is named in the failure whole: the longest path a stream can carry.
TEST(StreamFileNames, ANameThatCannotBeMadeIsReportedWithTheWholeSource) {
  test::FakePlatform system{test::Backing::kInMemory};
  StreamFile file;
  file.StartRun(kMaxDataBytes);
  const std::string source = "C:\\" + std::string(kPathCapacity - 4, 's');
  ASSERT_EQ(source.size(), kPathCapacity - 1);
  const FileStatus status = file.Open("D:\\Rec\\", source.c_str(), WavFormat{44100, 2, 16});
  EXPECT_EQ(status.step, FileStep::kName);
  EXPECT_EQ(std::string(status.path), source);
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
}  // namespace ww
