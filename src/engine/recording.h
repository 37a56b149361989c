// What the host's thread and the writer thread of one plug-in object share: the queue of announced
// streams, the target directory, the stream's file, the pause gate, the dialog flag, the count of stops
// posted and the writer's marks of its start and its end. Every operation that touches the queue or the
// directory takes the lock itself, and holds it only to copy a record or the directory, never across a file
// call, a host call or a message box. The locks are the platform's own, which neither allocate nor throw.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/pause_gate.h"
#include "engine/stream_file.h"
#include "engine/stream_queue.h"
#include "platform/lock.h"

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

  StreamFile& File() { return file_; }
  const StreamFile& File() const { return file_; }
  PauseGate& Gate() { return pauseGate_; }

  // The writer's life, as the host's thread waits on it. A writer marks itself ready once it holds its
  // buffer, and ended as its very last act, after which it touches nothing of this object: only then may
  // the host's thread go on as if it were gone, whatever the system says of its thread.
  void WriterStarting() {
    writerReady_.store(false);
    writerEnded_.store(false);
  }
  void MarkWriterReady() { writerReady_.store(true); }
  void MarkWriterEnded() { writerEnded_.store(true); }
  bool WriterReady() const { return writerReady_.load(); }
  bool WriterEnded() const { return writerEnded_.load(); }

  // A message box's modal loop would take a stop message from the writer's queue and end the box without
  // the user's answer (and hand the stop back as a stop at the end). So while the writer shows a box
  // nobody posts the stop message, and raising the flag (with `drain` emptying the writer's queue) is one
  // step against PostStop. The box itself is shown after EnterDialog returns, never under the lock.
  template <typename Drain>
  void EnterDialog(Drain&& drain) {
    platform::LockGuard guard(dialogLock_);
    inDialog_.store(true);
    drain();
  }
  void LeaveDialog() { inDialog_.store(false); }
  bool InDialog() const { return inDialog_.load(); }

  // Posts the stop message (`when`: kStopNow or kStopAtEnd) to the writer thread `threadId`, counted first,
  // unless the writer shows a box. True unless it was held back for a box. A post the system refuses is kept
  // here instead, for the writer to take as if it had come (a stop that never arrives would hold the host
  // in Close for as long as the writer runs).
  bool PostStop(uint32_t threadId, uintptr_t when);
  // A stop whose post failed, taken once: true and its `when`, or false.
  bool TakeUndeliveredStop(uintptr_t* when);
  // Counts a stop about to be posted, so that the writer looks into its queue (a system call, a server
  // round trip under wine) only while a stop may be waiting there.
  void CountStop() { stopsPosted_.fetch_add(1); }
  uint32_t StopsPosted() const { return stopsPosted_.load(); }

 private:
  mutable platform::Lock lock_;
  StreamQueue queue_;
  char targetDirectory_[kPathCapacity] = {};

  StreamFile file_;
  PauseGate pauseGate_;

  platform::Lock dialogLock_;
  std::atomic<bool> inDialog_{false};
  std::atomic<uint32_t> stopsPosted_{0};
  // 0: none; otherwise the `when` of a stop whose post failed, plus one.
  std::atomic<uintptr_t> undeliveredStop_{0};
  std::atomic<bool> writerReady_{false};
  std::atomic<bool> writerEnded_{false};
};

}  // namespace ww
