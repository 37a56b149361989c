// Recording onto the real file system of this build, read back by programs that are not ours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/wav_file.h"
#include "engine/writer_thread.h"
#include "host/status.h"
#include "hostlib/dialog_user.h"
#include "support/temp_dir.h"
#include "writer_rig.h"

namespace ww {
namespace {

using test::PatternBytes;
using test::TempDir;
using test::WriterRig;

// Two lowercase digits per byte, high half first, to match the text that Python's bytes.hex()
// prints; 0x5A becomes "5a".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* const digits = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Python's own WAV reader, run as a separate program. Empty when python cannot be started from here.
bool PythonReads(const std::string& wavPath, const std::string& outPath, std::string* report) {
  // Importing the module is a probe: only its failure returns false, which the caller turns into a
  // skip.
  if (std::system("python3 -c \"import wave\"") != 0) return false;
  const std::string command =
      "python3 -c \"import sys, wave; w = wave.open(sys.argv[1], 'rb'); "
      "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()); "
      "print(w.readframes(w.getnframes()).hex())\" \"" +
      wavPath + "\" > \"" + outPath + "\"";
  if (std::system(command.c_str()) != 0) {
    *report = "python could not read the file";
    // Python did start, so this counts as a read. The message in the report then fails the
    // caller's comparison, and a file Python rejects is not mistaken for a missing Python.
    return true;
  }
  std::ifstream in(outPath);
  std::stringstream text;
  text << in.rdbuf();
  *report = text.str();
  return true;
}

TEST(RecordedFile, WriterOutputReadsBackSampleForSample) {
  TempDir folder;
  host::DialogUser user;  // an unexpected box is answered and shows in Seen(), never hangs the test
  std::vector<uint8_t> audio;
  {
    WriterRig rig(folder.PluginPath().c_str());
    rig.Queue("C:\\Music\\Tone.mp3", 8000, 2, 16);
    rig.Start();
    // Deliveries of 4000, 4936 and 8 bytes, 8944 in all, each a whole number of 4-byte frames. The
    // audio collected so far gives the next pattern offset, so the pieces join into one continuous
    // pattern.
    for (uint32_t count : {4000u, 1234u * 4u, 8u}) {
      const std::vector<uint8_t> bytes = PatternBytes(9, static_cast<uint32_t>(audio.size()), count);
      rig.source.PushAudio(9, bytes);
      audio.insert(audio.end(), bytes.begin(), bytes.end());
    }
    rig.source.PushEndOfData();
    ASSERT_TRUE(rig.WaitForExit());
    EXPECT_EQ(rig.BytesWritten(), audio.size());
  }
  EXPECT_TRUE(user.Seen().empty());
  // Has to come before the Python step, which puts readback.txt into the same folder.
  ASSERT_EQ(folder.List(), std::vector<std::string>{"Tone.wav"});
  const std::vector<uint8_t> bytes = folder.Read("Tone.wav");
  ASSERT_EQ(bytes.size(), 46 + audio.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()), audio);

  std::string report;
  if (!PythonReads(folder.NativePath("Tone.wav"), folder.NativePath("readback.txt"), &report)) {
    GTEST_SKIP() << "python3 cannot be started from this program (a Windows build under wine runs its "
                    "commands in wine's own shell); the bytes on disk were checked above";
  }
  const uint32_t frames = static_cast<uint32_t>(audio.size() / 4);
  // The first line holds channels, bytes per sample, rate and frames, here "2 2 8000 2236" since
  // 8944 / 4 = 2236; the second holds every sample byte in hex.
  EXPECT_EQ(report, "2 2 8000 " + std::to_string(frames) + "\n" + Hex(audio) + "\n");
}

TEST(RecordedFile, MissingFolderGivesTheOpeningAndClosingBoxes) {
  TempDir folder;
  host::DialogUser user;
  // Both answers are queued before the writer starts, because the boxes come up while it runs and
  // it waits for each to be answered.
  user.AnswerMessageBox(platform::kIdOk);
  user.AnswerMessageBox(platform::kIdOk);
  WriterRig rig((folder.PluginPath() + "not-there\\").c_str());
  rig.Queue("C:\\Music\\Tone.mp3", 8000, 2, 16);
  rig.Start();
  rig.source.PushAudio(1, PatternBytes(1, 0, 400));
  rig.source.PushEndOfData();
  // Audio and end of data are already queued, so the writer can go from the failed opening to the
  // failed closing without further input.
  ASSERT_TRUE(user.WaitForDialogs(2));
  ASSERT_TRUE(rig.WaitForExit());
  const std::vector<host::SeenDialog> seen = user.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, kOpenErrorText);
  EXPECT_EQ(seen[1].text, kCloseErrorText);
  for (const host::SeenDialog& dialog : seen) {
    EXPECT_EQ(dialog.caption, kWriterErrorCaption);
    EXPECT_FALSE(dialog.hasCancel);
  }
  EXPECT_EQ(rig.BytesWritten(), 0u);
  // The missing folder is not created on the way, and no file lands in its parent.
  EXPECT_TRUE(folder.List().empty());
}

TEST(RecordedFile, ExistingFileIsOverwrittenAndFinalisedOnDisk) {
  TempDir folder;
  const std::string path = folder.PluginPath() + "x.wav";
  {
    // The old file is far longer than the new one, so a final size of 56 shows that its contents
    // were cut off and not just written over from the start. The inner scope closes it before
    // WavFile opens the same path.
    std::ofstream old(folder.NativePath("x.wav"), std::ios::binary);
    old << std::string(5000, 'o');
  }
  WavFile wav;
  ASSERT_TRUE(wav.OpenWaveFile(path.c_str(), WavFormat{44100, 1, 16}).ok());
  const std::vector<uint8_t> audio = PatternBytes(3, 0, 10);
  ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
  ASSERT_TRUE(wav.FinalizeWaveFile().ok());
  const std::vector<uint8_t> bytes = folder.Read("x.wav");
  ASSERT_EQ(bytes.size(), 56u);
  // 10 bytes of audio + 38 = 48 for the RIFF size, and 10 for the data size. Both fit in the
  // lowest byte, which comes first in little-endian order.
  EXPECT_EQ(bytes[4], 48);
  EXPECT_EQ(bytes[42], 10);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()), audio);
}

}  // namespace
}  // namespace ww
