// What the writer does with a failure the file layer hands it: at a stream switch, on the host's block,
// at a part's end. Whatever fails, no byte of one stream lands in another's file, and each loss says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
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

// Audio lost in the middle of a stream, by a write or by a block that cannot be read: the writing box once
// per stream, a line for each loss, and no file with a hole in it. The part ends (on whole frames) where the
// loss is, and the stream goes on in its next part with the bytes the system did not take. 16-bit stereo
// in deliveries of 100 bytes; the file's own audio and its header's statement of it are checked alike.
struct LossCase {
  const char* name;
  // Before the writer starts (its header write is then WriteFile #1).
  std::function<void(FakePlatform&)> before;
  // Between the writer's start and the first delivery (its first lock is then LockMovable #2).
  std::function<void(FakePlatform&)> started;
  // While the first box is up: what the user does meanwhile.
  std::function<void(FakePlatform&)> inBox;
  // Audio bytes of the stream (0..399) in each file, in order of the parts.
  std::vector<std::pair<const char*, std::pair<uint32_t, uint32_t>>> parts;
  std::vector<std::string> boxes;
  // The start of each debug line, in order.
  std::vector<std::string> lines;
};

void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

class LossInTheMiddle : public ::testing::TestWithParam<LossCase> {};

TEST_P(LossInTheMiddle, IsToldOnceAndNoFileHoldsAHole) {
  const LossCase& c = GetParam();
  FakePlatform system{test::Backing::kInMemory};
  system.AnswerEveryBox(platform::kIdOk);
  if (c.inBox) system.InsideNextDialog([&system, &c] { c.inBox(system); });
  if (c.before) c.before(system);
  test::WriterRig rig;
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  if (c.started) c.started(system);
  const std::vector<uint8_t> audio = PatternBytes(1, 0, 400);
  for (uint32_t at = 0; at < 400; at += 100) {
    rig.source.PushAudio(1, std::vector<uint8_t>(audio.begin() + at, audio.begin() + at + 100));
  }
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());

  std::vector<std::string> wavs;
  for (const std::string& path : system.Files()) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0) wavs.push_back(path);
  }
  std::vector<std::string> expectedFiles;
  for (const auto& [path, range] : c.parts) {
    expectedFiles.push_back(path);
    const test::RecordedWav file = test::ParseRecording(system.FileBytes(path));
    EXPECT_TRUE(file.valid) << path << ": " << file.problem;
    EXPECT_EQ(file.dataSize, range.second - range.first) << path << ": the header states the audio behind it";
    EXPECT_EQ(file.data, std::vector<uint8_t>(audio.begin() + range.first, audio.begin() + range.second))
        << path << " holds bytes " << range.first << " to " << range.second << " of the stream";
  }
  std::sort(wavs.begin(), wavs.end());
  std::sort(expectedFiles.begin(), expectedFiles.end());
  EXPECT_EQ(wavs, expectedFiles);
  std::vector<std::string> boxes;
  for (const test::BoxRequest& box : system.Boxes()) boxes.push_back(box.text);
  EXPECT_EQ(boxes, c.boxes);
  const std::vector<std::string> lines = system.DebugLines();
  ASSERT_EQ(lines.size(), c.lines.size()) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
  EXPECT_EQ(system.OpenFiles(), 0u);
  EXPECT_EQ(system.LockedMovableBlocks(), 0);
}

const char* const kA = "D:\\Rec\\A.wav";
const char* const kA2 = "D:\\Rec\\A (2).wav";
const std::string kWriteLineA = std::string("WaveWriter: write failed for \"") + kA + "\": ";
// The whole line of a refusal the fake makes: the step, the file, the call's own words and its code.
std::string RefusedLine(const char* step, const char* path, Call call) {
  const uint32_t code = test::InjectedCode(call);
  return std::string("WaveWriter: ") + step + " failed for \"" + path + "\": " + test::InjectedCallText(code) +
         " (system error " + std::to_string(code) + ")";
}

INSTANTIATE_TEST_SUITE_P(
    Losses, LossInTheMiddle,
    ::testing::Values(
        // The second delivery's write (the header is #1): it begins the next part.
        LossCase{"WriteRefusedOnce", [](FakePlatform& s) { s.AddRule(test::FailNth(Call::kWriteFile, 3)); },
                 nullptr, nullptr, {{kA, {0, 100}}, {kA2, {100, 400}}}, {kWriteErrorText}, {kWriteLineA}},
        // A full disk takes 62 bytes of the second delivery: the piece of a frame is cut, and the user frees
        // space before answering, so every byte is kept across two parts.
        LossCase{"DiskFullFreedBeforeOk", [](FakePlatform& s) { s.SetFreeSpace(46 + 100 + 62, /*partial=*/true); },
                 nullptr, [](FakePlatform& s) { s.SetFreeSpace(-1); }, {{kA, {0, 160}}, {kA2, {160, 400}}},
                 {kWriteErrorText}, {kWriteLineA}},
        // The disk stays full: the next part cannot take its header, so the opening box comes, and each later
        // delivery is a line.
        LossCase{"DiskStaysFull", [](FakePlatform& s) { s.SetFreeSpace(46 + 100 + 62, /*partial=*/true); },
                 nullptr, nullptr, {{kA, {0, 160}}}, {kWriteErrorText, kOpenErrorText, kCloseErrorText},
                 {kWriteLineA, std::string("WaveWriter: header failed for \"") + kA2 + "\": ",
                  std::string("WaveWriter: write failed for \"") + kA2 +
                      "\": the stream's next part could not be made",
                  std::string("WaveWriter: write failed for \"") + kA2 +
                      "\": the stream's next part could not be made",
                  "WaveWriter: the recording ended with no file open to finish"}},
        // The piece of a frame cannot be cut: it stays, stated by the header, and the next part begins after it.
        LossCase{"CutRefused",
                 [](FakePlatform& s) {
                   s.SetFreeSpace(46 + 100 + 62, /*partial=*/true);
                   s.AddRule(test::FailAlways(Call::kTruncateFile));
                 },
                 nullptr, [](FakePlatform& s) { s.SetFreeSpace(-1); }, {{kA, {0, 162}}, {kA2, {162, 400}}},
                 {kWriteErrorText}, {std::string("WaveWriter: cut failed for \"") + kA + "\": ", kWriteLineA}},
        // The second delivery's block cannot be read (the host locks it to fill it, the writer to read it).
        LossCase{"LockRefusedOnce", nullptr, [](FakePlatform& s) { s.AddRule(test::FailNth(Call::kLockMovable, 4)); },
                 nullptr, {{kA, {0, 100}}, {kA2, {200, 400}}}, {kWriteErrorText},
                 {RefusedLine("lock", kA, Call::kLockMovable)}},
        // The first delivery's block cannot be read: the part holds nothing yet, so the stream goes on in it.
        LossCase{"LockRefusedAtTheFirstDelivery", nullptr,
                 [](FakePlatform& s) { s.AddRule(test::FailNth(Call::kLockMovable, 2)); }, nullptr,
                 {{kA, {100, 400}}}, {kWriteErrorText}, {RefusedLine("lock", kA, Call::kLockMovable)}},
        // Two in one stream: one box, and the part after the losses begins with the next delivery read.
        LossCase{"LockRefusedTwice", nullptr,
                 [](FakePlatform& s) {
                   s.AddRule(test::FailNth(Call::kLockMovable, 4));
                   s.AddRule(test::FailNth(Call::kLockMovable, 6));
                 },
                 nullptr, {{kA, {0, 100}}, {kA2, {300, 400}}}, {kWriteErrorText},
                 {RefusedLine("lock", kA, Call::kLockMovable), RefusedLine("lock", kA, Call::kLockMovable)}},
        // Every audio write from the second delivery on refused (headers still go through): the part after
        // the loss stays empty for what comes, so a full disk never makes a file per delivery, and each
        // delivery lost is one line.
        LossCase{"AudioWritesRefusedFromThen",
                 [](FakePlatform& s) {
                   s.AddRule(test::FailFrom(Call::kWriteFile, 2, [](const test::CallFacts& f) { return f.position > 0; }));
                 },
                 nullptr, nullptr, {{kA, {0, 100}}, {kA2, {0, 0}}}, {kWriteErrorText},
                 {kWriteLineA, std::string("WaveWriter: write failed for \"") + kA2 + "\": ",
                  std::string("WaveWriter: write failed for \"") + kA2 + "\": ",
                  std::string("WaveWriter: write failed for \"") + kA2 + "\": "}},
        // The first delivery finds the disk full: the empty file is tried once more after the box, in which
        // the user made room.
        LossCase{"DiskFullAtTheFirstDeliveryFreedBeforeOk", [](FakePlatform& s) { s.SetFreeSpace(46 + 10); },
                 nullptr, [](FakePlatform& s) { s.SetFreeSpace(-1); }, {{kA, {0, 400}}}, {kWriteErrorText},
                 {kWriteLineA}}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// A new id that no Open announced goes on into the open file: a delivery lost before it still ends that
// part, so the audio after the loss never joins the audio before it.
TEST(WriterBlock, LossBeforeAnUnannouncedIdStillEndsThePart) {
  FakePlatform system{test::Backing::kInMemory};
  system.AnswerEveryBox(platform::kIdOk);
  test::WriterRig rig;
  rig.Queue("C:\\Music\\A.mp3", 44100, 2, 16);
  rig.Start();
  system.AddRule(test::FailNth(Call::kLockMovable, 4));
  const std::vector<uint8_t> first = PatternBytes(1, 0, 100);
  const std::vector<uint8_t> after = PatternBytes(2, 0, 100);
  rig.source.PushAudio(1, first);
  rig.source.PushAudio(1, PatternBytes(1, 100, 100));
  rig.source.PushAudio(2, after);
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());
  EXPECT_EQ(test::ParseRecording(system.FileBytes("D:\\Rec\\A.wav")).data, first);
  EXPECT_EQ(test::ParseRecording(system.FileBytes("D:\\Rec\\A (2).wav")).data, after);
  std::vector<std::string> boxes;
  for (const test::BoxRequest& box : system.Boxes()) boxes.push_back(box.text);
  EXPECT_EQ(boxes, (std::vector<std::string>{kWriteErrorText, kOpenErrorText}));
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
