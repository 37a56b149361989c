// Reads the PCM WAV files that corvane-host plays: integer PCM of 8, 16, 24 or 32 bits, any rate, 1 to 8
// channels, as WAVE_FORMAT_PCM or WAVE_FORMAT_EXTENSIBLE with the PCM sub-format. Anything else is refused
// with a reason, so the user learns which file is wrong before the plug-in sees any of it.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace corvane {

struct WavFormat {
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;  // the container width: 8, 16, 24 or 32
  uint32_t BlockAlign() const { return static_cast<uint32_t>(channels) * (bitsPerSample / 8); }
  uint32_t BytesPerSecond() const { return BlockAlign() * sampleRate; }
};

struct WavInfo {
  WavFormat format;
  uint64_t dataOffset = 0;  // where the audio starts in the file
  uint32_t dataBytes = 0;   // whole frames only
  bool truncated = false;   // the data chunk claims more than the file holds
};

// Reads and checks the header of `path`. On failure returns false and the reason (without the file name).
bool ReadWavInfo(const std::string& path, WavInfo* info, std::string* reason);

// Parses a header held in memory (`size` bytes of the file's start, `fileSize` the whole file's length).
bool ParseWavHeader(const uint8_t* bytes, size_t size, uint64_t fileSize, WavInfo* info, std::string* reason);

// Streams the audio of one file, block by block.
class WavReader {
 public:
  bool Open(const std::string& path, const WavInfo& info);
  // Copies up to `count` bytes of audio into `out`; returns the number copied (0 at the end or on error).
  uint32_t Read(uint8_t* out, uint32_t count);
  bool Failed() const { return failed_; }
  void Close();

 private:
  std::ifstream stream_;
  uint32_t remaining_ = 0;
  bool failed_ = false;
};

}  // namespace corvane
