// What the host's thread and the writer thread of one plug-in object share: the queue of announced
// streams, the target directory, the stream's file, the pause gate, the stop, and the writer's marks of its
// start and its end. Every operation that touches the queue or the
// directory takes the lock itself, and holds it only to copy a record or the directory, never across a file
// call, a host call or a message box. The locks are the platform's own, which neither allocate nor throw.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/pause_gate.h"
#include "engine/stream_file.h"
#include "engine/stop_signal.h"
#include "engine/stream_queue.h"
#include "platform/lock.h"

namespace ww {

namespace test {
class WaveWriterProbe;
}  // namespace test

class Recording {
 public:
  Recording() = default;
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // The host's side of the queue. The callers order these among themselves (the plug-in's own lock), so an
  // index handed out stays the record's until the caller's own next change or a writer runs.
  // False, with the queue unchanged, when its storage cannot grow; otherwise `index` (when given) is where
  // the record went.
  bool AppendStream(const PendingStream& stream, uint32_t* index = nullptr);
  // Takes back record `index` (a cancelled Open's own), whatever was appended after it.
  void RemoveStreamAt(uint32_t index);
  // A new run starts with its own stream, record `index`, at the head: records left by an earlier run would
  // otherwise name, and give their format to, the run's first file. Streams announced after it stay. The
  // storage is kept, so this cannot need memory.
  void KeepFrom(uint32_t index);
  void ClearStreams();
  uint32_t StreamCount() const;

  // The writer's side, at a delivery with a new stream id: drops the finished head when another stream
  // follows it, and copies the new head and the directory its file goes into. True when the head was
  // dropped. The queue is never empty while a writer runs (the writer waits for its first stream, the head
  // is never dropped alone, and Initialize, which empties it, ends the run first): an empty one leaves
  // `head` as it was. Both copies are terminated as their sources are: a record's path is read into a
  // zeroed record, and the directory is kept terminated.
  bool TakeHeadAtSwitch(PendingStream* head, char (&directory)[kPathCapacity]);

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
    cancelled_.store(false);
  }
  // The run being started was stopped before its Open returned: the writer, once it holds its buffer, ends
  // without taking a delivery (nothing was recorded, so there is nothing to finalise or to report).
  void CancelRun() { cancelled_.store(true); }
  bool RunCancelled() const { return cancelled_.load(); }
  void MarkWriterReady() { writerReady_.store(true); }
  void MarkWriterEnded() {
    writerThread_.store(0);
    writerEnded_.store(true);
  }
  // The writer's thread, as it tells at its start, so that a call the host makes from inside FillBuffer
  // can be told from one on the host's own thread.
  void MarkWriterThread(uint32_t threadId) { writerThread_.store(threadId); }
  bool OnWriterThread() const;
  bool WriterReady() const { return writerReady_.load(); }
  bool WriterEnded() const { return writerEnded_.load(); }

  // The stop, from the host's Close to the writer's turn.
  StopSignal& Stops() { return stops_; }

 private:
  // What the tests read of the queue: a copy of record `index`; false when there is none.
  friend class test::WaveWriterProbe;
  bool CopyStream(uint32_t index, PendingStream* out) const;

  mutable platform::Lock lock_;
  StreamQueue queue_;
  // Always terminated: SetTargetDirectory cuts what it is handed to the buffer.
  char targetDirectory_[kPathCapacity] = {};

  StreamFile file_;
  PauseGate pauseGate_;

  StopSignal stops_;
  std::atomic<bool> writerReady_{false};
  std::atomic<uint32_t> writerThread_{0};
  std::atomic<bool> writerEnded_{false};
  std::atomic<bool> cancelled_{false};
};

}  // namespace ww
