/*
 * Reads header fields at fixed offsets, then judges them in order, so `problem` names the first
 * check that fails. ExpectedHeader lays out the same offsets from given values.
 */
#include "support/recorded_wav.h"

#include <cstring>

#include "support/little_endian.h"

namespace ww::test {
namespace {

// Does no bounds check; the caller's size test must come first.
bool TagAt(const std::vector<uint8_t>& b, size_t at, const char* tag) { return std::memcmp(&b[at], tag, 4) == 0; }

}  // namespace

RecordedWav ParseRecording(const std::vector<uint8_t>& file) {
  RecordedWav wav;
  // 46 is 12 bytes of RIFF header, 8 + 18 of format chunk and 8 of data chunk header. A shorter
  // file leaves the fields at zero.
  if (file.size() < 46) {
    wav.problem = "shorter than the header (" + std::to_string(file.size()) + " bytes)";
    return wav;
  }
  wav.riffSize = Le32(file, 4);
  wav.formatTag = Le16(file, 20);
  wav.channels = Le16(file, 22);
  wav.sampleRate = Le32(file, 24);
  wav.bytesPerSecond = Le32(file, 28);
  wav.blockAlign = Le16(file, 32);
  wav.bitsPerSample = Le16(file, 34);
  wav.dataSize = Le32(file, 42);
  wav.data.assign(file.begin() + 46, file.end());
  const bool chunkIds =
      TagAt(file, 0, "RIFF") && TagAt(file, 8, "WAVE") && TagAt(file, 12, "fmt ") && TagAt(file, 38, "data");
  wav.ours = chunkIds && Le32(file, 16) == 18;
  if (!chunkIds) {
    wav.problem = "chunk ids are not RIFF/WAVE/fmt /data";
  } else if (!wav.ours || wav.formatTag != 1 || Le16(file, 36) != 0) {
    wav.problem = "format chunk is not the 18-byte PCM one";
  } else if (wav.riffSize != file.size() - 8) {
    // The RIFF size leaves out its own tag and size field: a 146-byte file needs 138 here and a
    // data size of 100.
    wav.problem = "RIFF size " + std::to_string(wav.riffSize) + " for a file of " + std::to_string(file.size());
  } else if (wav.dataSize != file.size() - 46) {
    wav.problem = "data size " + std::to_string(wav.dataSize) + " for " + std::to_string(file.size() - 46) +
                  " bytes of audio";
  } else {
    wav.valid = true;
  }
  return wav;
}

std::vector<uint8_t> ExpectedHeader(uint32_t riffSize, uint16_t channels, uint32_t sampleRate, uint32_t bytesPerSecond,
                                    uint16_t blockAlign, uint16_t bitsPerSample, uint32_t dataSize) {
  std::vector<uint8_t> h;
  AppendTag(h, "RIFF");
  AppendLe32(h, riffSize);
  AppendTag(h, "WAVE");
  AppendTag(h, "fmt ");
  AppendLe32(h, 18);
  AppendLe16(h, 1);
  AppendLe16(h, channels);
  AppendLe32(h, sampleRate);
  AppendLe32(h, bytesPerSecond);
  AppendLe16(h, blockAlign);
  AppendLe16(h, bitsPerSample);
  // The count of extra format bytes; this field makes the chunk 18 bytes instead of 16.
  AppendLe16(h, 0);
  AppendTag(h, "data");
  AppendLe32(h, dataSize);
  return h;
}

}  // namespace ww::test
