// One uncompressed PCM WAV file at a time: created with a provisional header, appended to, finalised with
// its real sizes. The counters are atomics so that the host's thread can read progress while the writer
// thread writes.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace ww {

class WavFile {
 public:
  // Writer thread only.
  int32_t OpenWaveFile(const char* path, uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample);
  int32_t WriteAudio(const void* data, uint32_t byteCount);
  int32_t FinalizeWaveFile();
  bool IsOpen() const { return file.IsSet(); }

  // Any thread.
  int32_t GetPosition(uint32_t* milliseconds) const;
  int32_t GetBytesWritten(uint32_t* bytes) const;

  platform::ScopedFile file;
  std::atomic<uint32_t> dataBytes{0};
  std::atomic<uint32_t> sampleRate{0};
  std::atomic<uint16_t> channels{0};
  std::atomic<uint16_t> bitsPerSample{0};
};

}  // namespace ww
