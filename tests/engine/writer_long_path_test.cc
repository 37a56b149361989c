// Paths at the longest a path may be: a numbered name that no longer fits, a failure line that quotes the
// whole path.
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

// "D:\<2036 d>\A.wav" is 2045 bytes and fits; "A (2).wav" in the same folder would be 2049.
TEST(NumberedNameThatDoesNotFit, LosesTheSecondStreamWithItsBoxAndLine) {
  FakePlatform system{test::Backing::kInMemory};
  const std::string folder = "D:\\" + std::string(2036, 'd') + "\\";
  test::WriterRig rig(folder.c_str());
  system.AnswerBoxes({platform::kIdOk, platform::kIdOk});
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  const std::vector<uint8_t> first = PatternBytes(1, 0, 400);
  rig.source.PushAudio(1, first);
  ASSERT_TRUE(rig.source.WaitUntilIdle());
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.source.PushAudio(2, PatternBytes(2, 0, 300));
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());

  const test::RecordedWav kept = test::ParseRecording(system.FileBytes(folder + "A.wav"));
  EXPECT_TRUE(kept.valid) << kept.problem;
  EXPECT_EQ(kept.data, first);
  EXPECT_EQ(system.OpenFiles(), 0u);
  // As when no name fits at all: the loss, then the run's end with no file to finish, each with its box.
  const std::vector<std::string> expected = {
      "WaveWriter: no file name could be made from \"C:\\Music\\A.mp3\"",
      "WaveWriter: the recording ended with no file open to finish"};
  EXPECT_EQ(system.DebugLines(), expected);
  EXPECT_EQ(system.Boxes().size(), expected.size());
}

// A file of a 2047-byte path that cannot be created: its line quotes the path whole, and the system's words
// and code after it, however long the path.
TEST(LongestPathFailure, ItsLineQuotesThePathWholeAndTheSystemsWords) {
  FakePlatform system{test::Backing::kInMemory};
  const std::string folder = "D:\\" + std::string(2038, 'd') + "\\";
  const std::string path = folder + "A.wav";
  ASSERT_EQ(path.size(), 2047u);
  test::WriterRig rig(folder.c_str());
  system.AnswerBoxes({platform::kIdOk, platform::kIdOk});
  system.AddRule(test::FailAlways(Call::kCreateFileForWriting));
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  rig.source.PushAudio(1, PatternBytes(1, 0, 400));
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());

  const std::vector<std::string> lines = system.DebugLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "WaveWriter: create failed for \"" + path +
                          "\": Injected fault: the file cannot be created (system error 536870913)");
}

}  // namespace
}  // namespace ww
