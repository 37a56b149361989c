// What the host's thread and the writer thread of one plug-in object share: the queue of announced
// streams, the target directory, the WAV file, the pause gate, the dialog flag and the count of stops
// posted. Every operation that touches the queue or the directory takes the lock itself, and holds it only
// to copy a record or the directory, never across a file call, a host call or a message box.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/pause_gate.h"
#include "engine/stream_queue.h"
#include "engine/wav_file.h"

namespace ww {

class Recording {
 public:
  Recording() = default;
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // The host's side of the queue.
  // False, with the queue unchanged, when its storage cannot grow.
  bool AppendStream(const PendingStream& stream);
  // Undoes the last AppendStream (a cancelled Open).
  void RemoveLastStream();
  // A new run starts with only its own stream, appended last: a record left by an earlier run would
  // otherwise name, and give its format to, the run's first file. The storage is kept, so this cannot need
  // memory.
  void KeepOnly(const PendingStream& stream);
  void ClearStreams();
  uint32_t StreamCount() const;
  // A copy of record `index`; false when there is none.
  bool CopyStream(uint32_t index, PendingStream* out) const;

  // The writer's side, at a delivery with a new stream id: drops the finished head when another stream
  // follows it, and copies the new head (when there is one) and the directory its file goes into.
  struct Switch {
    bool droppedHead;
    bool haveHead;
  };
  Switch TakeHeadAtSwitch(PendingStream* head, char (&directory)[kPathCapacity]);

  void CopyTargetDirectory(char (&out)[kPathCapacity]) const;
  // Cut to the buffer at a character boundary.
  void SetTargetDirectory(const char* directory);
  bool HasTargetDirectory() const;
  // The directory's buffer itself, for the host to read the text from while a call lasts. Only the host's
  // thread changes it, so that thread may read it without the lock.
  const char* TargetDirectoryText() const { return targetDirectory_; }

  WavFile& Wav() { return wav_; }
  const WavFile& Wav() const { return wav_; }
  PauseGate& Gate() { return pauseGate_; }

  // A message box's modal loop would take a stop message from the writer's queue and end the box without
  // the user's answer (and hand the stop back as a stop at the end). So while the writer shows a box
  // nobody posts the stop message, and raising the flag (with `drain` emptying the writer's queue) is one
  // step against PostStop. The box itself is shown after EnterDialog returns, never under the lock.
  template <typename Drain>
  void EnterDialog(Drain&& drain) {
    std::lock_guard<std::mutex> guard(dialogLock_);
    inDialog_.store(true);
    drain();
  }
  void LeaveDialog() { inDialog_.store(false); }
  bool InDialog() const { return inDialog_.load(); }

  // Posts the stop message (`when`: kStopNow or kStopAtEnd) to the writer thread `threadId`, counted first,
  // unless the writer shows a box. True when it was posted.
  bool PostStop(uint32_t threadId, uintptr_t when);
  // Counts a stop about to be posted, so that the writer looks into its queue (a system call, a server
  // round trip under wine) only while a stop may be waiting there.
  void CountStop() { stopsPosted_.fetch_add(1); }
  uint32_t StopsPosted() const { return stopsPosted_.load(); }

 private:
  mutable std::mutex lock_;
  StreamQueue queue_;
  char targetDirectory_[kPathCapacity] = {};

  WavFile wav_;
  PauseGate pauseGate_;

  std::mutex dialogLock_;
  std::atomic<bool> inDialog_{false};
  std::atomic<uint32_t> stopsPosted_{0};
};

}  // namespace ww
