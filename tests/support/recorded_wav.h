// A recorded file read back from disk field by field and checked against the 46-byte header the plug-in
// writes: "RIFF", "WAVE", an 18-byte PCM "fmt " chunk (no extra bytes), then "data".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ww::test {

struct RecordedWav {
  // Our layout: a whole header, our four chunk ids and an 18-byte format chunk (whatever its values).
  bool ours = false;
  // Ours, PCM, and both sizes agree with the file's length (a finished file).
  bool valid = false;
  std::string problem;  // why it is not valid
  uint32_t riffSize = 0;
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint32_t dataSize = 0;
  std::vector<uint8_t> data;  // the bytes after the header
};

RecordedWav ParseRecording(const std::vector<uint8_t>& file);

// That header laid out from values written down by hand, so that a check of the plug-in's header does not
// lean on the plug-in's own arithmetic.
std::vector<uint8_t> ExpectedHeader(uint32_t riffSize, uint16_t channels, uint32_t sampleRate, uint32_t bytesPerSecond,
                                    uint16_t blockAlign, uint16_t bitsPerSample, uint32_t dataSize);

}  // namespace ww::test
