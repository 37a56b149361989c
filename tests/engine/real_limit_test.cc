// Crosses the real size limit of a WAV file: more than 4 GB of audio into one stream. Too slow and too big
// for the default suite, so it runs only when WW_RAM_FOLDER names a RAM-backed folder with 9 GB free
// (for example: WW_RAM_FOLDER=/dev/shm engine_tests --gtest_filter='RealLimit*').
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/wav_header.h"
#include "support/little_endian.h"
#include "support/temp_dir.h"
#include "writer_rig.h"

namespace ww {
namespace {

// The product alone would repeat every 256 bytes; the shifted term adds one more every 8192 bytes,
// so ByteAt(0) is 0 but ByteAt(8192) is 1. Audio misplaced by a whole block therefore shows up as
// well.
uint8_t ByteAt(uint64_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 13)); }

// Returns fewer bytes than asked for when the file ends early, and none when it cannot be opened,
// so a comparison with the expected bytes fails instead of seeing zero padding.
std::vector<uint8_t> Slice(const std::string& path, uint64_t at, size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  std::vector<uint8_t> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Opening at the end makes the read position equal to the size. A file that cannot be opened
// counts as 0.
uint64_t LengthOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<uint64_t>(in.tellg()) : 0;
}

TEST(RealLimit, StreamPastFourGigabytesGoesOnInASecondFile) {
  const char* folder = std::getenv("WW_RAM_FOLDER");
  if (folder == nullptr || *folder == '\0') {
    GTEST_SKIP() << "set WW_RAM_FOLDER to a RAM-backed folder to run this";
  }
  std::string native = folder;
  if (native.back() != '/') native += '/';
  const std::string name = "ww-real-limit";
  // A run that stopped at a failed assertion never reaches the removal at the end, so leftovers
  // are cleared first.
  std::remove((native + name + ".wav").c_str());
  std::remove((native + name + " (2).wav").c_str());

  constexpr uint32_t kDelivery = 32768;
  const uint64_t total = uint64_t{kMaxDataBytes} + 3 * kDelivery;  // 16-bit stereo: 4-byte frames
  // Integer division rounds down to whole 4-byte frames: the first file must not end inside a
  // frame, and the bytes left over open the second.
  const uint64_t firstPart = kMaxDataBytes / 4 * 4;
  {
    test::WriterRig rig(test::ToPluginPath(native).c_str());
    rig.Queue(("C:\\Music\\" + name + ".mp3").c_str(), 44100, 2, 16);
    rig.Start();
    uint64_t offset = 0;
    while (offset < total) {
      // 64 deliveries of 32768 bytes make 2 MiB. Waiting for the queue to drain after each batch
      // keeps the memory in use small, however far the writer falls behind.
      for (int batch = 0; batch < 64 && offset < total; ++batch) {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kDelivery, total - offset));
        std::vector<uint8_t> bytes(count);
        for (uint32_t i = 0; i < count; ++i) bytes[i] = ByteAt(offset + i);
        rig.source.PushAudio(1, std::move(bytes));
        offset += count;
      }
      ASSERT_TRUE(rig.source.WaitUntilDrained(60000));
    }
    rig.source.PushEndOfData();
    ASSERT_TRUE(rig.WaitForExit(60000));
    // The count covers the second file only, so it starts again at the switch.
    EXPECT_EQ(rig.BytesWritten(), total - firstPart);
  }
  const std::string first = native + name + ".wav";
  const std::string second = native + name + " (2).wav";
  EXPECT_EQ(LengthOf(first), 46 + firstPart);
  EXPECT_EQ(LengthOf(second), 46 + (total - firstPart));
  const std::vector<uint8_t> header = Slice(first, 0, 46);
  ASSERT_EQ(header.size(), 46u);
  const uint32_t riff = test::Le32(header, 4);
  const uint32_t data = test::Le32(header, 42);
  // The RIFF size leaves out its own first 8 bytes: 46 - 8 = 38 header bytes plus the audio.
  EXPECT_EQ(riff, firstPart + 38);
  EXPECT_EQ(data, firstPart);
  // The bytes on both sides of the cut are where they belong.
  std::vector<uint8_t> expectedEnd;
  for (uint64_t k = firstPart - 64; k < firstPart; ++k) expectedEnd.push_back(ByteAt(k));
  EXPECT_EQ(Slice(first, 46 + firstPart - 64, 64), expectedEnd);
  std::vector<uint8_t> expectedStart;
  for (uint64_t k = firstPart; k < firstPart + 64; ++k) expectedStart.push_back(ByteAt(k));
  EXPECT_EQ(Slice(second, 46, 64), expectedStart);
  std::remove(first.c_str());
  std::remove(second.c_str());
}

}  // namespace
}  // namespace ww
