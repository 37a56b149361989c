// Open, Close, Pause and Resume: starting and stopping a recording run from the host's calls, made from any
// of its threads. One run at a time: an Open that finds the object idle starts one (the warning, the
// folder, the writer), every other Open only queues its stream, and a Close, from whatever thread, ends the
// run whatever its phase.
#include <cstring>

#include "engine/file_status.h"
#include "host/status.h"
#include "platform/platform.h"
#include "plugin/wave_writer.h"
#include "settings_ui/folder_picker.h"

namespace ww {

namespace {

constexpr uint32_t kReadyPollMs = 10;
constexpr uint32_t kStopRepostMs = 2000;
constexpr uint32_t kDialogPollMs = 50;

}  // namespace

int32_t WaveWriter::Open(uint32_t tag, uint32_t* rate, uint16_t* channelCount, uint16_t* bits) {
  HostCall call(*this);
  if (call.Refused()) return OUTPUT_FAILED;
  if (rate == nullptr || channelCount == nullptr || bits == nullptr) return OUTPUT_FAILED;

  uint32_t index = 0;
  uint32_t epoch = 0;
  {
    platform::LockGuard guard(callLock_);
    // Before Initialize there is nothing a writer thread could pull from.
    if (start_.source == nullptr) return OUTPUT_FAILED;
    if (!QueueStream(tag, *rate, *channelCount, *bits, &index)) return OUTPUT_FAILED;
    // A run under way (starting, recording, or being stopped) reaches the new entry when the host's data
    // switches to it. On the writer's own thread a run is under way by definition.
    if (phase_ != Phase::kIdle || recording_.OnWriterThread()) return OUTPUT_OK;
    phase_ = Phase::kStarting;
    startCancelled_ = false;
    epoch = queueEpoch_;
  }

  // A Close, an Initialize or a release from another thread (or from inside either dialog) stops the start:
  // this Open then starts nothing and returns 1001.
  if (!ConfirmWithUser(index, epoch)) return OUTPUT_FAILED;
  if (!EnsureTargetDirectory()) {
    platform::LockGuard guard(callLock_);
    EndStartLocked();
    return OUTPUT_FAILED;
  }
  platform::Handle thread = nullptr;
  uint32_t threadId = 0;
  if (!StartWriter(&thread, &threadId)) return OUTPUT_FAILED;
  const bool ready = WaitForWriter(thread);
  {
    platform::LockGuard guard(callLock_);
    if (ready && !startCancelled_ && !destroyAsked_) {
      phase_ = Phase::kRunning;
      changed_.NotifyAll();
      return OUTPUT_OK;
    }
  }
  return FailStart(thread, threadId, ready);
}

// Under callLock_.
bool WaveWriter::QueueStream(uint32_t tag, uint32_t rate, uint16_t channelCount, uint16_t bits,
                             uint32_t* index) {
  PendingStream stream;
  std::memset(&stream, 0, sizeof stream);
  // With the block not open the path stays empty, as zeroed above.
  information_.ReadSourcePath(stream.sourcePath);
  stream.tag = tag;
  stream.sampleRate = rate;
  stream.channels = channelCount;
  stream.bitsPerSample = bits;
  return recording_.AppendStream(stream, index);
}

// The warning that the sound goes to disk. Cancelled, the stream is taken back; answered, the run starts
// with this stream at the head (and those announced since behind it). False, with the start ended, when
// the user cancelled or the start was stopped meanwhile.
bool WaveWriter::ConfirmWithUser(uint32_t index, uint32_t queueEpoch) {
  int32_t answer = 0;
  {
    DialogScope dialog(*this);
    answer = platform::Current().ShowMessageBox(
        folder_.OwnerWindow(), kWarningText, kWarningCaption,
        platform::kMbOkCancel | platform::kMbIconWarning | platform::kMbSetForeground);
  }
  platform::LockGuard guard(callLock_);
  // An Initialize meanwhile emptied the queue: the index names another record, or none.
  const bool ownRecord = queueEpoch == queueEpoch_;
  if (answer != platform::kIdOk) {
    if (ownRecord) recording_.RemoveStreamAt(index);
    EndStartLocked();
    return false;
  }
  if (startCancelled_ || destroyAsked_) {
    EndStartLocked();
    return false;
  }
  recording_.KeepFrom(index);
  return true;
}

// Without a folder chosen yet the user is asked for one; cancelling the picker leaves the stream queued.
bool WaveWriter::EnsureTargetDirectory() {
  if (recording_.HasTargetDirectory()) return true;
  DialogScope dialog(*this);
  return BrowseForTargetDirectory(folder_);
}

// Starts the writer unless the start was stopped meanwhile; false, with the start ended, when it was or when
// the system refused the thread.
bool WaveWriter::StartWriter(platform::Handle* thread, uint32_t* threadId) {
  platform::Platform& system = platform::Current();
  {
    platform::LockGuard guard(callLock_);
    if (startCancelled_ || destroyAsked_) {
      EndStartLocked();
      return false;
    }
    // Marked before the thread exists, so that a stop from now on is the new writer's.
    recording_.WriterStarting();
    threadStarting_ = true;
  }
  // Not under the lock: a system may take its time starting a thread, and the thread's own first acts may
  // need the lock.
  const bool started = system.StartThread(WriterThreadMain, &start_, kWriterStackSize, thread, threadId);
  // No box: Open's 1001 tells the host, and the line says why.
  if (!started) WriteFailureLine(SystemFailure(FileStep::kThread, "", system.LastError()));
  platform::LockGuard guard(callLock_);
  threadStarting_ = false;
  if (!started) {
    EndStartLocked();
    return false;
  }
  writerThread_.Reset(*thread, system);
  writerThreadId_ = *threadId;
  return true;
}

void WaveWriter::EndStartLocked() {
  phase_ = Phase::kIdle;
  ++runNumber_;
  changed_.NotifyAll();
}

int32_t WaveWriter::FailStart(platform::Handle thread, uint32_t threadId, bool writerReady) {
  // The thread handle is this call's alone while the start lasts: calls that stop the run wait for it.
  if (writerReady) {
    EndWriter(thread, threadId);
  } else {
    AwaitMarkedWriter(thread);
  }
  platform::LockGuard guard(callLock_);
  writerThread_.Reset();
  writerThreadId_ = 0;
  EndStartLocked();
  return OUTPUT_FAILED;
}

// The writer reports ready once it holds its buffer. One that ends without getting that far (it got no
// buffer) must not hold the host here forever: its own mark of its end says so, or the system says its
// thread is gone. A wait the system fails says neither: the thread may still be on its way.
bool WaveWriter::WaitForWriter(platform::Handle thread) {
  platform::Platform& system = platform::Current();
  while (!recording_.WriterReady()) {
    const bool ended =
        recording_.WriterEnded() || system.WaitForThread(thread, /*milliseconds=*/0) == platform::WaitResult::kEnded;
    if (ended) return recording_.WriterReady();
    system.Sleep(kReadyPollMs);
  }
  return true;
}

int32_t WaveWriter::Close(uint32_t immediate) {
  HostCall call(*this);
  if (call.Refused()) return OUTPUT_FAILED;
  StopRun(immediate);
  return OUTPUT_OK;
}

uintptr_t WaveWriter::StopWhen() const { return stopNow_ ? kStopNow : kStopAtEnd; }

void WaveWriter::StopRun(uint32_t immediate) {
  const bool now = (immediate & 0xFFu) == 1u;
  platform::Handle thread = nullptr;
  uint32_t threadId = 0;
  {
    platform::LockGuard guard(callLock_);
    // From inside the host's callbacks, on the writer's own thread: it cannot wait for itself. A stop now
    // ends the run when the callback returns (a delivery in hand is still written), its file finalised as
    // usual; a stop at the end leaves the run to the end of the data, which the host still delivers through
    // this thread. A run still starting starts nothing, whichever stop.
    if (recording_.OnWriterThread()) {
      if (now || phase_ == Phase::kStarting) EndRunFromAnyThreadLocked();
      return;
    }
    for (;;) {
      if (phase_ == Phase::kIdle) return;
      if (phase_ == Phase::kStarting) {
        // Still in its dialogs: it starts no writer now, and nothing need wait for it.
        if (!writerThread_.IsSet() && !threadStarting_) {
          startCancelled_ = true;
          return;
        }
        // Its writer is starting: the Open ends it (the writer, told, takes nothing), and this call returns
        // once that is done. No dialog is up there by now. A writer already ready has begun the run: the
        // Open returns 0 for it, and this call then ends it as any run.
        if (!recording_.WriterReady()) {
          startCancelled_ = true;
          recording_.CancelRun();
        }
        const uint32_t run = runNumber_;
        while (runNumber_ == run && phase_ == Phase::kStarting) changed_.Wait(callLock_);
        // Ended, or begun as a run that this call now ends; a run started since is another's.
        if (runNumber_ != run) return;
        continue;
      }
      if (stopping_) {
        // Another call is ending this run: this one's stop joins it, and it returns once the run is over.
        if (now && !stopNow_) {
          stopNow_ = true;
          recording_.Stops().Ask();
        }
        const uint32_t run = runNumber_;
        while (runNumber_ == run) changed_.Wait(callLock_);
        return;
      }
      stopping_ = true;
      stopNow_ = now;
      thread = writerThread_.Get();
      threadId = writerThreadId_;
      break;
    }
  }
  EndWriter(thread, threadId);
  platform::LockGuard guard(callLock_);
  writerThread_.Reset();
  writerThreadId_ = 0;
  stopping_ = false;
  phase_ = Phase::kIdle;
  ++runNumber_;
  changed_.NotifyAll();
}

void WaveWriter::EndRunFromAnyThreadLocked() {
  if (phase_ == Phase::kStarting && !recording_.WriterReady()) {
    startCancelled_ = true;
    recording_.CancelRun();
  } else if (phase_ != Phase::kIdle) {
    recording_.Stops().Ask();
  }
}

void WaveWriter::EndWriter(platform::Handle thread, uint32_t threadId) {
  // A paused writer never reads the stop message: let it go however many pauses are outstanding. (No
  // Pause is taken from here on: the run is ending.)
  recording_.Gate().ResumeAll();

  WriterGone end = WriterGone::kRunning;
  while (end == WriterGone::kRunning) {
    uintptr_t when = kStopNow;
    {
      platform::LockGuard guard(callLock_);
      if (stopping_) when = StopWhen();
    }
    // While the writer shows an error box the stop message is held back: the box's modal loop would take
    // it and end the box before the user has read it.
    const bool posted = recording_.Stops().Post(threadId, when);
    // Posted again every 2000 ms for as long as the thread runs: a running writer drops a stop-at-end
    // message and goes on until the host's data ends. Behind a box the waits are short, so that the stop
    // follows soon after the answer.
    end = WaitForWriterEnd(thread, posted ? kStopRepostMs : kDialogPollMs);
  }
  if (end == WriterGone::kMarked) AwaitMarkedWriter(thread);
}

// Gone once its thread has ended, or once it has marked its end (it touches nothing of this object after
// that). A wait the system fails is no answer: the mark is watched instead, for as long as the wait
// would have been.
WaveWriter::WriterGone WaveWriter::WaitForWriterEnd(platform::Handle thread, uint32_t milliseconds) {
  platform::Platform& system = platform::Current();
  switch (system.WaitForThread(thread, milliseconds)) {
    case platform::WaitResult::kEnded:
      return WriterGone::kEnded;
    case platform::WaitResult::kTimedOut:
      return recording_.WriterEnded() ? WriterGone::kMarked : WriterGone::kRunning;
    case platform::WaitResult::kFailed:
      break;
  }
  for (uint32_t waited = 0; waited < milliseconds; waited += kReadyPollMs) {
    if (recording_.WriterEnded()) return WriterGone::kMarked;
    system.Sleep(kReadyPollMs);
  }
  return recording_.WriterEnded() ? WriterGone::kMarked : WriterGone::kRunning;
}

// The writer has marked its end: all its thread has left to do is return. That is awaited too, so that no
// thread of this object outlives the call; a wait that fails cannot be helped, and the mark says the thread
// touches nothing of ours any more.
void WaveWriter::AwaitMarkedWriter(platform::Handle thread) {
  platform::Platform& system = platform::Current();
  while (system.WaitForThread(thread, kStopRepostMs) == platform::WaitResult::kTimedOut) {
  }
}

int32_t WaveWriter::Pause() {
  HostCall call(*this);
  if (call.Going()) return OUTPUT_FAILED;
  platform::LockGuard guard(callLock_);
  // With no writer there is nothing to hold; counting it would start the next run paused. A run that is
  // ending is not held either: its writer must reach the stop.
  if (writerThread_.IsSet() && !stopping_ && !startCancelled_) recording_.Gate().Pause();
  return OUTPUT_OK;
}

int32_t WaveWriter::Resume() {
  HostCall call(*this);
  if (call.Going()) return OUTPUT_FAILED;
  platform::LockGuard guard(callLock_);
  if (writerThread_.IsSet()) recording_.Gate().Resume();
  return OUTPUT_OK;
}

}  // namespace ww
