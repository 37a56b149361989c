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
  // Brings the header's two sizes up to date with what is on disk, by the rule of finalisation, and leaves
  // the file open for more. A failure changes nothing that matters: the next writes still append.
  bool RefreshHeader();
  bool IsOpen() const { return file.IsSet(); }

  // Any thread.
  int32_t GetPosition(uint32_t* milliseconds) const;
  int32_t GetBytesWritten(uint32_t* bytes) const;

  platform::ScopedFile file;
  std::atomic<uint32_t> dataBytes{0};
  std::atomic<uint32_t> sampleRate{0};
  std::atomic<uint16_t> channels{0};
  std::atomic<uint16_t> bitsPerSample{0};

 private:
  // Writes the header with the sizes of what is on disk now. With `backToEnd`, and whenever that fails after
  // the length was read, the position goes back to the end of the file.
  bool WriteSizes(bool backToEnd);

  // False once a move back to the end has failed: the position may then be inside the file, and audio
  // written there would overwrite audio. The next write tries the move again first.
  bool atEnd_ = true;
};

}  // namespace ww
