// A player killed in the middle of a recording, for real: the stand-in host plays two files through the
// built plug-in at their own pace and is killed (SIGKILL, TerminateProcess) while the second is being
// recorded. The first file was finished at the switch and is valid; the second keeps every byte that
// reached the disk, behind a header that states at least what was on disk about a second before the kill,
// and `repair` makes it a valid file of exactly those bytes, cut to whole frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "reliability/child_process.h"
#include "reliability/plugin_harness.h"
#include "support/little_endian.h"
#include "support/temp_dir.h"

namespace ww::test {
namespace {

namespace fs = std::filesystem;

// An ordinary 44-byte PCM WAV file, as any program writes one, for the host to play.
void WriteInput(const std::string& path, uint16_t channels, uint32_t rate, const std::vector<uint8_t>& audio) {
  std::vector<uint8_t> file(44, 0);
  std::memcpy(&file[0], "RIFF", 4);
  PutLe32(file, 4, static_cast<uint32_t>(36 + audio.size()));
  std::memcpy(&file[8], "WAVEfmt ", 8);
  PutLe32(file, 16, 16);
  PutLe16(file, 20, 1);
  PutLe16(file, 22, channels);
  PutLe32(file, 24, rate);
  PutLe32(file, 28, rate * channels * 2);
  PutLe16(file, 32, static_cast<uint16_t>(channels * 2));
  PutLe16(file, 34, 16);
  std::memcpy(&file[36], "data", 4);
  PutLe32(file, 40, static_cast<uint32_t>(audio.size()));
  file.insert(file.end(), audio.begin(), audio.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
}

uint64_t SizeOf(const std::string& path) {
  std::error_code error;
  const uint64_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

bool StartsWith(const std::vector<uint8_t>& whole, const uint8_t* part, size_t count) {
  return whole.size() >= count && std::memcmp(whole.data(), part, count) == 0;
}

TEST(KilledHost, TheCutFileStatesItsAudioUpToAboutASecondBeforeTheKillAndRepairStatesTheRest) {
  const std::string host = ProgramBesideThisOne("corvane-host");
  if (!fs::exists(host)) GTEST_SKIP() << "no stand-in host beside this program: " << host;
  TempDir dir;
  fs::create_directory(dir.NativePath("rec"));
  fs::create_directory(dir.NativePath("in"));
  // 0.25 s of the first stream, then 20 s of the second: the kill comes early in the second.
  const std::vector<uint8_t> first = PatternBytes(1, 0, 44100);
  const std::vector<uint8_t> second = PatternBytes(2, 0, 20 * 176400);
  WriteInput(dir.NativePath("in/first.wav"), 2, 44100, first);
  WriteInput(dir.NativePath("in/second.wav"), 2, 44100, second);

  ChildProcess player;
  std::string error;
  ASSERT_TRUE(player.Start(host,
                           {"play", "--realtime", "--folder", dir.NativePath("rec"), dir.NativePath("in/first.wav"),
                            dir.NativePath("in/second.wav")},
                           dir.NativePath(""), dir.NativePath("host.log"), &error))
      << error;

  // Once the second file holds half a second of audio, what it holds then must be stated by the header at
  // the kill, which comes after a write made more than a second later (or give up after a bound).
  const std::string secondOut = dir.NativePath("rec/second.wav");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (SizeOf(secondOut) < 46 + 88200 && std::chrono::steady_clock::now() < deadline) {
    if (player.WaitForExit(20)) break;
  }
  const uint64_t onDiskEarlier = SizeOf(secondOut);
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < later && !player.WaitForExit(20)) {
  }
  const uint64_t onDiskLater = SizeOf(secondOut);
  while (SizeOf(secondOut) == onDiskLater && std::chrono::steady_clock::now() < deadline) {
    if (player.WaitForExit(20)) break;
  }
  const bool grew = onDiskEarlier >= 46 + 88200 && SizeOf(secondOut) > onDiskLater;
  player.Kill();
  ASSERT_TRUE(player.WaitForExit(20000)) << "the killed host did not end";
  ASSERT_TRUE(grew) << "the second file never grew; the host said:\n"
                    << std::string(reinterpret_cast<const char*>(ReadNative(dir.NativePath("host.log")).data()),
                                   ReadNative(dir.NativePath("host.log")).size());

  // The first stream was finished at the switch.
  const RecordedWav done = ParseRecording(ReadNative(dir.NativePath("rec/first.wav")));
  ASSERT_TRUE(done.valid) << done.problem;
  EXPECT_EQ(done.data, first);

  // The second: a header that states a prefix of the audio, at least what was on disk a second and a half
  // before the kill, and the audio that reached the disk, from the start, unchanged.
  const std::vector<uint8_t> cut = ReadNative(secondOut);
  ASSERT_GE(cut.size(), 46u + 88200u);
  const uint32_t stated = Le32(cut, 42);
  EXPECT_EQ(Le32(cut, 4), 38u + stated) << "RIFF size by the rule of a finished file";
  EXPECT_GE(stated, onDiskEarlier - 46) << "the header lags the disk by more than about a second";
  EXPECT_LE(stated, cut.size() - 46) << "the header states audio that is not on disk";
  EXPECT_EQ(stated % 4, 0u) << "the player delivers whole frames";
  const size_t audio = cut.size() - 46;
  ASSERT_LE(audio, second.size());
  EXPECT_TRUE(std::equal(cut.begin() + 46, cut.end(), second.begin())) << "the bytes on disk are the stream's";

  // The user's way: `corvane-host repair` on both files mends the cut one and leaves the finished one.
  const std::vector<uint8_t> firstBefore = ReadNative(dir.NativePath("rec/first.wav"));
  ChildProcess repair;
  ASSERT_TRUE(repair.Start(host, {"repair", dir.NativePath("rec/first.wav"), secondOut}, dir.NativePath(""),
                           dir.NativePath("repair.log"), &error))
      << error;
  ASSERT_TRUE(repair.WaitForExit(60000)) << "repair did not end";
  const std::vector<uint8_t> logBytes = ReadNative(dir.NativePath("repair.log"));
  const std::string log(logBytes.begin(), logBytes.end());
  EXPECT_EQ(repair.ExitCode(), 0) << log;
  EXPECT_NE(log.find("first.wav: already correct"), std::string::npos) << log;
  const size_t whole = audio / 4 * 4;
  // The kill may have come just after a refresh and before any further write.
  EXPECT_NE(log.find(stated == whole ? "second.wav: already correct" : "second.wav: repaired"), std::string::npos)
      << log;
  EXPECT_EQ(ReadNative(dir.NativePath("rec/first.wav")), firstBefore);
  const std::vector<uint8_t> after = ReadNative(secondOut);
  ASSERT_EQ(after.size(), cut.size()) << "repair changes no length";
  std::vector<uint8_t> truncatedToFrames(after.begin(), after.begin() + 46 + whole);
  const RecordedWav fixed = ParseRecording(truncatedToFrames);
  EXPECT_TRUE(fixed.valid) << fixed.problem;
  EXPECT_EQ(fixed.dataSize, whole);
  EXPECT_TRUE(StartsWith(second, fixed.data.data(), fixed.data.size()));
  EXPECT_EQ(fixed.channels, 2);
  EXPECT_EQ(fixed.sampleRate, 44100u);
  EXPECT_EQ(fixed.bitsPerSample, 16);
  // Only the two sizes changed.
  std::vector<uint8_t> expected = cut;
  for (size_t at : {size_t{4}, size_t{42}}) {
    for (int i = 0; i < 4; ++i) expected[at + i] = after[at + i];
  }
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace ww::test
