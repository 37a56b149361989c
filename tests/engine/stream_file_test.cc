#include "engine/stream_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/fault_rules.h"
#include "support/recorded_wav.h"
#include "support/scripted_source.h"

namespace ww {
namespace {

class KeptReports : public FailureReporter {
 public:
  void Report(const FileStatus& status, FilePhase) override { reports.push_back(status); }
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

// A part with a single byte of whole frames left: that byte ends the part, so that the next one begins on a
// frame (a part begun inside a frame plays its channels swapped, or its samples shifted by a byte).
struct LastByteCase {
  const char* name;
  uint16_t channels;
  uint16_t bits;
  std::vector<uint32_t> deliveries;
  std::vector<uint32_t> parts;  // audio bytes of A.wav, "A (2).wav"
};

void PrintTo(const LastByteCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class StreamFileLastByte : public ::testing::TestWithParam<LastByteCase> {};

TEST_P(StreamFileLastByte, EndsThePartItFits) {
  const LastByteCase& c = GetParam();
  test::FakePlatform system{test::Backing::kInMemory};
  StreamFile file;
  file.StartRun(100);
  ASSERT_TRUE(file.Open("D:\\Rec\\", "C:\\Music\\A.mp3", WavFormat{44100, c.channels, c.bits}).ok());
  KeptReports reporter;
  uint32_t total = 0;
  for (uint32_t count : c.deliveries) {
    const std::vector<uint8_t> audio = test::PatternBytes(1, total, count);
    ASSERT_TRUE(file.Append(audio.data(), count, reporter).ok());
    total += count;
  }
  ASSERT_TRUE(file.Finish().ok());
  EXPECT_TRUE(reporter.reports.empty());
  const test::RecordedWav first = test::ParseRecording(system.FileBytes("D:\\Rec\\A.wav"));
  const test::RecordedWav second = test::ParseRecording(system.FileBytes("D:\\Rec\\A (2).wav"));
  EXPECT_TRUE(first.valid) << first.problem;
  EXPECT_TRUE(second.valid) << second.problem;
  EXPECT_EQ(first.data, test::PatternBytes(1, 0, c.parts[0]));
  EXPECT_EQ(second.data, test::PatternBytes(1, c.parts[0], c.parts[1]));
  EXPECT_EQ(system.Files(), (std::vector<std::string>{"D:\\Rec\\A (2).wav", "D:\\Rec\\A.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    Parts, StreamFileLastByte,
    ::testing::Values(
        // 8-bit mono: every byte is a frame.
        LastByteCase{"OneByteFrames", 1, 8, {99, 5}, {100, 4}},
        // A host that delivered an odd byte count leaves the part one byte short of its last frame.
        LastByteCase{"ByteThatCompletesAFrame", 2, 16, {99, 5}, {100, 4}}),
    [](const ::testing::TestParamInfo<LastByteCase>& info) { return std::string(info.param.name); });

// A part already full to its last frame when the next delivery comes ends without being written to again:
// a file whose position was lost (a refresh could not move back to its end) does not have to find its end
// first, so a system that refuses that move costs the next part nothing.
TEST(StreamFileParts, AFullPartEndsWithoutLookingForItsEnd) {
  test::FakePlatform system{test::Backing::kInMemory};
  system.StopClock(1000);
  StreamFile file;
  file.StartRun(100);
  ASSERT_TRUE(file.Open("D:\\Rec\\", "C:\\Music\\A.mp3", WavFormat{8000, 1, 8}).ok());
  KeptReports reporter;
  const std::vector<uint8_t> audio = test::PatternBytes(1, 0, 105);
  ASSERT_TRUE(file.Append(audio.data(), 100, reporter).ok());
  system.AddRule(test::FailAlways(test::Call::kSeekToEnd));
  system.AdvanceClock(1000);
  // Nothing more, a second on: the header is brought up to date, and its move back to the end refused.
  ASSERT_TRUE(file.Append(audio.data() + 100, 0, reporter).ok());
  ASSERT_EQ(system.HeaderRewrites(), 1u);
  ASSERT_EQ(system.FaultHits().size(), 1u);

  EXPECT_TRUE(file.Append(audio.data() + 100, 5, reporter).ok());
  ASSERT_TRUE(file.Finish().ok());
  EXPECT_TRUE(reporter.reports.empty());
  EXPECT_EQ(system.FaultHits().size(), 1u) << "the full part looked for its end";
  EXPECT_EQ(test::ParseRecording(system.FileBytes("D:\\Rec\\A.wav")).data, test::PatternBytes(1, 0, 100));
  EXPECT_EQ(test::ParseRecording(system.FileBytes("D:\\Rec\\A (2).wav")).data, test::PatternBytes(1, 100, 5));
}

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
  system.AddRule(test::FailNth(test::Call::kSeekToStart, 1));
  system.AddRule(test::FailAlways(test::Call::kSeekToEnd));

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
