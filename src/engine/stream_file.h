// The file layer as the writer thread sees it: the file of the stream being recorded, in as many parts as
// its length needs. It names the files (after the stream's source, numbered where this run has written the
// name already), splits a recording that would outgrow what a header can state into "NAME (2).wav" and
// on, on whole frames, and brings the header up to date about once a second. Every operation returns what
// failed and why; failures of the files it moves on to by itself go to the reporter its caller hands it.
#pragma once

#include <cstdint>

#include "engine/file_status.h"
#include "engine/run_names.h"
#include "engine/stream_queue.h"
#include "engine/wav_file.h"
#include "engine/wav_header.h"

namespace ww {

// Where failures go: the debug line and, as `status.box` says, the box.
class FailureReporter {
 public:
  virtual void Report(const FileStatus& status) = 0;

 protected:
  ~FailureReporter() = default;
};

class StreamFile {
 public:
  StreamFile() = default;
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  // Writer thread only.
  // A new recording run: every name is free again, and a part holds at most `partLimit` audio bytes
  // (never more than a header can state).
  void StartRun(uint32_t partLimit);
  // The first delivery of a stream: its file, in `directory`, named after `sourcePath`.
  FileStatus Open(const char* directory, const char* sourcePath, const WavFormat& format);
  // Writes a delivery, going on in the next part whenever the current one would grow past its limit, and
  // refreshes the header when a second has passed. Returns how the delivery ended: its last write, or the
  // next part that could not be made (the rest of the delivery then has nowhere to go). Failures it got past
  // (a part that could not be finished, the write that filled it) are handed to `reporter` on the way.
  FileStatus Append(const uint8_t* data, uint32_t size, FailureReporter& reporter);
  // Finalises the open file; it is closed whatever the outcome.
  FileStatus Finish();
  bool IsOpen() const { return wav_.IsOpen(); }
  // The file being written, or the one that failed last.
  const char* Path() const { return wav_.Path(); }

  // Host's thread: Initialize's reset of whatever an earlier run left open.
  void Abandon() { wav_.Abandon(); }

  // Any thread.
  const WavFile& Wav() const { return wav_; }
  int32_t GetPosition(uint32_t* milliseconds) const { return wav_.GetPosition(milliseconds); }
  int32_t GetBytesWritten(uint32_t* bytes) const { return wav_.GetBytesWritten(bytes); }

 private:
  // Creates `outputPath_`, picked from `wanted` by this run's names, with `format`; a name that cannot be
  // made is reported as made from `source`.
  FileStatus OpenNamed(const char* wanted, const char* source, const WavFormat& format);
  void RefreshWhenDue();
  uint32_t Limit() const;
  uint32_t FrameBytes() const;
  FileStatus NoName(const char* source, const char* reason);

  WavFile wav_;
  RunNames runNames_;
  uint32_t partLimit_ = kMaxDataBytes;
  char wantedPath_[kPathCapacity] = {};
  char outputPath_[kPathCapacity] = {};
  // The name that the stream of the open file asked for, from which the names of its further parts are made.
  char streamPath_[kPathCapacity] = {};
  // The source a name could not be made from, as the failure names it.
  char source_[kPathCapacity] = {};
  // What the open file's header states, and when it was last brought up to date (or the file opened).
  uint32_t statedBytes_ = 0;
  uint32_t refreshTick_ = 0;
};

}  // namespace ww
