// `corvane-host repair`: what it makes of headers left by a killed host, and that it leaves everything
// else alone.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane-host/repair_command.h"
#include "reliability/plugin_harness.h"
#include "support/case_name.h"
#include "support/little_endian.h"
#include "support/recorded_wav.h"
#include "support/temp_dir.h"

namespace ww::test {
namespace {

using corvane::PlanRepair;
using corvane::RepairPlan;
using corvane::RepairResult;

// The header the plug-in writes when it creates a file: both sizes still 0.
std::vector<uint8_t> ProvisionalHeader(uint16_t channels, uint32_t rate, uint16_t bits) {
  // Whole bytes per sample times channels: 24-bit mono gives 3, 16-bit stereo gives 4, and 0
  // channels gives 0, which the block alignment case below relies on.
  const uint16_t align = static_cast<uint16_t>((bits + 7) / 8 * channels);
  return ExpectedHeader(0, channels, rate, align * rate, align, bits, 0);
}

// Puts in the sizes of a finished recording. The RIFF size at offset 4 leaves out its own 8
// leading bytes, so it is the 46-byte header less 8, plus the audio: 1000 audio bytes give 1038.
// The header comes by value, so the caller's copy stays provisional.
std::vector<uint8_t> Finalised(std::vector<uint8_t> header, uint64_t audio) {
  PutLe32(header, 4, static_cast<uint32_t>(38 + audio));
  PutLe32(header, 42, static_cast<uint32_t>(audio));
  return header;
}

// The length is given apart from the header bytes, so a case can claim gigabytes without any file
// existing.
struct PlanCase {
  const char* name;
  std::vector<uint8_t> header;
  uint64_t fileLength;
  RepairPlan::Verdict verdict;
  uint32_t dataSize;  // expected when ours
  // Bytes the header will not cover: a cut-off last frame, or whatever lies beyond the largest
  // size it can state.
  uint64_t tailBytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// Each foreign header below is the good stereo one with a single field changed, so a refusal can
// only come from that field. Keep new cases to one change too.
std::vector<PlanCase> PlanCases() {
  const auto stereo16 = ProvisionalHeader(2, 44100, 16);
  const auto mono24 = ProvisionalHeader(1, 48000, 24);
  auto noFrame = ProvisionalHeader(0, 8000, 16);  // a host that announced 0 channels
  auto wrongForm = stereo16;
  std::memcpy(&wrongForm[8], "AVI ", 4);
  auto notRiff = stereo16;
  std::memcpy(&notRiff[0], "RIFX", 4);
  auto fmt16 = stereo16;
  // Offset 16 holds the length of the fmt chunk; 16 instead of 18 would put the data chunk two
  // bytes earlier than the repair expects.
  PutLe32(fmt16, 16, 16);
  auto floatFormat = stereo16;
  PutLe16(floatFormat, 20, 3);
  auto extraBytes = stereo16;
  // Offset 36 counts the extra format bytes; any other than 0 would push the data chunk away from
  // offset 38.
  PutLe16(extraBytes, 36, 2);
  auto listChunk = stereo16;
  std::memcpy(&listChunk[38], "LIST", 4);
  const uint64_t huge = 46 + (uint64_t{5} << 30);
  // The RIFF size, 38 more than the data size, is what reaches the 32-bit limit first. 4294967295
  // - 38 = 4294967257, cut to 4-byte frames is 4294967256, and adding 38 again gives 4294967294,
  // which still fits.
  const uint32_t mostWholeStereo = (0xFFFFFFFFu - 38) / 4 * 4;

  return {
      {"killed mid-file, whole frames", stereo16, 46 + 1000, RepairPlan::Verdict::kRepair, 1000, 0},
      {"killed inside a frame", stereo16, 46 + 1003, RepairPlan::Verdict::kRepair, 1000, 3},
      {"three-byte frames", mono24, 46 + 10, RepairPlan::Verdict::kRepair, 9, 1},
      {"killed before any audio", stereo16, 46, RepairPlan::Verdict::kRepair, 0, 0},
      {"finished file", Finalised(stereo16, 1000), 46 + 1000, RepairPlan::Verdict::kAlreadyCorrect, 1000, 0},
      {"finished, then grew", Finalised(stereo16, 1000), 46 + 2000, RepairPlan::Verdict::kRepair, 2000, 0},
      {"block alignment 0 counts bytes", noFrame, 46 + 7, RepairPlan::Verdict::kRepair, 7, 0},
      {"longer than a header can state", stereo16, huge, RepairPlan::Verdict::kRepair, mostWholeStereo,
       huge - 46 - mostWholeStereo},
      {"shorter than the header", std::vector<uint8_t>(stereo16.begin(), stereo16.begin() + 30), 30,
       RepairPlan::Verdict::kNotOurs, 0, 0},
      {"not WAVE", wrongForm, 1000, RepairPlan::Verdict::kNotOurs, 0, 0},
      {"big-endian RIFX", notRiff, 1000, RepairPlan::Verdict::kNotOurs, 0, 0},
      {"16-byte fmt chunk (44-byte header)", fmt16, 1000, RepairPlan::Verdict::kNotOurs, 0, 0},
      {"not PCM", floatFormat, 1000, RepairPlan::Verdict::kNotOurs, 0, 0},
      {"format with extra bytes", extraBytes, 1000, RepairPlan::Verdict::kNotOurs, 0, 0},
      {"another chunk where data belongs", listChunk, 1000, RepairPlan::Verdict::kNotOurs, 0, 0},
  };
}

class RepairPlanOf : public ::testing::TestWithParam<PlanCase> {};

// Plans from bytes and a length alone, without touching a disk. For 1003 audio bytes in 4-byte
// frames the plan must state 1000 and report a tail of 3.
TEST_P(RepairPlanOf, SizesFollowTheLengthCutToWholeFramesAndForeignHeadersAreRefused) {
  const PlanCase& c = GetParam();
  const RepairPlan plan = PlanRepair(c.header.data(), static_cast<uint32_t>(c.header.size()), c.fileLength);
  ASSERT_EQ(plan.verdict, c.verdict) << plan.reason;
  // A refused header has no sizes worth checking, only a reason to show the user.
  if (c.verdict == RepairPlan::Verdict::kNotOurs) {
    EXPECT_FALSE(plan.reason.empty());
    return;
  }
  EXPECT_EQ(plan.dataSize, c.dataSize);
  EXPECT_EQ(plan.riffSize, c.dataSize + 38);
  EXPECT_EQ(plan.tailBytes, c.tailBytes);
}

INSTANTIATE_TEST_SUITE_P(Headers, RepairPlanOf, ::testing::ValuesIn(PlanCases()), NameOfCase());

// The stream closes on return, so the bytes have been handed to the system before a repair opens
// the file.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Leaves the header's sizes as they were, which is how a killed host leaves a file: audio present,
// sizes still 0.
std::vector<uint8_t> WithAudio(std::vector<uint8_t> header, uint32_t count) {
  const std::vector<uint8_t> audio = PatternBytes(7, 0, count);
  header.insert(header.end(), audio.begin(), audio.end());
  return header;
}

struct FileCase {
  const char* name;
  std::vector<uint8_t> contents;
  RepairResult::Outcome outcome;
  // Only a part of the message, so the words around it may change freely.
  const char* messagePart;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// Every repairable case here is 16-bit stereo, because the test works out its expected sizes with
// a fixed 4-byte frame.
std::vector<FileCase> FileCases() {
  const auto header = ProvisionalHeader(2, 44100, 16);
  std::vector<uint8_t> text(200, 'x');
  // The 42 characters go in without their terminator. The text starts with a genuine "RIFF" and is
  // longer than a header, so neither the first four bytes nor the length is enough to refuse it.
  std::memcpy(text.data(), "RIFF is a format, this is a note about it.", 42);
  auto fmt16 = WithAudio(header, 400);
  PutLe32(fmt16, 16, 16);
  return {
      {"crashed", WithAudio(header, 4000), RepairResult::Outcome::kRepaired, "repaired: 4000 audio bytes"},
      {"crashed inside a frame", WithAudio(header, 4002), RepairResult::Outcome::kRepaired,
       "the last 2 bytes are not a whole frame"},
      {"finished", Finalised(WithAudio(header, 400), 400), RepairResult::Outcome::kAlreadyCorrect, "already correct"},
      {"text file", text, RepairResult::Outcome::kNotOurs, "left untouched: not a recording"},
      {"other WAV layout", fmt16, RepairResult::Outcome::kNotOurs, "18 bytes"},
      {"empty file", {}, RepairResult::Outcome::kNotOurs, "shorter than the 46-byte header"},
  };
}

class RepairFileOf : public ::testing::TestWithParam<FileCase> {};

TEST_P(RepairFileOf, ChangesOnlyTheTwoSizesOfOurFilesAndNothingElse) {
  const FileCase& c = GetParam();
  TempDir dir;
  // The case's name becomes the file's name, so it must hold only characters a file name may have.
  const std::string path = dir.NativePath(std::string(c.name) + ".wav");
  WriteFile(path, c.contents);
  const RepairResult result = corvane::RepairWaveFile(path);
  EXPECT_EQ(result.outcome, c.outcome) << result.message;
  EXPECT_NE(result.message.find(c.messagePart), std::string::npos) << result.message;
  EXPECT_EQ(result.message.rfind(path, 0), 0u) << "the message names the file: " << result.message;

  const std::vector<uint8_t> after = dir.Read(std::string(c.name) + ".wav");
  ASSERT_EQ(after.size(), c.contents.size()) << "the length never changes";
  std::vector<uint8_t> expected = c.contents;
  if (c.outcome == RepairResult::Outcome::kRepaired) {
    // Worked out here independently of the plan: 4002 audio bytes give 4000, and a RIFF size of
    // 4038. The 2 odd bytes stay in the file.
    const uint32_t data = static_cast<uint32_t>((c.contents.size() - 46) / 4 * 4);
    PutLe32(expected, 4, data + 38);
    PutLe32(expected, 42, data);
  }
  EXPECT_EQ(after, expected) << "only the two sizes of our own files change";

  // A second repair finds nothing to do and changes nothing.
  const RepairResult again = corvane::RepairWaveFile(path);
  // This holds for the file cut inside a frame too: its tail is still there, but the stated size
  // already equals the whole frames.
  if (c.outcome != RepairResult::Outcome::kNotOurs) {
    EXPECT_EQ(again.outcome, RepairResult::Outcome::kAlreadyCorrect) << again.message;
  }
  EXPECT_EQ(dir.Read(std::string(c.name) + ".wav"), expected);

  // A file whose audio ends on a whole frame is then a finished recording like any other.
  if (c.outcome == RepairResult::Outcome::kRepaired && (c.contents.size() - 46) % 4 == 0) {
    const RecordedWav repaired = ParseRecording(after);
    EXPECT_TRUE(repaired.valid) << repaired.problem;
    EXPECT_EQ(repaired.data, std::vector<uint8_t>(c.contents.begin() + 46, c.contents.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RepairFileOf, ::testing::ValuesIn(FileCases()), NameOfCase());

TEST(RepairFile, MissingFilesAndFoldersAreReportedNotCreated) {
  TempDir dir;
  const std::string missing = dir.NativePath("missing.wav");
  const RepairResult gone = corvane::RepairWaveFile(missing);
  EXPECT_EQ(gone.outcome, RepairResult::Outcome::kCannotOpen);
  EXPECT_NE(gone.message.find("cannot be opened"), std::string::npos) << gone.message;
  EXPECT_FALSE(dir.Exists("missing.wav"));

  std::filesystem::create_directory(dir.NativePath("folder.wav"));
  const RepairResult folder = corvane::RepairWaveFile(dir.NativePath("folder.wav"));
  // Which refusal a folder gets is left open; it must only never count as a recording that is
  // correct or was made so.
  EXPECT_NE(folder.outcome, RepairResult::Outcome::kRepaired);
  EXPECT_NE(folder.outcome, RepairResult::Outcome::kAlreadyCorrect);
  EXPECT_TRUE(std::filesystem::is_directory(dir.NativePath("folder.wav")));
}

TEST(RepairFile, HeaderOfAFileLongerThanAHeaderCanStateCoversTheMost) {
  TempDir dir;
  const std::string path = dir.NativePath("long.wav");
  WriteFile(path, ProvisionalHeader(2, 44100, 16));
  // The audio is 4 GiB and 6 bytes, so a length cut to 32 bits would come out as 6 and the plan
  // would state 4 bytes instead of the maximum.
  const uint64_t length = 46 + (uint64_t{4} << 30) + 6;
  std::error_code error;
  // Growing the file this way writes no audio; where the file system supports holes, it takes
  // hardly any space.
  std::filesystem::resize_file(path, length, error);
  if (error) GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file: " << error.message();
  const RepairResult result = corvane::RepairWaveFile(path);
  ASSERT_EQ(result.outcome, RepairResult::Outcome::kRepaired) << result.message;
  EXPECT_EQ(result.plan.dataSize, (0xFFFFFFFFu - 38) / 4 * 4);
  EXPECT_EQ(result.plan.riffSize, result.plan.dataSize + 38);
  EXPECT_EQ(std::filesystem::file_size(path), length);
  // Reads just the header back, as loading the whole file would take over 4 GiB of memory.
  const std::vector<uint8_t> head = [&] {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(46);
    in.read(reinterpret_cast<char*>(bytes.data()), 46);
    return bytes;
  }();
  EXPECT_EQ(Le32(head, 42), result.plan.dataSize);
}

TEST(RepairCommand, ExitStatusTellsWhetherEveryFileEndedCorrect) {
  TempDir dir;
  const std::string crashed = dir.NativePath("a.wav");
  const std::string finished = dir.NativePath("b.wav");
  const std::string foreign = dir.NativePath("c.txt");
  // 8-bit mono has 1-byte frames, so all 33 bytes are whole frames and the repaired file has no
  // tail.
  WriteFile(crashed, WithAudio(ProvisionalHeader(1, 8000, 8), 33));
  WriteFile(finished, Finalised(WithAudio(ProvisionalHeader(1, 8000, 8), 5), 5));
  WriteFile(foreign, std::vector<uint8_t>(60, 'z'));
  // The statuses checked are 2 for no files named, 0 when each file was repaired or already
  // correct, and 1 when one was foreign or missing, even beside a correct one.
  EXPECT_EQ(corvane::RunRepair({}), 2);
  EXPECT_EQ(corvane::RunRepair({crashed, finished}), 0);
  EXPECT_EQ(corvane::RunRepair({finished, foreign}), 1);
  EXPECT_EQ(corvane::RunRepair({dir.NativePath("none.wav")}), 1);
  const RecordedWav repaired = ParseRecording(dir.Read("a.wav"));
  EXPECT_TRUE(repaired.valid) << repaired.problem;
  EXPECT_EQ(dir.Read("c.txt"), std::vector<uint8_t>(60, 'z'));
}

}  // namespace
}  // namespace ww::test
