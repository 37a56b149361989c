#include "support/recorded_wav.h"

#include <cstring>

namespace ww::test {
namespace {

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

bool TagAt(const std::vector<uint8_t>& b, size_t at, const char* tag) { return std::memcmp(&b[at], tag, 4) == 0; }

}  // namespace

RecordedWav ParseRecording(const std::vector<uint8_t>& file) {
  RecordedWav wav;
  if (file.size() < 46) {
    wav.problem = "shorter than the header (" + std::to_string(file.size()) + " bytes)";
    return wav;
  }
  wav.riffSize = Get32(file, 4);
  wav.formatTag = Get16(file, 20);
  wav.channels = Get16(file, 22);
  wav.sampleRate = Get32(file, 24);
  wav.bytesPerSecond = Get32(file, 28);
  wav.blockAlign = Get16(file, 32);
  wav.bitsPerSample = Get16(file, 34);
  wav.dataSize = Get32(file, 42);
  wav.data.assign(file.begin() + 46, file.end());
  const bool chunkIds =
      TagAt(file, 0, "RIFF") && TagAt(file, 8, "WAVE") && TagAt(file, 12, "fmt ") && TagAt(file, 38, "data");
  wav.ours = chunkIds && Get32(file, 16) == 18;
  if (!chunkIds) {
    wav.problem = "chunk ids are not RIFF/WAVE/fmt /data";
  } else if (!wav.ours || wav.formatTag != 1 || Get16(file, 36) != 0) {
    wav.problem = "format chunk is not the 18-byte PCM one";
  } else if (wav.riffSize != file.size() - 8) {
    wav.problem = "RIFF size " + std::to_string(wav.riffSize) + " for a file of " + std::to_string(file.size());
  } else if (wav.dataSize != file.size() - 46) {
    wav.problem = "data size " + std::to_string(wav.dataSize) + " for " + std::to_string(file.size() - 46) +
                  " bytes of audio";
  } else {
    wav.valid = true;
  }
  return wav;
}

}  // namespace ww::test
