// One uncompressed PCM WAV file at a time: created with a provisional header, appended to, its header
// brought up to date while it records, finalised with its real sizes. Every operation returns a FileStatus.
// The handle, the counters and the format are this layer's own; the host's thread sees them only as one
// progress snapshot.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/file_status.h"
#include "engine/stream_queue.h"
#include "platform/lock.h"
#include "platform/scoped_handle.h"

namespace ww {

struct WavFormat {
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;
};

// The counters of the file being written (or of the last one), as the host's progress queries read them.
struct WavProgress {
  uint32_t dataBytes = 0;
  WavFormat format;
};

class WavFile {
 public:
  WavFile() = default;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // Writer thread only.
  // Where the name of the next file may be built, so that OpenWaveFile need not copy it: its path buffer,
  // only while no file is open (the open file's name is its Path()).
  char* NextPathBuffer() { return path_; }
  // Creates `path` (which may be NextPathBuffer()) with the provisional header. A file whose header cannot be
  // written is closed and removed again: audio behind a header that is not there would be read as a header.
  FileStatus OpenWaveFile(const char* path, const WavFormat& format);
  // Appends at the end of the file; the count grows by what the system wrote, even on failure.
  FileStatus WriteAudio(const void* data, uint32_t byteCount);
  // Cuts the audio back to its first `dataBytes` bytes (no more than it holds), the file's end with it; the
  // next write appends there. On failure nothing changes but the position, which the next write mends.
  FileStatus CutTo(uint32_t dataBytes);
  // Writes the header with its final sizes and closes the file. A failing step is tried once more; the
  // file is closed whatever the outcome, so the next stream always gets a file of its own.
  FileStatus FinalizeWaveFile();
  // Brings the header's two sizes up to date with what is on disk, by the rule of finalisation, and leaves
  // the file open for more. A failure changes nothing that matters: the next writes still append.
  FileStatus RefreshHeader();
  // Closes a file left open without another header write (nothing recorded into it since is lost).
  void Abandon();
  bool IsOpen() const { return file_.IsSet(); }
  // The file being written, or else the name last picked for one: the one that failed to open ("" when no
  // name fitted).
  const char* Path() const { return path_; }
  uint32_t DataBytes() const { return dataBytes_.load(std::memory_order_relaxed); }
  WavFormat Format() const { return format_; }

  // Any thread.
  WavProgress Progress() const;
  int32_t GetPosition(uint32_t* milliseconds) const;
  int32_t GetBytesWritten(uint32_t* bytes) const;

 private:
  // A failure of `step`: the system's code, as its call returned it, or the layer's own reason.
  FileStatus Failed(FileStep step, uint32_t systemCode) const;
  FileStatus Failed(FileStep step, const char* reason) const;
  // Writes the header at the file's current position: provisional (both sizes 0), or with the sizes of
  // `dataBytes` of audio behind it.
  FileStatus WriteHeader(bool final, const WavFormat& format, uint32_t dataBytes) const;
  // Writes the header with the sizes of what is on disk now. With `backToEnd`, and whenever that fails after
  // the length was read, the position goes back to the end of the file.
  FileStatus WriteSizes(bool backToEnd);

  platform::ScopedFile file_;
  char path_[kPathCapacity] = {};
  // What the host's thread reads, as one snapshot under `progressLock_`. The format changes only under it,
  // at an open (it is taken once there, never across a system call); the writer, its only writer, reads it
  // without. The count grows by relaxed adds outside the lock: it is set back to 0 before the format
  // changes, so a reader sees the old format with the old file's count or 0, and the new one with a count
  // of the new file.
  mutable platform::Lock progressLock_;
  std::atomic<uint32_t> dataBytes_{0};
  WavFormat format_;
  // False once a move back to the end has failed: the position may then be inside the file, and audio
  // written there would overwrite audio. The next write tries the move again first.
  bool atEnd_ = true;
};

}  // namespace ww
