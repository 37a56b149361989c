// The file layer as the writer thread sees it: the file of the stream being recorded, in as many parts as
// its length needs. It names the files (after the stream's source, numbered where this run has written the
// name already), splits a recording that would outgrow what a header can state into "NAME (2).wav" and
// on, on whole frames, and brings the header up to date about once a second. Every operation returns what
// failed and why; failures of the files it moves on to by itself go to the reporter its caller hands it.
//
// A file never holds a hole: its audio is one unbroken piece of its stream, and its header states exactly
// that. Where audio is lost in the middle of a part (a write the system refused, a delivery that could not
// be read), the part ends there on whole frames and the stream goes on in its next part, which begins with
// whatever of the delivery did not reach the disk.
#pragma once

#include <cstdint>

#include "engine/file_status.h"
#include "engine/run_names.h"
#include "engine/stream_queue.h"
#include "engine/wav_file.h"
#include "engine/wav_header.h"

namespace ww {

// Where in a stream's life a failure came. With the step that failed, it is all the box depends on.
enum class FilePhase {
  kStreamOpen,     // the first file of a stream, at its switch
  kDelivery,       // a delivery: its write, the lock of its block, or the next part it needed
  kLostDelivery,   // a delivery of a stream whose next part could not be made: it has nowhere to go
  kPartEnd,        // a part finished or cut back on the way, or a finished stream's file closed at a switch
  kRunEnd,         // the last file, finished as the run ends
};

// Where failures go: the debug line and, as the step and the phase decide, the box.
class FailureReporter {
 public:
  virtual void Report(const FileStatus& status, FilePhase phase) = 0;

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
  // Writes a delivery, going on in the next part whenever the current one would grow past its limit or a
  // write fails, and refreshes the header when a second has passed. A failed write is handed to `reporter`
  // (as the delivery's) before the next part is made, so that a user who frees space meanwhile loses
  // nothing; a part that holds no audio yet needs no successor, and is tried once more at the stream's first
  // failure. Returns how the delivery ended: its last write, the next part that could not be made (the rest
  // of the delivery then has nowhere to go), or a write that failed in an empty part; for a stream whose
  // next part could not be made (PartLost), that the delivery has nowhere to go. Failures it got past (a
  // part that could not be finished or cut, the write that filled or broke it) are handed to `reporter` on
  // the way.
  FileStatus Append(const uint8_t* data, uint32_t size, FailureReporter& reporter);
  // A delivery of the stream that never reached this layer (its block could not be read): the part ends
  // before the next delivery, which begins the next part.
  void LoseDelivery() { gap_ = wav_.IsOpen() && wav_.DataBytes() > 0; }
  // Whether the stream lost its file on the way (a next part could not be made): each later delivery is a
  // loss that Append reports, where a stream whose first file could not be made has had its say.
  bool PartLost() const { return lostPath_ != nullptr; }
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
  // Creates the file picked from `wanted` by this run's names, with `format`; a name that cannot be made is
  // reported as made from `source`, which the failure points at.
  FileStatus OpenNamed(const char* wanted, const char* source, const WavFormat& format);
  // Finishes the open part and opens the stream's next one; a part that cannot be finished is reported and
  // closed all the same. Returns the next part's opening.
  FileStatus NextPart(FailureReporter& reporter);
  // After a write that failed having written `used` bytes into the part before it: the part is cut back to
  // whole frames (never into what was there before the write). Returns how much of the write stays.
  uint32_t CutToWholeFrames(uint32_t used, FailureReporter& reporter);
  void RefreshWhenDue();
  uint32_t Limit() const;
  uint32_t FrameBytes() const;
  FileStatus NoName(const char* source, const char* reason);

  WavFile wav_;
  RunNames runNames_;
  uint32_t partLimit_ = kMaxDataBytes;
  // The name that the stream of the open file asked for, from which the names of its further parts are made
  // (built here at the stream's open, picked from straight into the file's own path).
  char streamPath_[kPathCapacity] = {};
  // What the open file's header states, and when it was last brought up to date (or the file opened).
  uint32_t statedBytes_ = 0;
  uint32_t refreshTick_ = 0;
  // A delivery was lost after the open part's last audio: the part takes no more.
  bool gap_ = false;
  // A write of this stream has failed already.
  bool failedBefore_ = false;
  // The next part that could not be made (into the record of its failure), or nullptr.
  const char* lostPath_ = nullptr;
};

}  // namespace ww
