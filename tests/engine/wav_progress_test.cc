// The host's thread asks for the progress of the file being written (GetPosition: its count at its own
// format's byte rate) while the writer thread finishes one file and opens the next, file after file, some of
// them refused by the system. Every answer must be one file's: a count read with the other file's format
// gives a position neither file ever had. Natively a torn read shows as a wrong answer now and then; under
// ThreadSanitizer the same run shows any of the snapshot that the two threads share unguarded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/wav_file.h"
#include "host/status.h"
#include "support/fake_platform.h"
#include "support/fault_rules.h"

namespace ww {
namespace {

using test::FakePlatform;

// Two files whose counts, read at the other's byte rate, give a position neither has: 4000 bytes at 192000
// bytes a second are 20 ms, 48000 bytes at 8000 a second are 6000 ms.
constexpr WavFormat kFirstFormat{8000, 1, 8};
constexpr uint32_t kFirstBytes = 4000;
constexpr uint32_t kFirstMs = 500;
constexpr WavFormat kSecondFormat{48000, 2, 16};
constexpr uint32_t kSecondBytes = 48000;
constexpr uint32_t kSecondMs = 250;

constexpr int kFilePairs = 400;

// What a reading may be: a file's format with nothing yet, or with all that was written into it.
std::string WrongReading(const WavProgress& progress) {
  const bool first = progress.format.sampleRate == kFirstFormat.sampleRate &&
                     progress.format.channels == kFirstFormat.channels &&
                     progress.format.bitsPerSample == kFirstFormat.bitsPerSample;
  const bool second = progress.format.sampleRate == kSecondFormat.sampleRate &&
                      progress.format.channels == kSecondFormat.channels &&
                      progress.format.bitsPerSample == kSecondFormat.bitsPerSample;
  const bool nothingYet = progress.dataBytes == 0 && progress.format.sampleRate == 0;
  if (nothingYet) return "";
  if (first && (progress.dataBytes == 0 || progress.dataBytes == kFirstBytes)) return "";
  if (second && (progress.dataBytes == 0 || progress.dataBytes == kSecondBytes)) return "";
  return std::to_string(progress.dataBytes) + " bytes at " + std::to_string(progress.format.sampleRate) + " Hz, " +
         std::to_string(progress.format.channels) + " channels, " + std::to_string(progress.format.bitsPerSample) +
         " bits";
}

TEST(WavProgressWhileFilesChange, EveryReadingIsOneFilesCountAtItsOwnFormat) {
  FakePlatform system{test::Backing::kInMemory};
  // Between the two files the writer tries one the system refuses, in the format of the file it does not
  // open next: a refused open must leave nothing that mixes with the next file's reading.
  system.AddRule(test::FailAlways(test::Call::kCreateFileForWriting, test::PathContains("refused")));
  WavFile wav;
  const std::vector<uint8_t> audio(kSecondBytes, 0x5A);
  std::atomic<bool> reading{false};
  std::atomic<bool> done{false};
  std::atomic<int> writerFaults{0};

  std::thread writer([&] {
    while (!reading.load()) std::this_thread::yield();
    for (int pair = 0; pair < kFilePairs; ++pair) {
      const std::string number = std::to_string(pair);
      if (wav.OpenWaveFile(("D:\\refused-" + number + ".wav").c_str(), kFirstFormat).ok()) ++writerFaults;
      if (!wav.OpenWaveFile(("D:\\first-" + number + ".wav").c_str(), kFirstFormat).ok()) ++writerFaults;
      if (!wav.WriteAudio(audio.data(), kFirstBytes).ok()) ++writerFaults;
      if (!wav.FinalizeWaveFile().ok()) ++writerFaults;
      if (wav.OpenWaveFile(("D:\\refused-" + number + "b.wav").c_str(), kSecondFormat).ok()) ++writerFaults;
      if (!wav.OpenWaveFile(("D:\\second-" + number + ".wav").c_str(), kSecondFormat).ok()) ++writerFaults;
      if (!wav.WriteAudio(audio.data(), kSecondBytes).ok()) ++writerFaults;
      if (!wav.FinalizeWaveFile().ok()) ++writerFaults;
    }
    done.store(true);
  });

  std::vector<std::string> wrong;
  uint64_t readings = 0;
  while (true) {
    const bool last = done.load();
    const WavProgress progress = wav.Progress();
    uint32_t milliseconds = 1;
    uint32_t bytes = 1;
    EXPECT_EQ(wav.GetPosition(&milliseconds), OUTPUT_OK);
    EXPECT_EQ(wav.GetBytesWritten(&bytes), OUTPUT_OK);
    reading.store(true);
    ++readings;
    const std::string fault = WrongReading(progress);
    if (!fault.empty() && wrong.size() < 10) wrong.push_back(fault);
    if (milliseconds != 0 && milliseconds != kFirstMs && milliseconds != kSecondMs && wrong.size() < 10) {
      wrong.push_back(std::to_string(milliseconds) + " ms");
    }
    if (bytes != 0 && bytes != kFirstBytes && bytes != kSecondBytes && wrong.size() < 10) {
      wrong.push_back(std::to_string(bytes) + " bytes written");
    }
    if (last) break;
  }
  writer.join();
  EXPECT_EQ(writerFaults.load(), 0);
  EXPECT_TRUE(wrong.empty()) << "the count of one file at the format of another: " << ::testing::PrintToString(wrong);
  EXPECT_GT(readings, 1u);
  // Once the writer is done the reading is the last file's, whole.
  uint32_t milliseconds = 0;
  ASSERT_EQ(wav.GetPosition(&milliseconds), OUTPUT_OK);
  EXPECT_EQ(milliseconds, kSecondMs);
}

}  // namespace
}  // namespace ww
