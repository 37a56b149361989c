// What the writer does with a failure the file layer hands it: at a stream switch, on the host's block,
// at a part's end. Whatever fails, no byte of one stream lands in another's file, and each loss says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/writer_rig.h"
#include "support/fake_platform.h"
#include "support/fault_rules.h"
#include "support/recorded_wav.h"

namespace ww {
namespace {

using test::Call;
using test::FakePlatform;
using test::PatternBytes;

std::vector<uint8_t> AudioOf(const std::vector<uint8_t>& file) {
  return file.size() < 46 ? std::vector<uint8_t>{} : std::vector<uint8_t>(file.begin() + 46, file.end());
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

// The finalisation of A at the switch to B: the system refuses its rewind once (the second try makes it)
// or every time (A keeps the header it was opened with; the line says so). Either way B gets a file of its
// own holding B's bytes alone.
struct SwitchCase {
  const char* name;
  bool andLater;
};

class FinalisationAtASwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(FinalisationAtASwitch, ReleasesTheFileAndTheNextStreamGetsItsOwn) {
  FakePlatform system{test::Backing::kInMemory};
  test::WriterRig rig;
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  const std::vector<uint8_t> a = PatternBytes(1, 0, 400);
  rig.source.PushAudio(1, a);
  ASSERT_TRUE(rig.source.WaitUntilIdle());
  rig.Queue("C:\\Music\\B.mp3", 44100, 2, 16);
  system.AddRule(GetParam().andLater ? test::FailAlways(Call::kSeekToStart, test::PathContains("A.wav"))
                                     : test::FailNth(Call::kSeekToStart, 1));
  const std::vector<uint8_t> b = PatternBytes(2, 0, 300);
  rig.source.PushAudio(2, b);
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());

  const test::RecordedWav bFile = test::ParseRecording(system.FileBytes("D:\\Rec\\B.wav"));
  EXPECT_TRUE(bFile.valid) << bFile.problem;
  EXPECT_EQ(bFile.data, b);
  EXPECT_EQ(AudioOf(system.FileBytes("D:\\Rec\\A.wav")), a);
  EXPECT_EQ(system.OpenFiles(), 0u);
  EXPECT_TRUE(system.Boxes().empty());
  const std::vector<std::string> lines = system.DebugLines();
  if (GetParam().andLater) {
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("WaveWriter: seek failed for \"D:\\Rec\\A.wav\": ", 0), 0u) << lines[0];
  } else {
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    const test::RecordedWav aFile = test::ParseRecording(system.FileBytes("D:\\Rec\\A.wav"));
    EXPECT_TRUE(aFile.valid) << aFile.problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, FinalisationAtASwitch,
                         ::testing::Values(SwitchCase{"RefusedOnce", false}, SwitchCase{"RefusedAlways", true}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

// A block the system will not lock is a delivery lost: the one line says which file it was for.
TEST(WriterBlock, DeliveryWhoseBlockCannotBeLockedIsLostWithItsLine) {
  FakePlatform system{test::Backing::kInMemory};
  test::WriterRig rig;
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  // The host locks the block to fill it and the writer to read it: the fourth lock is the writer's read of
  // the second delivery.
  system.AddRule(test::FailNth(Call::kLockMovable, 4));
  const std::vector<uint8_t> first = PatternBytes(1, 0, 100);
  const std::vector<uint8_t> lost = PatternBytes(1, 100, 100);
  const std::vector<uint8_t> third = PatternBytes(1, 200, 100);
  rig.source.PushAudio(1, first);
  rig.source.PushAudio(1, lost);
  rig.source.PushAudio(1, third);
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());
  std::vector<uint8_t> kept = first;
  kept.insert(kept.end(), third.begin(), third.end());
  const test::RecordedWav file = test::ParseRecording(system.FileBytes("D:\\Rec\\A.wav"));
  EXPECT_TRUE(file.valid) << file.problem;
  EXPECT_EQ(file.data, kept);
  const std::vector<std::string> lines = system.DebugLines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("WaveWriter: lock failed for \"D:\\Rec\\A.wav\": ", 0), 0u) << lines[0];
  EXPECT_EQ(system.LockedMovableBlocks(), 0);
}

// A part that cannot be finished at its limit is still closed, and the recording goes on in the next
// part: the line names the part, the opening box does not come, and no byte is lost.
TEST(WriterParts, PartThatCannotBeFinishedIsClosedAndTheNextPartGoesOn) {
  FakePlatform system{test::Backing::kInMemory};
  test::WriterRig rig;
  rig.link.fileDataLimit = 400;
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  system.AddRule(test::FailAlways(Call::kSeekToStart, test::PathContains("A.wav")));
  const std::vector<uint8_t> audio = PatternBytes(1, 0, 600);
  rig.source.PushAudio(1, audio);
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());
  EXPECT_EQ(AudioOf(system.FileBytes("D:\\Rec\\A.wav")), std::vector<uint8_t>(audio.begin(), audio.begin() + 400));
  const test::RecordedWav second = test::ParseRecording(system.FileBytes("D:\\Rec\\A (2).wav"));
  EXPECT_TRUE(second.valid) << second.problem;
  EXPECT_EQ(second.data, std::vector<uint8_t>(audio.begin() + 400, audio.end()));
  EXPECT_TRUE(system.Boxes().empty());
  EXPECT_TRUE(HasLineStarting(system.DebugLines(), "WaveWriter: seek failed for \"D:\\Rec\\A.wav\": "))
      << ::testing::PrintToString(system.DebugLines());
}

}  // namespace
}  // namespace ww
